#!/usr/bin/env bash
# CI for the arm64 program, on an x86-64 machine: installs the arm64 tool chain,
# emulator and libraries; cross-builds the release-arm64 preset and runs its
# whole CTest suite under user-mode emulation (qemu-aarch64-static); checks
# that the program is a static-pie aarch64 executable; runs the bundled
# example's LMI exchange through both the x86-64 and the arm64 program and
# requires the same bytes on standard output, the same log lines (times
# aside) and the same kept files; runs the empty-root exchange through the
# emulator; builds, lints, installs, runs and removes the arm64 packages; and
# builds the arm64 program and packages a second time in another folder,
# which must give the same bytes. Needs root, like .ci/run.
# Extra arguments go to the arm64 configure steps (e.g. -DVARNEL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
emulator=qemu-aarch64-static

step() { echo "=== arm64: $* ($(date -u +%T))"; }

step "cross build and tests under emulation"
bash scripts/install-deps-arm64.sh
cmake --preset release-arm64 "$@" >/dev/null
cmake --build --preset release-arm64
ctest --preset release-arm64 -j "$(nproc)"

step "the program and its LMI exchange against the x86-64 one"
# The x86-64 program to compare with; already built when the x86-64 CI step ran.
cmake --preset release >/dev/null
cmake --build --preset release --target varnel

x86="$repo/build/release/src/main/varnel"
arm="$repo/build/release-arm64/src/main/varnel"
# Printed, then checked. (tee /dev/stderr would reopen the log with O_TRUNC
# when standard error is a file, and wipe what the run wrote before.)
description="$(file "$arm")"
echo "$description"
grep -q "ARM aarch64.*static-pie linked" <<<"$description"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-arm64.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# One LMI exchange on a fresh copy of the example, the 60-second wait made
# instant (for the arm64 program, on the emulator, which passes the program's
# sleep calls through to the host).
exchange() {
  local name="$1"
  shift
  mkdir "$work/$name"
  cp -R examples/. "$work/$name/"
  (
    cd "$work/$name"
    status=0
    bash "$repo/scripts/instant-wait.sh" "$@" remote-access_agent_plugin_cfg.json varnel.log \
      < requests/lmi.http > response.http 2> stderr.log || status=$?
    echo "exit $status" > status
    # Log lines less their leading date and time.
    sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:.]+ ##' stderr.log > log-lines
    # The digest of the report, without the time it was sent.
    grep -v LastSnapshotSentAt remote-access_agent_plugin_checksum_cfg.json > checksum
  )
}
exchange x86-64 "$x86"
exchange arm64 "$emulator" "$arm"

for f in status response.http log-lines checksum RelvoProfileFingerPrints.json; do
  cmp "$work/x86-64/$f" "$work/arm64/$f" || {
    diff "$work/x86-64/$f" "$work/arm64/$f" >&2 || true
    echo "ci-arm64: $f differs between the x86-64 and the arm64 program" >&2
    exit 1
  }
done
echo "ci-arm64: the LMI exchange is identical on x86-64 and arm64" \
  "($(wc -c < "$work/arm64/response.http") bytes out, $(wc -l < "$work/arm64/log-lines") log lines)"

step "empty root"
bash scripts/check-empty-root.sh build/release-arm64/packaging/bin/varnel "$emulator"

step "Debian packages: build, lintian, install, run, remove"
bash scripts/check-package.sh build/release-arm64 "$emulator"
version="$(sed -n 's/^project(varnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
for deb in varnel_"${version}"_arm64.deb varnel-dbgsym_"${version}"_arm64.deb; do
  [ "$(dpkg-deb -f "build/release-arm64/$deb" Architecture)" = arm64 ] ||
    { echo "ci-arm64: $deb is not marked arm64" >&2; exit 1; }
  echo "ci-arm64: $deb, $(stat -c %s "build/release-arm64/$deb") bytes"
done

step "reproducible build"
bash scripts/check-reproducible.sh --preset package-arm64 build/release-arm64 "$@"
step "done"
