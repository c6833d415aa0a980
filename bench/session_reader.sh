#!/usr/bin/env bash
# Times the session details reader against ripgrep and GNU grep on seven
# shapes of session file at 16 MiB, 256 MiB and 1 GiB, and bounds the
# reader's private memory.
#
#   bench/session_reader.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   SIZES_MIB   sizes to run, default "16 256 1024"
#   SHAPES      shapes to run, default all seven (names below)
#   READER      another driver binary to time instead (for before/after runs)
#   RUNS_SCALE  multiplies the number of runs per size (default 1)
#
# The reader runs as the driver varnel_session_reader, which reads the plugin
# configuration and fills the report from the session file exactly as a route
# handler does, without the HTTP exchange and its wait. Every figure is the
# wall time of a whole process, the reader's as well as the tools' (`rg -m1
# -o` and `grep -m1 -oE` with the same pattern on the same file). The three
# commands run in turn, round after round, in a rotating order, so that noise
# from other work on the machine falls on all of them alike; the tables give
# medians and the ratios of the medians.
#
# Shapes (log lines of a remote-support client, "s=" never in them):
#   match-end        the one session line is the last line
#   no-match         no session line
#   bad-end          bad UTF-8 bytes on every eighth line, session line last
#   match-start      the session line is the first line
#   many             every line holds a session
#   bad-start        bad bytes on every eighth line, session line first
#   no-prefix        pattern [a-z]=[0-9a-f-]{36}, session line last
#
# Memory: the session file is mapped from the page cache, whose pages are
# shared and not the reader's own. The private peak is bounded by running the
# reader under prlimit --data (which counts the heap and every private
# writable mapping, not the read-only file map) and halving the limit until
# the reader fails: the figure is the smallest limit under which it still
# gives the right answer.
#
# The files are made in a temporary folder, one at a time, and deleted after
# their case. A 1 GiB case needs that much free disk and page cache.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${1:-build/release}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac

for tool in rg grep prlimit python3 cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

driver="${READER:-}"
if [ -z "$driver" ]; then
  [ -f "$build/build.ninja" ] || { echo "bench: configure $build first (cmake --preset release)" >&2; exit 1; }
  cmake --build "$build" --target varnel_session_reader >/dev/null
  driver="$build/src/dataReader/varnel_session_reader"
fi

sizes="${SIZES_MIB:-16 256 1024}"
shapes="${SHAPES:-match-end no-match bad-end match-start many bad-start no-prefix}"
scale="${RUNS_SCALE:-1}"

work="$(mktemp -d -t varnel-session-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

thumb=3F9A6C2E81D04B57
sid=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17
export LC_ALL=C.UTF-8

# make_file SHAPE BYTES FILE
make_file() {
  python3 - "$1" "$2" "$sid" "$3" <<'PY'
import random, sys
shape, size, sid, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
random.seed(7)
words = ("relvo core heartbeat peer link relay tunnel keepalive display input codec frame video "
         "audio clipboard update check channel state open closed idle active").split()
session = ("2024-05-17 11:00:00.000 [INFO] relay url wss://relay.example.net/join?s=%s&v=3\n" % sid).encode()
bad = shape.startswith("bad")
lines = []
for i in range(4000):
    text = " ".join(random.choice(words) for _ in range(random.randint(4, 9)))
    if bad and i % 8 == 3:
        text += " caf\xe9 \xff\xc3("  # Latin-1 and broken sequences, written as bytes below
    line = "2024-05-17 10:%02d:%02d.%03d [INFO] %s latency %dms\n" % (
        i % 60, (i * 7) % 60, i % 1000, text, random.randint(1, 400))
    lines.append(line.encode("latin-1"))
    if shape == "many":
        lines.append(session)
block = b"".join(lines)
head = session if shape in ("match-start", "bad-start", "many") else b""
tail = session if shape in ("match-end", "bad-end", "no-prefix") else b""
target = size - len(tail)
with open(out, "wb") as f:
    f.write(head)
    written = len(head)
    while written + len(block) <= target:
        f.write(block)
        written += len(block)
    rest = block[: target - written]
    if rest:
        f.write(rest[:-1] + b"\n")  # keep the session line a line of its own
    f.write(tail)
PY
}

