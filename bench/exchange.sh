#!/usr/bin/env bash
# Times whole exchanges of the release program against /bin/true, as the
# agent runs them, and shows the peak memory of each.
#
#   bench/exchange.sh [BUILD_DIR] [ROUNDS] [PER_ROUND]
#       (defaults: build/release, configured with the release preset if
#        missing; 20 rounds of 25 runs of each command)
#
# Each command is a fresh process started by bench/exchange_driver.cpp, the
# request file on standard input, standard output and error to /dev/null. A
# seccomp filter installed between fork and exec makes nanosleep and
# clock_nanosleep return at once, for every command alike, so the LMI
# exchange's 60-second wait is instant and /bin/true pays the same filter.
# The commands are interleaved in rounds, so that the load of a shared
# machine falls on all of them; the medians and their ratios to /bin/true
# are printed.
#
#   /bin/true             the floor: an empty program under the same start
#   varnel Version        the version JSON
#   varnel unknown path   an exchange answered at once with the error response
#   varnel LMI            an LMI exchange, the report unchanged since the
#                         previous run (the steady state of a fleet)
#
# Peak memory is the child's ru_maxrss, which includes the few pages of the
# driver that the child carries from fork to exec (the /bin/true line shows
# that floor).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${1:-build/release}"
rounds="${2:-20}"
per_round="${3:-25}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target varnel varnel_exchange_bench >/dev/null
varnel="$build/src/main/varnel"
driver="$build/bench/varnel_exchange_bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -R examples/. "$work/"
# The program is timed from a copy, as a package installs it: a file written
# by ordinary writes is cached in large folios, which fault-around maps in
# fewer steps than the small ones a linker writing through a mapping (lld)
# leaves behind, a difference of several percent that says nothing of the
# program.
cp "$varnel" "$work/varnel"
varnel="$work/varnel"
cd "$work"

# One exchange first, so the checksum and fingerprints files are in their
# steady state (a repeated LMI report is not rewritten).
"$driver" exec "$varnel" remote-access_agent_plugin_cfg.json varnel.log < requests/lmi.http >/dev/null 2>&1
if ! grep -q '"Value"' remote-access_agent_plugin_checksum_cfg.json; then
  echo "bench: the LMI exchange did not record a checksum" >&2
  exit 1
fi

echo "== Whole exchanges, ${rounds} interleaved rounds of ${per_round} runs each =="
"$driver" "$rounds" "$per_round" \
  "/bin/true=requests/lmi.http=/bin/true" \
  "varnel Version=requests/lmi.http=$varnel,Version" \
  "varnel unknown path=requests/unknown.http=$varnel,remote-access_agent_plugin_cfg.json,varnel.log" \
  "varnel LMI (wait instant)=requests/lmi.http=$varnel,remote-access_agent_plugin_cfg.json,varnel.log"
