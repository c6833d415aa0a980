#!/usr/bin/env bash
# Times the session details reader on generated session files of 1 MiB and
# 256 MiB whose only session line is at the very end, beside ripgrep and GNU
# grep finding the same pattern in the same file in the same hyperfine run,
# and shows the reader's memory.
#
#   bench/session_reader.sh [BUILD_DIR]      (default: build/dr-release, built if missing)
#
# The reader runs as the whole plugin exchange when build/release (or
# $VARNEL_RELEASE_DIR) holds the finished plugin and the test tree's sleep-recorder preload library (which
# makes the 60-second wait instant); otherwise as the driver
# varnel_session_reader, which reads the configuration and fills the report
# from the session file exactly as a route handler does, without HTTP.
#
# Files:
#   sparse  log lines in which the pattern's literal "s=" never occurs
#   dense   a line in two holds "s=" (as in "peers=3"), so a literal skip
#           stops every ~200 bytes and the regular expression has to work
# Memory: the peak resident set counts the session file's pages, which are
# mapped from the page cache and shared; the private figure is the anonymous
# memory, and each case is also run under prlimit --data=64 MiB (and lower),
# which a heap copy of the 256 MiB file cannot pass.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${1:-build/dr-release}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TESTS=OFF -DVARNEL_BENCHMARKS=ON >/dev/null
fi
ninja -C "$build" varnel_session_reader >/dev/null
driver="$build/src/dataReader/varnel_session_reader"
release="${VARNEL_RELEASE_DIR:-build/release}"
case "$release" in /*) ;; *) release="$repo/$release" ;; esac
varnel="$release/src/main/varnel"
recorder="$release/test/libvarnel_sleep_recorder.so"
whole_exchange=0
if [ -x "$varnel" ] && [ -f "$recorder" ]; then whole_exchange=1; fi

for tool in hyperfine rg grep prlimit python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-session-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

thumb=3F9A6C2E81D04B57
sid=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17
pattern='s=[0-9a-f-]{36}'

# make_case NAME BYTES sparse|dense: a plugin folder with the configuration,
# the requests and the session file.
make_case() {
  local dir="$work/$1"
  mkdir -p "$dir/RelvoClient/instances/$thumb"
  cp examples/remote-access_agent_plugin_cfg.json "$dir/"
  cp -R examples/requests "$dir/"
  python3 - "$2" "$3" "$sid" "$dir/RelvoClient/instances/$thumb/client.log" <<'PY'
import random, sys
size, kind, sid, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
random.seed(7)
words = ("relvo core heartbeat peer link relay tunnel keepalive display input codec frame video "
         "audio clipboard update check channel state open closed idle active").split()
lines = []
for i in range(4000):
    text = " ".join(random.choice(words) for _ in range(random.randint(4, 9)))
    extra = " peers=%d" % random.randint(1, 9) if kind == "dense" and i % 2 == 0 else ""
    lines.append("2024-05-17 10:%02d:%02d.%03d [INFO] %s%s latency %dms\n"
                 % (i % 60, (i * 7) % 60, i % 1000, text, extra, random.randint(1, 400)))
block = "".join(lines).encode()
tail = ("2024-05-17 11:00:00.000 [INFO] relay url wss://relay.example.net/join?s=%s&v=3\n" % sid).encode()
body = size - len(tail)
with open(out, "wb") as f:
    written = 0
    while written + len(block) <= body:
        f.write(block)
        written += len(block)
    rest = block[: body - written]
    if rest:
        f.write(rest[:-1] + b"\n")  # keep the session on a line of its own
    f.write(tail)
PY
}

report() {  # report JSON_FILE BYTES
  python3 - "$1" "$2" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
rg = next(r for r in results if r["command"].startswith("rg"))
print("%-26s %10s %10s %12s %9s" % ("", "mean ms", "min ms", "throughput", "/ rg"))
for r in results:
    print("%-26s %10.2f %10.2f %8.2f GB/s %8.2fx" % (
        r["command"], r["mean"] * 1e3, r["min"] * 1e3, size / r["mean"] / 1e9, r["mean"] / rg["mean"]))
PY
}

run_case() {  # run_case NAME BYTES sparse|dense RUNS
  local name="$1" bytes="$2" kind="$3" runs="$4"
  make_case "$name" "$bytes" "$kind"
  local dir="$work/$name"
  local file="$dir/RelvoClient/instances/$thumb/client.log"
  cd "$dir"
  # The same match by every tool, or the timings mean nothing.
  "$driver" remote-access_agent_plugin_cfg.json | grep -q "\"sessionID\":\"$sid\"" ||
    { echo "bench: the reader did not find the session in $name" >&2; exit 1; }
  [ "$(rg -o "$pattern" "$file")" = "s=$sid" ] || { echo "bench: rg disagrees" >&2; exit 1; }
  [ "$(grep -oE "$pattern" "$file")" = "s=$sid" ] || { echo "bench: grep disagrees" >&2; exit 1; }

  local reader_name reader_cmd
  if [ "$whole_exchange" = 1 ]; then
    reader_name="varnel exchange"
    reader_cmd="env LD_PRELOAD=$recorder sh -c 'exec $varnel remote-access_agent_plugin_cfg.json varnel.log < requests/lmi.http 2>/dev/null'"
  else
    reader_name="session reader (driver)"
    reader_cmd="$driver remote-access_agent_plugin_cfg.json"
  fi
  echo
  echo "== $name: $((bytes / 1024)) KiB, $kind, match at the end =="
  # No shell between hyperfine and the programs, and their output read
  # through a pipe: grep stops at the first match when it writes to /dev/null.
  hyperfine -N --output=pipe --style none --warmup 3 --runs "$runs" --export-json "$work/$name.json" \
    -n "$reader_name" "$reader_cmd" \
    -n "rg -o" "rg -o '$pattern' '$file'" \
    -n "grep -oE" "grep -oE '$pattern' '$file'" > /dev/null
  report "$work/$name.json" "$bytes"

  echo "-- memory of the reader (driver) --"
  "$driver" remote-access_agent_plugin_cfg.json --memory 2>&1 >/dev/null | sed 's/^/   /'
  local lowest=""
  for mib in 64 32 16 8; do
    if prlimit --data=$((mib * 1024 * 1024)) "$driver" remote-access_agent_plugin_cfg.json 2>/dev/null |
      grep -q "\"sessionID\":\"$sid\""; then
      lowest="$mib"
    else
      break
    fi
  done
  if [ -z "$lowest" ]; then
    echo "bench: the reader fails under prlimit --data=64 MiB" >&2
    exit 1
  fi
  echo "   succeeds under prlimit --data=$lowest MiB (tried 64, 32, 16, 8)"
  if [ "$whole_exchange" = 1 ]; then
    LD_PRELOAD="$recorder" prlimit --data=67108864 "$varnel" remote-access_agent_plugin_cfg.json varnel.log \
      < requests/lmi.http 2>/dev/null | grep -q "$sid" ||
      { echo "bench: the exchange fails under prlimit --data=64 MiB" >&2; exit 1; }
    echo "   the whole exchange succeeds under prlimit --data=64 MiB"
  fi
  cd "$repo"
}

echo "reader: $([ "$whole_exchange" = 1 ] && echo "whole exchange, $varnel" || echo "driver, $driver")"
run_case small $((1024 * 1024)) sparse 100
run_case large $((256 * 1024 * 1024)) sparse 15
run_case large-dense $((256 * 1024 * 1024)) dense 10
