#!/usr/bin/env bash
# Builds the Debian package from an existing build folder, checks it with lintian, unpacks it into
# a root nobody may write to, and runs the installed program from there as an unprivileged user
# with a fresh home folder, on the simulated mouse and without a display:
#   - the program starts, prepares its per-user copy and unpacks the catalogue there;
#   - SIGTERM ends it through its close path, which saves MouseConfig.json in the per-user copy;
#   - nothing below the installed root changes;
#   - a second run keeps a MouseConfig.json the user changed.
# Usage: scripts/test-package.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
user=nobody
passed=0
failed=0

check() {   # check "what" command...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passed=$((passed + 1))
    else
        echo "FAILED: $what"
        failed=$((failed + 1))
    fi
}

work=$(mktemp -d /tmp/plenk-package.XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$build/package"
(cd "$build" && cpack --config CPackConfig.cmake >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/package/plenk_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends:/p'

lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
echo "lintian:"
sed 's/^/  /' "$work/lintian.txt"
check "lintian reports no errors" bash -c "! grep -q '^E:' '$work/lintian.txt'"

root="$work/root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
chmod 0755 "$work" "$root"
chmod -R a-w "$root"
inventory() { (cd "$root" && find . -printf '%p %s %T@ %m\n' | sort); }
inventory >"$work/before.txt"

home="$work/home"
runtime="$work/runtime"
mkdir -p "$home" "$runtime"
chown "$user" "$home" "$runtime"
chmod 0700 "$runtime"
data="$home/.local/share/plenk"
config="$data/res/MouseVand/MouseA/Config/MouseConfig.json"

# Runs the installed launcher as the user until it has unpacked the catalogue and its window has
# had time to start, then ends it with SIGTERM. Echoes the exit status.
run_once() {
    local log=$1
    # setpriv changes the user in place (no session process between), so the signal reaches the program.
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups -- env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH=/usr/bin:/bin \
        QT_QPA_PLATFORM=offscreen PLENK_DEVICE=sim PLENK_DEBUG=1 \
        "$root/usr/bin/plenk" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 120); do
        [ -f "$data/res/Home/Icons/Ndevice.json" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
    sleep 3
    kill -TERM "$pid" 2>/dev/null || true
    local status=0
    for _ in $(seq 1 120); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        status=137
    else
        wait "$pid" || status=$?
    fi
    pid=""
    echo "$status"
}

start=$(date +%s)
sleep 1
status=$(run_once "$work/run1.log")
check "first run ends with status 0 on SIGTERM (was $status)" test "$status" = 0
check "the per-user copy holds the resource tree" test -f "$data/res/Set.ini"
check "the catalogue is unpacked in the per-user copy" test -f "$data/res/Home/Icons/Ndevice.json"
check "MouseConfig.json was saved in the per-user copy on close" \
    bash -c "[ \$(stat -c %Y '$config') -ge $start ]"
inventory >"$work/after.txt"
check "nothing was written below the installed root" diff -u "$work/before.txt" "$work/after.txt"

python3 - "$config" <<'PY'
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    doc = json.load(f)
doc["mouseconfig"]["mouseadv"][0]["cruseldpi"] = 3
with open(path, "w", encoding="utf-8") as f:
    json.dump(doc, f, indent=4)
PY
status=$(run_once "$work/run2.log")
check "second run ends with status 0 on SIGTERM (was $status)" test "$status" = 0
kept=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mouseconfig"]["mouseadv"][0]["cruseldpi"])' "$config")
check "a second run keeps the user's MouseConfig.json (cruseldpi $kept)" test "$kept" = 3

if [ "$failed" -ne 0 ]; then
    for log in "$work"/run*.log; do echo "== $log"; tail -n 40 "$log"; done
fi
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
