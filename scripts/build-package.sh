#!/usr/bin/env bash
# Builds the Debian packages of varnel from this tree with CPack:
# BUILD_DIR/varnel_<version>_<arch>.deb and varnel-dbgsym_<version>_<arch>.deb.
#
#   scripts/build-package.sh [BUILD_DIR]     (default: build/package)
#
# A build folder configured already (build/release after scripts/test.sh)
# is reused as it is; a new one is configured with the package preset (the
# release settings without tests and benchmarks). SOURCE_DATE_EPOCH
# defaults to the last commit's time, so the file times in the packages,
# like the program's compile date, come from the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

bash scripts/install-deps.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
  export SOURCE_DATE_EPOCH
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset package -B "$build" >/dev/null
fi
cmake --build "$build" --target package
ls "$build"/*.deb
