#!/usr/bin/env bash
# Builds varnel (release preset) and runs one real exchange on the bundled
# example: an LMI request on standard input, the HTTP response on standard
# output, the log on standard error. The example is copied into a temporary
# folder first, so the repository stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target varnel

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-example.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -R examples/. "$work/"
cd "$work"

echo
echo "Running one LMI exchange on the example in $work."
echo "The plugin waits 60 seconds before it answers a route; that is by design."
echo

status=0
"$repo/build/release/src/main/varnel" remote-access_agent_plugin_cfg.json varnel.log \
  < requests/lmi.http > response.http 2> plugin.log || status=$?

echo "=== Response (standard output) ==="
cat response.http
echo
echo
echo "=== Log (standard error) ==="
cat plugin.log
echo
echo "=== Exit status: $status ==="
echo
echo "=== Files the plugin keeps beside its configuration ==="
for f in RelvoProfileFingerPrints.json remote-access_agent_plugin_checksum_cfg.json; do
  echo "--- $f"
  cat "$f" 2>/dev/null || echo "(not written)"
done
exit "$status"