# time_case NAME FILE PATTERN RUNS: interleaved rounds; prints one table row.
time_case() {
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
name, runs = sys.argv[1], int(sys.argv[5])
cmds = {
    "reader": sys.argv[4].split("\x1f"),
    "rg": ["rg", "-m1", "-o", sys.argv[3], sys.argv[2]],
    "grep": ["grep", "-m1", "-oE", sys.argv[3], sys.argv[2]],
}
order = list(cmds)
times = {k: [] for k in cmds}
for r in range(runs + 1):
    for k in order[r % 3:] + order[:r % 3]:
        t0 = time.perf_counter()
        subprocess.run(cmds[k], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if r > 0:  # the first round only warms up
            times[k].append(time.perf_counter() - t0)
med = {k: statistics.median(v) * 1e3 for k, v in times.items()}
print("%-12s %9.2f %9.2f %9.2f %8.2fx %8.2fx" % (
    name, med["reader"], med["rg"], med["grep"], med["reader"] / med["rg"], med["reader"] / med["grep"]))
PY
}

# lowest_data_mib CFG WANT: the smallest prlimit --data, in MiB, under which
# the reader still answers WANT, as "<= N MiB"; "> 64 MiB" if it fails even
# under 64 MiB.
lowest_data_mib() {
  local good="" mib
  for mib in 64 32 16 8 4 2; do
    if prlimit --data=$((mib * 1024 * 1024)) "$driver" "$1" 2>/dev/null | grep -q "$2"; then
      good="$mib"
    else
      break
    fi
  done
  if [ -n "$good" ]; then echo "<= $good MiB"; else echo "> 64 MiB"; fi
}

echo "reader: $driver"
echo "whole-process medians in ms; reader/rg and reader/grep are ratios of medians"
declare -A start_ms
for mib in $sizes; do
  bytes=$((mib * 1024 * 1024))
  runs=$(( (mib <= 16 ? 21 : mib <= 256 ? 11 : 7) * scale ))
  echo
  echo "== $mib MiB, $runs rounds =="
  printf '%-12s %9s %9s %9s %9s %9s %12s\n' shape reader rg grep "/ rg" "/ grep" "private peak"
  for shape in $shapes; do
    dir="$work/case"
    rm -rf "$dir"
    mkdir -p "$dir/RelvoClient/instances/$thumb"
    file="$dir/RelvoClient/instances/$thumb/client.log"
    make_file "$shape" "$bytes" "$file"
    pattern='s=[0-9a-f-]{36}'
    [ "$shape" = no-prefix ] && pattern='[a-z]=[0-9a-f-]{36}'
    python3 - examples/remote-access_agent_plugin_cfg.json "$dir/cfg.json" "$pattern" <<'PY'
import json, sys
cfg = json.load(open(sys.argv[1]))
cfg["RelvoSessionIDRegex"] = sys.argv[3]
json.dump(cfg, open(sys.argv[2], "w"), indent=3)
PY
    want="\"sessionID\":\"$sid\""
    [ "$shape" = no-match ] && want='"sessionID":""'
    # The same answer from every tool, or the timings mean nothing.
    (cd "$dir" && "$driver" cfg.json | grep -q "$want") ||
      { echo "bench: the reader gives a wrong answer on $shape" >&2; exit 1; }
    if [ "$shape" != no-match ]; then
      [ "$(rg -m1 -o "$pattern" "$file")" = "s=$sid" ] || { echo "bench: rg disagrees on $shape" >&2; exit 1; }
    fi
    cd "$dir"
    row="$(time_case "$shape" "$file" "$pattern" "$driver"$'\x1f'cfg.json "$runs")"
    peak="$(lowest_data_mib cfg.json "$want")"
    cd "$repo"
    echo "$row $(printf '%12s' "$peak")"
    if [ "$shape" = match-start ]; then start_ms[$mib]="$(echo "$row" | awk '{print $2}')"; fi
    rm -rf "$dir"
  done
done

if [ "${#start_ms[@]}" -gt 1 ]; then
  echo
  echo "== growth: match at the start, reader median in ms =="
  for mib in $sizes; do
    [ -n "${start_ms[$mib]:-}" ] && printf '%6s MiB %9s\n' "$mib" "${start_ms[$mib]}"
  done
fi
