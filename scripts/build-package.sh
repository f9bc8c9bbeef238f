#!/usr/bin/env bash
# Builds the Debian package in a build folder of its own: only the program, its effect library and
# its data (no tests, no benchmarks), compiled and linked with the flags dpkg-buildflags gives,
# hardening included (stack protector, fortified functions, PIE, RELRO and BIND_NOW).
# The package ends up as <folder>/package/plenk_<version>_<arch>.deb.
# Usage: scripts/build-package.sh [build-folder]    (default: build-package)
# SOURCE_DATE_EPOCH, when set, is the time of every file in the package.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-package}
jobs=${JOBS:-$(nproc)}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags=$(dpkg-buildflags --get CFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The flags are given on every run, so a folder configured before with others takes them too.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLENK_TESTS=OFF -DPLENK_BENCH=OFF -DPLENK_FUZZ=OFF -DPLENK_SANITIZE=OFF -DPLENK_TSAN=OFF \
    -DCMAKE_C_FLAGS="$cppflags $cflags" -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
rm -rf "$build/package"
(cd "$build" && cpack --config CPackConfig.cmake)
