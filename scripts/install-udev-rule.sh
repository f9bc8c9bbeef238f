#!/bin/sh
# Gives the desktop user access to the mouse's hidraw nodes without the package: installs the udev
# rule (written from the device catalogue) under a name of its own, which the package's rule never
# shadows, then makes udev apply it to the nodes already present. Plug the mouse in again
# afterwards if it does not show up. With the package installed, its rule is in place already.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
target=/etc/udev/rules.d/70-plenk-local.rules

if dpkg-query -W -f='${Status}' plenk 2>/dev/null | grep -q 'install ok installed'; then
    echo "The plenk package is installed and brings its own udev rule; nothing to do."
    echo "(To use a build of your own, run it as it is: the package's rule covers the mouse.)"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    run() { "$@"; }
else
    run() { sudo "$@"; }
fi

rule=$(mktemp)
trap 'rm -f "$rule"' EXIT
cmake -DCATALOG="$here/tools/catalog/Ndevice.json" -DOUT="$rule" -P "$here/cmake/UdevRule.cmake"
run install -D -m 0644 "$rule" "$target"
echo "installed $target (remove it to undo)"

# As the package does: without a running udev there is nothing to reload; the rule applies
# when udev starts.
if [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
    run udevadm control --reload-rules || true
    run udevadm trigger --subsystem-match=hidraw --action=change || true
else
    echo "udev is not running here; the rule applies from its next start"
fi
