#!/bin/sh
# Gives the desktop user access to the mouse's hidraw nodes without the package: installs the udev
# rule (written from the device catalogue) under a name of its own, which the package's rule never
# shadows, then makes udev apply it to the nodes already present. Plug the mouse in again
# afterwards if it does not show up. With the package installed, its rule is in place already.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rules_dir=${UDEV_RULES_DIR:-/etc/udev/rules.d}   # another folder: for the package test
target=$rules_dir/70-plenk-local.rules
# Earlier versions of this script installed the rule under the package's own name, where it hides
# the packaged rule; such a copy (known by its first line) goes.
stale=$rules_dir/70-plenk.rules
stale_head='# Gives the user at the desktop access to the hidraw nodes of the Plenk M1 mice, the way the'

if [ "$(id -u)" -eq 0 ]; then
    run() { "$@"; }
else
    run() { sudo "$@"; }
fi

# As the package does: without a running udev there is nothing to reload; the rule applies
# when udev starts.
apply_rules() {
    if [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
        run udevadm control --reload-rules || true
        run udevadm trigger --subsystem-match=hidraw --action=change || true
    else
        echo "udev is not running here; the rules apply from its next start"
    fi
}

if [ -f "$stale" ] && [ "$(head -n 1 "$stale")" = "$stale_head" ]; then
    run rm -f "$stale"
    echo "removed $stale, left by an earlier make udev"
fi

if dpkg-query -W -f='${Status}' plenk 2>/dev/null | grep -q 'install ok installed'; then
    echo "The plenk package is installed and brings its own udev rule; nothing to install."
    echo "(A build of your own is covered by it too.)"
    apply_rules
    exit 0
fi

rule=$(mktemp)
trap 'rm -f "$rule"' EXIT
cmake -DCATALOG="$here/tools/catalog/Ndevice.json" -DOUT="$rule" -P "$here/cmake/UdevRule.cmake"
run install -D -m 0644 "$rule" "$target"
echo "installed $target (remove it to undo)"

apply_rules
