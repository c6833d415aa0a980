#!/usr/bin/env bash
# Checks that the build is reproducible: the commit checked out here is
# built again in a second, fresh folder, and its program and packages must
# be byte-identical to those of BUILD_DIR (made by scripts/build-package.sh
# or scripts/check-package.sh). Extra arguments are passed to the second
# configure, and must match the settings of BUILD_DIR (e.g. -DVARNEL_WERROR=ON).
# The second build uses the package preset, or PRESET (package-arm64 for an
# arm64 BUILD_DIR).
#
#   scripts/check-reproducible.sh [--preset PRESET] BUILD_DIR [CMAKE_ARG...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=package
if [ "${1:-}" = "--preset" ]; then
  preset="$2"
  shift 2
fi
first="$(realpath "$1")"
shift
fail() { echo "check-reproducible: $*" >&2; exit 1; }
[ -z "$(git status --porcelain --untracked-files=no)" ] || fail "the checkout has uncommitted changes"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-repro.XXXXXX")"
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-local --no-hardlinks . "$work/elsewhere/varnel"
git -C "$work/elsewhere/varnel" checkout --quiet --detach "$(git rev-parse HEAD)"
# Only the program and the packages are needed: no tests, no benchmarks.
(cd "$work/elsewhere/varnel" && cmake --preset "$preset" -B build/second "$@" >/dev/null &&
 bash scripts/build-package.sh build/second >/dev/null)
second="$work/elsewhere/varnel/build/second"

status=0
for f in src/main/varnel packaging/bin/varnel packaging/varnel.debug; do
  cmp "$first/$f" "$second/$f" || { echo "check-reproducible: $f differs" >&2; status=1; }
done
for deb in "$first"/*.deb; do
  cmp "$deb" "$second/$(basename "$deb")" || { echo "check-reproducible: $(basename "$deb") differs" >&2; status=1; }
done
[ "$status" -eq 0 ] || exit 1
echo "check-reproducible: program and packages are byte-identical when built in another folder"
