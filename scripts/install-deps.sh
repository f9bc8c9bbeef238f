#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: asks apt-get only for what is missing. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make pkg-config git
  qt6-base-dev qt6-base-dev-tools
  libhidapi-dev libudev-dev libminizip-dev zlib1g-dev
  nlohmann-json3-dev libcurl4-openssl-dev uuid-dev libxkbcommon-dev xkb-data libxcb1-dev libxcb-xfixes0-dev libxcb-damage0-dev
  libgtest-dev libgmock-dev libbenchmark-dev heaptrack
  clang libclang-rt-14-dev lld clang-format
  zip unzip python3 xvfb xauth xdg-utils libxcb-xtest0-dev x11-utils matchbox-window-manager trayer
  fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-ttf qt6-translations-l10n
  dpkg-dev fakeroot lintian devscripts appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
