#!/bin/sh
# Installs the udev rule that gives the desktop user access to the mouse's hidraw nodes,
# then makes udev apply it to the nodes already present. Plug the mouse in again afterwards
# if it does not show up.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rule="$here/res/udev/70-plenk.rules"
target=/etc/udev/rules.d/70-plenk.rules

if [ "$(id -u)" -eq 0 ]; then
    run() { "$@"; }
else
    run() { sudo "$@"; }
fi

run install -m 0644 "$rule" "$target"
run udevadm control --reload-rules
run udevadm trigger --subsystem-match=hidraw --action=change
echo "installed $target"
