#!/usr/bin/env python3
"""Checks that the C++ lines changed since the layout was set down follow .clang-format.

CI runs on a fresh clone of main and has no notion of "the change", so the base is a commit the
history itself records: the commit that added .clang-format. Every line added or changed since
then (in the committed tree, HEAD) must come out of clang-format as it is; the lines before it
are left as they were written and never reported. A moved file is followed (git diff -M), so a
move reports only the lines the move changed. Files below src/, sim/, tests/ and tools/ with the
extensions below are checked.

    check-format.py [BASE]   BASE: a commit to compare with instead (e.g. origin/main before a
                             land, to see the lines of one's own commits only)

Prints clang-format's version of each line it would change, with file and line, and exits 1 when
there is one. A shallow clone that lacks the base is deepened first; without the base the check
fails rather than passing on nothing.
"""
import difflib
import os
import re
import subprocess
import sys

FOLDERS = ["src", "sim", "tests", "tools"]
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".c")
CLANG_FORMAT = os.environ.get("CLANG_FORMAT", "clang-format")


def git(*args, check=True):
    return subprocess.run(["git", *args], check=check, capture_output=True, text=True).stdout


def has_commit(rev):
    return subprocess.run(["git", "cat-file", "-e", rev + "^{commit}"], capture_output=True).returncode == 0


def format_base():
    """The commit that added .clang-format, with the whole history fetched when the clone is shallow."""
    if git("rev-parse", "--is-shallow-repository").strip() == "true":
        if subprocess.run(["git", "fetch", "-q", "--unshallow"]).returncode != 0:
            sys.exit("check-format: the clone is shallow and cannot be deepened: the commit that added "
                     ".clang-format is not in it (clone with the history)")
    added = git("log", "--diff-filter=A", "--format=%H", "-1", "HEAD", "--", ".clang-format").strip()
    if not added:
        sys.exit("check-format: no commit in HEAD's history added .clang-format")
    return added


def changed_lines(base):
    """{path: [(first, last), ...]}: the lines of HEAD's files added or changed since base."""
    diff = git("diff", "-M", "-U0", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", "--diff-filter=AMR", base, "HEAD", "--", *FOLDERS)
    out, path = {}, None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[4:]
            path = name[2:] if name.startswith("b/") and name.endswith(EXTENSIONS) else None
        elif line.startswith("@@") and path:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            first, count = int(m.group(1)), int(m.group(2) or "1")
            if count:
                out.setdefault(path, []).append((first, first + count - 1))
    return out


def check_file(path, ranges):
    """What clang-format makes of the changed lines: a report of each block it changes, with the
    line numbers of the committed file; empty when it changes nothing."""
    text = git("show", "HEAD:" + path)
    args = [CLANG_FORMAT, "--style=file", "--assume-filename=" + path]
    args += [f"--lines={a}:{b}" for a, b in ranges]
    formatted = subprocess.run(args, input=text, check=True, capture_output=True, text=True).stdout
    if formatted == text:
        return ""
    old, new = text.splitlines(), formatted.splitlines()
    report = []
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, old, new, autojunk=False).get_opcodes():
        if tag == "equal":
            continue
        report.append(f"{path}:{i1 + 1}:")
        report += ["  - " + line for line in old[i1:i2]]
        report += ["  + " + line for line in new[j1:j2]]
    return "\n".join(report)


def main():
    os.chdir(git("rev-parse", "--show-toplevel").strip())
    base = sys.argv[1] if len(sys.argv) > 1 else format_base()
    if not has_commit(base):
        sys.exit(f"check-format: {base} is not a commit of this clone")
    lines = changed_lines(base)
    bad = 0
    for path, ranges in sorted(lines.items()):
        report = check_file(path, ranges)
        if report:
            bad += 1
            print(report)
    checked = sum(b - a + 1 for r in lines.values() for a, b in r)
    if bad:
        print(f"check-format: {bad} file(s) with changed lines out of the layout (since {base[:12]}); "
              "`git clang-format " + base[:12] + "` fixes them")
        return 1
    print(f"check-format: {checked} changed line(s) in {len(lines)} file(s) since {base[:12]} follow .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main())
