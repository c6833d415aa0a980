#!/usr/bin/env bash
# What a failure report costs: CPU time and peak memory of the whole plugin
# process on its failure paths, against a normal exchange.
#
#   bench/failure_report.sh [PROGRAM...]
#
# The default program is build/release/packaging/bin/varnel, the one the
# package installs: it keeps less debug information than the built program,
# and what it keeps is what a failure report reads.
#
# For each program, three runs, interleaved in rounds so that load from other
# work on the machine hits them alike, each a fresh process started on a copy
# of examples/:
#   normal     an LMI exchange in the steady state (checksum and fingerprints
#              files present; nothing is rendered);
#   changed    the same exchange with another checksum in the checksum file:
#              the report is written as on a first run, and nothing fails;
#   first run  the same exchange with the checksum file removed before each
#              run: the missing file is logged in the short form (one frame),
#              then the report is written (so the short form's own cost is
#              "first run" less "changed");
#   no config  a missing configuration file: a two-level chain in the full
#              form, in the log line and in the fatal-stop message, then the
#              fatal stop's trace.
# The 60-second wait of the LMI route is made instant by a seccomp filter set
# between fork and exec (rusage_run.c), so the program measured is the one
# that ships. Prints the median CPU time (user + system) and the median peak
# resident memory of each, and their differences from the normal exchange.
# Given two programs (say, before and after a change), it prints both.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
rounds="${ROUNDS:-15}"
per_round="${PER_ROUND:-10}"
if [ "$#" -eq 0 ]; then set -- build/release/packaging/bin/varnel; fi
programs=()
for p in "$@"; do
  case "$p" in /*) programs+=("$p") ;; *) programs+=("$repo/$p") ;; esac
  [ -x "${programs[-1]}" ] || { echo "bench: no program at $p" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-failure-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/rusage_run" bench/rusage_run.c
for i in "${!programs[@]}"; do
  mkdir -p "$work/$i"
  cp -R examples/. "$work/$i/"
done

python3 - "$work" "$rounds" "$per_round" "${programs[@]}" <<'PY'
import os, re, statistics, subprocess, sys
work, rounds, per_round, programs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
runner = os.path.join(work, "rusage_run")
cfg = ["remote-access_agent_plugin_cfg.json", "varnel.log"]

def run(folder, program, args, wait_free, want_status):
    out = subprocess.run([runner] + (["-w"] if wait_free else []) +
                         ["requests/lmi.http", "/dev/null", "stderr.txt", program] + args,
                         cwd=folder, check=True, capture_output=True, text=True).stdout.split()
    us, kib, status = int(out[0]), int(out[1]), int(out[2])
    if status != want_status:
        sys.exit("bench: %s %s ended with %d, not %d" % (program, args, status, want_status))
    return us / 1000.0, kib

def normal(folder, program):
    return run(folder, program, cfg, True, 0)

def changed(folder, program):
    checksum = os.path.join(folder, "remote-access_agent_plugin_checksum_cfg.json")
    with open(checksum) as f:
        steady = f.read()
    other, n = re.subn(r'"Value": *"[0-9a-f]*"', '"Value": "00000000000000000000000000000000"', steady)
    if n != 1:
        sys.exit("bench: no checksum value in " + checksum)
    with open(checksum, "w") as f:
        f.write(other)
    return run(folder, program, cfg, True, 0)

def first_run(folder, program):
    checksum = os.path.join(folder, "remote-access_agent_plugin_checksum_cfg.json")
    if os.path.exists(checksum):
        os.remove(checksum)
    return run(folder, program, cfg, True, 0)

def no_config(folder, program):
    return run(folder, program, ["missing.json", "varnel.log"], False, 2)

cases = [("normal", normal), ("changed", changed), ("first run", first_run), ("no config", no_config)]
results = {(p, c): [] for p in range(len(programs)) for c, _ in cases}
for p, program in enumerate(programs):  # steady state: both companion files written
    normal(os.path.join(work, str(p)), program)
for _ in range(rounds):
    for p, program in enumerate(programs):
        for name, fn in cases:
            for _ in range(per_round):
                results[(p, name)].append(fn(os.path.join(work, str(p)), program))

for p, program in enumerate(programs):
    print("== %s (%d runs each, median)" % (program, rounds * per_round))
    base_ms = statistics.median(r[0] for r in results[(p, "normal")])
    base_kib = statistics.median(r[1] for r in results[(p, "normal")])
    for name, _ in cases:
        ms = statistics.median(r[0] for r in results[(p, name)])
        kib = statistics.median(r[1] for r in results[(p, name)])
        print("%-10s  CPU %8.2f ms (%+8.2f)   peak %8.0f KiB (%+7.0f)" %
              (name, ms, ms - base_ms, kib, kib - base_kib))
PY
