#!/usr/bin/env bash
# Makes the Debian package from the install step of a build folder built as `make build` builds it
# (Debian's flags from dpkg-buildflags, hardening included): only the program, its effect library
# and its data go in (tests and benchmarks are not installed). A folder already built compiles
# nothing again. The package ends up as <folder>/package/plenk_<version>_<arch>.deb, or in the
# folder PACKAGE_DIR names.
# Usage: scripts/build-package.sh [build-folder]    (default: build)
# SOURCE_DATE_EPOCH is the time of every file in the package (default: the commit's time, see
# cmake/Version.cmake); with it, the package's bytes depend only on the source.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
jobs=${JOBS:-$(nproc)}
mkdir -p "$build"
build=$(cd "$build" && pwd)

make -C "$here" --no-print-directory build BUILD="$build" JOBS="$jobs"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(sed -n 's/^PLENK_SOURCE_EPOCH:INTERNAL=//p' "$build/CMakeCache.txt")
fi
export SOURCE_DATE_EPOCH
# Files are installed with a umask of their own, so the package does not take the builder's.
umask 022
out=${PACKAGE_DIR:-$build/package}
rm -rf "$out"
(cd "$build" && cpack --config CPackConfig.cmake -B "$out")
