#!/usr/bin/env bash
# Builds the Debian packages of varnel from this tree with CPack:
# BUILD_DIR/varnel_<version>_<arch>.deb and varnel-dbgsym_<version>_<arch>.deb.
#
#   scripts/build-package.sh [BUILD_DIR]     (default: build/package)
#   scripts/build-package.sh --preset PRESET  (in build/PRESET)
#
# A build folder configured already (build/release after scripts/test.sh)
# is reused as it is; a new one is configured with the package preset (the
# release settings without tests and benchmarks), or with PRESET
# (package-arm64: the arm64 packages, cross-built). SOURCE_DATE_EPOCH
# defaults to the last commit's time, so the file times in the packages,
# like the program's compile date, come from the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=package
if [ "${1:-}" = "--preset" ]; then
  preset="$2"
  shift 2
fi
build="${1:-build/$preset}"

case "$preset" in
  *-arm64) bash scripts/install-deps-arm64.sh ;;
  *) bash scripts/install-deps.sh ;;
esac
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
  export SOURCE_DATE_EPOCH
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset "$preset" -B "$build" >/dev/null
fi
cmake --build "$build" --target package
ls "$build"/*.deb
