#!/usr/bin/env bash
# Checks that the program needs nothing from the host: in an empty root (a
# chroot holding only the program, a copy of the example folder and
# /dev/null) `Version` and one LMI exchange (wait made instant) give the same
# bytes as on the host. Needs root (chroot, mknod).
#
#   scripts/check-empty-root.sh PROGRAM [EMULATOR]
#
# A program built for another architecture runs through EMULATOR (e.g.
# qemu-aarch64-static), a static user-mode emulator that goes into the root
# beside it: the root then holds the two programs and nothing else.
set -euo pipefail
program="$(realpath "$1")"
emulator=()
in_root=()
if [ $# -ge 2 ]; then
  emulator=("$(command -v "$2")") || { echo "check-empty-root: no emulator $2" >&2; exit 1; }
  in_root=("/$(basename "$2")")
fi
cd "$(dirname "$0")/.."
repo="$(pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-root.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-empty-root: $*" >&2; exit 1; }

# The example folder is the root itself, so its relative path templates
# resolve as they do in a copy on the host.
mkdir -p "$work/root/dev" "$work/host"
cp -R examples/. "$work/root/"
cp -R examples/. "$work/host/"
cp "$program" "$work/root/varnel"
[ ${#emulator[@]} -eq 0 ] || cp "${emulator[0]}" "$work/root${in_root[0]}"
mknod -m 666 "$work/root/dev/null" c 1 3
[ "$(find "$work/root" -type f -perm -u+x | wc -l)" -eq $((1 + ${#emulator[@]})) ] ||
  fail "the root holds more than the program${emulator:+ and its emulator}"

# running_since is the start time; everything else must match byte for byte.
mask() { sed -E 's/"running_since":"[^"]*"/"running_since":"<start>"/'; }

chroot "$work/root" "${in_root[@]}" /varnel Version < /dev/null > "$work/root.version" 2> "$work/root.version.err"
(cd "$work/host" && "${emulator[@]}" "$program" Version < /dev/null > "$work/host.version" 2> "$work/host.version.err")
cmp <(mask < "$work/root.version") <(mask < "$work/host.version") || fail "Version differs in the empty root"
[ ! -s "$work/root.version.err" ] || fail "Version wrote to standard error in the empty root"

lmi() {
  "$repo/scripts/instant-wait.sh" "$@" remote-access_agent_plugin_cfg.json varnel.log < "$repo/examples/requests/lmi.http"
}
lmi chroot "$work/root" "${in_root[@]}" /varnel > "$work/root.response" 2> "$work/root.log" || fail "exchange failed in the empty root"
(cd "$work/host" && lmi "${emulator[@]}" "$program" > "$work/host.response" 2> "$work/host.log") || fail "exchange failed on the host"
cmp "$work/root.response" "$work/host.response" || fail "the response differs in the empty root"
grep -q '"sessionID":"7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17"' "$work/root.response" || fail "no session ID in the response"
# The files left beside the configuration; the checksum file records when
# it was written.
stamp() { sed -E 's/"LastSnapshotSentAt": "[^"]*"/"LastSnapshotSentAt": "<time>"/' "$1"; }
for f in remote-access_agent_plugin_checksum_cfg.json RelvoProfileFingerPrints.json remote-access_agent_plugin_cfg.json; do
  cmp <(stamp "$work/root/$f") <(stamp "$work/host/$f") || fail "$f differs in the empty root"
done
echo "check-empty-root: Version and one exchange give the same bytes in an empty root"
