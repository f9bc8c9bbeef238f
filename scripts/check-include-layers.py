#!/usr/bin/env python3
"""Checks that the includes of src/ and sim/ point down the layers only.

Every folder may include its own headers and those of the folders below it; the table says which
folders are directly below which (ARCHITECTURE.md draws the same picture). An include of a folder
that is not below reports file:line and fails the check, as does a folder the table does not know.

    check-include-layers.py [SOURCE_DIR]   checks the tree (default: the checkout this script is in)
    check-include-layers.py --self-test    checks that the check catches what it must
"""
import os
import re
import sys
import tempfile

# Folder (below src/, or sim) -> the folders directly below it. The link lines of CMakeLists.txt
# give the same order; a folder may include everything it reaches through this table.
BELOW = {
    "platform": [],
    "device/records": ["platform"],
    "device": ["device/records", "platform"],
    "sim": ["platform"],
    "dui": ["platform"],
    "effect": [],
    "uiext": ["device", "dui", "effect"],
    "macro": ["uiext"],
    "mouse": ["macro"],
    "update": ["device", "dui"],
    "shell": ["mouse", "update"],
    "app": ["shell"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def reachable(layer):
    seen, todo = {layer}, [layer]
    while todo:
        for lower in BELOW[todo.pop()]:
            if lower not in seen:
                seen.add(lower)
                todo.append(lower)
    return seen


def layer_of(path):
    """The table's folder a path below src/ (or the include text) belongs to, longest match first;
    None when its first component is no folder of the table."""
    for layer in sorted(BELOW, key=len, reverse=True):
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def check(root):
    problems = []
    for top in ("src", "sim"):
        base = os.path.join(root, top)
        for folder, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                inner = os.path.relpath(path, base) if top == "src" else "sim/" + os.path.relpath(path, base)
                layer = layer_of(inner)
                if layer is None:
                    problems.append(f"{rel}:1: its folder is not in the layer table of {sys.argv[0]}")
                    continue
                allowed = reachable(layer)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue  # a system header, or one of the folder's own or generated
                        target = layer_of(m.group(1))
                        if target is not None and target not in allowed:
                            problems.append(f"{rel}:{number}: {layer} includes {m.group(1)}, "
                                            f"but {target} is not below {layer}")
    return problems


def self_test():
    files = {
        "src/device/Good.h": '#include "device/records/Plain.h"\n#include "platform/win/X.h"\n',
        "src/device/records/Plain.h": "#pragma once\n\n#include \"device/Engine.h\"\n",
        "src/macro/Page.cpp": '#include <vector>\n#include "Local.h"\n#include "mouse/Up.h"\n',
        "src/shell/Top.cpp": '#include "mouse/A.h"\n#include "update/B.h"\n#include "device/records/C.h"\n',
        "src/newfolder/Who.h": "",
        "sim/Sim.cpp": '#include "platform/hid/Hid.h"\n  #  include "device/Wire.h"\n',
    }
    expected = [
        "sim/Sim.cpp:2: sim includes device/Wire.h, but device is not below sim",
        "src/device/records/Plain.h:3: device/records includes device/Engine.h, but device is not below device/records",
        "src/macro/Page.cpp:3: macro includes mouse/Up.h, but mouse is not below macro",
        f"src/newfolder/Who.h:1: its folder is not in the layer table of {sys.argv[0]}",
    ]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = sorted(check(root))
    if found != expected:
        print("self-test: expected\n  " + "\n  ".join(expected) + "\nfound\n  " + "\n  ".join(found))
        return 1
    print("self-test: every upward include and the unknown folder were reported")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layers; see the table in {sys.argv[0]}")
        return 1
    print("includes point down the layers only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
