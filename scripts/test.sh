#!/usr/bin/env bash
# Installs what the build needs, builds varnel with the given preset (default:
# release) and runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true

bash scripts/install-deps.sh
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
