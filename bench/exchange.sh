#!/usr/bin/env bash
# Times one whole exchange of the plugin against /bin/true in the same
# hyperfine run, and measures the peak memory of each process.
#
#   bench/exchange.sh [BUILD_DIR]      (default: build/e2e-rel, built if missing)
#
# Exchanges timed, each as a fresh process with the request on standard input
# and the response and log thrown away:
#   - an LMI request, with the 60-second wait made instant by the test tree's
#     preload library (the plugin itself is unchanged);
#   - a request for an unknown path, which is answered without any wait.
# /bin/true runs under the same shell and redirections, so the ratio of the
# means is the plugin's start-up and exchange cost relative to an empty
# program. The target is at most 2 times /bin/true.
#
# hyperfine runs each command through a shell and subtracts the shell's own
# start-up, which it cannot calibrate well below 5 ms. A second measurement
# therefore spawns each program directly (posix_spawn with the request file as
# standard input, no shell), interleaving the commands in rounds, and reports
# the median of each.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${1:-build/e2e-rel}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_BENCHMARKS=OFF >/dev/null
fi
ninja -C "$build" varnel varnel_sleep_recorder >/dev/null
varnel="$repo/$build/src/main/varnel"
recorder="$repo/$build/test/libvarnel_sleep_recorder.so"
case "$build" in /*) varnel="$build/src/main/varnel"; recorder="$build/test/libvarnel_sleep_recorder.so";; esac

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -R examples/. "$work/"
cd "$work"

lmi="LD_PRELOAD=$recorder $varnel remote-access_agent_plugin_cfg.json varnel.log < requests/lmi.http > /dev/null 2>&1"
unknown="$varnel remote-access_agent_plugin_cfg.json varnel.log < requests/unknown.http > /dev/null 2>&1"
version="$varnel Version > /dev/null 2>&1"
empty="/bin/true < requests/lmi.http > /dev/null 2>&1"
empty_preload="LD_PRELOAD=$recorder /bin/true < requests/lmi.http > /dev/null 2>&1"

# One exchange first, so the checksum and fingerprints files are in their
# steady state (a repeated LMI report is not rewritten).
sh -c "$lmi"
if ! grep -q '"Value"' remote-access_agent_plugin_checksum_cfg.json; then
  echo "bench: the LMI exchange did not record a checksum" >&2
  exit 1
fi

echo "== Start-up and one exchange (hyperfine) =="
hyperfine --warmup 20 --runs 300 --export-json "$work/times.json" \
  -n "/bin/true" "$empty" \
  -n "/bin/true + preload" "$empty_preload" \
  -n "varnel Version" "$version" \
  -n "varnel unknown path" "$unknown" \
  -n "varnel LMI (wait instant)" "$lmi"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["/bin/true"]["mean"]
base_pre = results["/bin/true + preload"]["mean"]
print()
print("== Ratios of the means ==")
for name, ref, refname in [("varnel Version", base, "/bin/true"),
                           ("varnel unknown path", base, "/bin/true"),
                           ("varnel LMI (wait instant)", base_pre, "/bin/true + preload")]:
    m = results[name]["mean"]
    print("%-28s %8.3f ms  = %.2f x %s (%.3f ms)" % (name, m * 1e3, m / ref, refname, ref * 1e3))
PY

echo
echo "== Direct spawn, no shell (median of 400 runs each, interleaved) =="
python3 - "$varnel" "$recorder" <<'PY'
import os, statistics, sys, time
varnel, recorder = sys.argv[1:3]
env = {"PATH": "/usr/bin:/bin"}
preload = dict(env, LD_PRELOAD=recorder, VARNEL_TEST_SLEEP_LOG="/dev/null")
cfg = ["remote-access_agent_plugin_cfg.json", "varnel.log"]
commands = [
    ("/bin/true", ["/bin/true"], "requests/lmi.http", env),
    ("/bin/true + preload", ["/bin/true"], "requests/lmi.http", preload),
    ("varnel Version", [varnel, "Version"], "requests/lmi.http", env),
    ("varnel unknown path", [varnel] + cfg, "requests/unknown.http", env),
    ("varnel LMI (wait instant)", [varnel] + cfg, "requests/lmi.http", preload),
]
times = {name: [] for name, *_ in commands}
for _ in range(10):
    for name, argv, request, e in commands:
        for _ in range(40):
            actions = [(os.POSIX_SPAWN_OPEN, 0, request, os.O_RDONLY, 0),
                       (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                       (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, e, file_actions=actions)
            os.waitpid(pid, 0)
            times[name].append(time.perf_counter() - start)
base = statistics.median(times["/bin/true"])
for name, *_ in commands:
    m = statistics.median(times[name])
    print("%-28s %7.3f ms  = %.2f x /bin/true" % (name, m * 1e3, m / base))
PY

echo
echo "== Peak memory (maximum resident set size) =="
peak() {
  local label="$1" cmd="$2"
  if [ -x /usr/bin/time ]; then
    kb=$(/usr/bin/time -v sh -c "exec $cmd" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p' | tail -1)
  else
    kb=$(python3 -c 'import resource, subprocess, sys
subprocess.run(["sh", "-c", "exec " + sys.argv[1]])
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$cmd")
  fi
  printf '%-28s %6s KiB\n' "$label" "$kb"
}
# The plugin's own stderr goes to /dev/null inside the command; /usr/bin/time
# reports on the time program's stderr.
peak "/bin/true" "/bin/true < requests/lmi.http > /dev/null 2>/dev/null"
peak "varnel unknown path" "$varnel remote-access_agent_plugin_cfg.json varnel.log < requests/unknown.http > /dev/null 2>/dev/null"
peak "varnel LMI (wait instant)" "env LD_PRELOAD=$recorder $varnel remote-access_agent_plugin_cfg.json varnel.log < requests/lmi.http > /dev/null 2>/dev/null"
