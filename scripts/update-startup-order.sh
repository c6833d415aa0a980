#!/usr/bin/env bash
# Regenerates the start-up order list of the shipped program,
# cmake/startup-order-<processor>.txt: the functions that `varnel Version`,
# an exchange on an unknown path and an LMI exchange (the report unchanged,
# a fleet's steady state) run, found by running each under callgrind on the
# bundled example. lld places these functions first and together, so each
# path touches a few contiguous pages of text instead of windows spread over
# the whole program (cmake/BuildFlags.cmake). After them come the regex
# engine's functions, which an LMI exchange runs only when its session
# pattern is beyond the class-sequence matcher, then those that only failure
# reports run (a first run's missing checksum file, a missing configuration
# file): a process that needs either touches one more region, not windows all
# over the text.
#
#   scripts/update-startup-order.sh [BUILD_DIR]     (default: build/release)
#
# Rerun it after changing what these paths do, or after an upgrade of the
# compiler or of a library linked in (the C library, libstdc++, OpenSSL, RE2,
# Boost), then rebuild and compare with bench/exchange.sh. A stale list never
# breaks the program: names it does not hold are skipped and functions
# missing from it are placed after the listed ones; only start-up speed and
# memory suffer.
#
# Needs valgrind (not among the build's dependencies: apt-get install
# valgrind) and strace, which makes the LMI exchange's 60-second wait instant.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${1:-build/release}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
command -v valgrind >/dev/null || { echo "update-startup-order: needs valgrind" >&2; exit 1; }

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target varnel >/dev/null
varnel="$build/src/main/varnel"
list="$repo/cmake/startup-order-$(uname -m).txt"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-order.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -R examples/. "$work/"
cd "$work"

# One exchange first, so that the checksum and fingerprints files are in their
# steady state, as on a managed machine.
bash "$repo/scripts/instant-wait.sh" "$varnel" remote-access_agent_plugin_cfg.json varnel.log \
  < requests/lmi.http >/dev/null 2>&1

# The functions a path runs, by their symbol names (mangled, as the linker
# knows them).
profile() {
  local name="$1" request="$2"
  shift 2
  bash "$repo/scripts/instant-wait.sh" valgrind --tool=callgrind --demangle=no \
    --callgrind-out-file="$work/$name.out" "$varnel" "$@" < "$request" >/dev/null 2>&1
}
profile version requests/lmi.http Version
profile unknown requests/unknown.http remote-access_agent_plugin_cfg.json varnel.log
profile lmi requests/lmi.http remote-access_agent_plugin_cfg.json varnel.log
# A session pattern of a shape the class-sequence matcher leaves to RE2 (a
# negated class) that finds the same session ID, so the report stays as it is.
sed 's/"s=\[0-9a-f-\]{36}"/"s=[^\&\\\\s]{36}"/' remote-access_agent_plugin_cfg.json > regex_cfg.json
grep -qF '"s=[^&\\s]{36}"' regex_cfg.json || { echo "update-startup-order: the example's pattern changed" >&2; exit 1; }
profile regex requests/lmi.http regex_cfg.json varnel.log
rm remote-access_agent_plugin_checksum_cfg.json
profile first requests/lmi.http remote-access_agent_plugin_cfg.json varnel.log
profile noconfig requests/lmi.http missing.json varnel.log || true  # a fatal stop

nm -S --defined-only "$varnel" > "$work/symbols"
python3 - "$work" "$list" <<'EOF'
import bisect, re, sys
work, out = sys.argv[1], sys.argv[2]

# Code symbols by address, to name what callgrind shows as a bare address:
# local functions of the C runtime's start files, which carry no size. (The
# other bare addresses, of .init and the IFUNC stubs, are not functions the
# list can move.)
code = []
for line in open(f"{work}/symbols"):
    p = line.split()
    if len(p) == 4 and p[2] in "tTwW":
        code.append((int(p[0], 16), int(p[1], 16), p[3]))
    elif len(p) == 3 and p[1] in "tTwW":
        code.append((int(p[0], 16), 0, p[2]))
code.sort()
starts = [c[0] for c in code]

def named(address):
    i = bisect.bisect_right(starts, address) - 1
    if i >= 0 and address < code[i][0] + max(code[i][1], 1):
        return code[i][2]
    return None

def functions(path):
    # Callgrind names a function once as "fn=(id) name" or "cfn=(id) name"
    # (a called function runs too); "'N" marks a recursion level. The entry
    # point runs on every path but hides under "(below main)".
    names = {"_start"}
    for line in open(path, errors="replace"):
        m = re.match(r"c?fn=\(\d+\) (.+)", line.rstrip("\n"))
        if m:
            name = re.sub(r"'\d+$", "", m.group(1))
            if name.startswith("0x"):
                name = named(int(name, 16))
            if name and not name.startswith("("):
                names.add(name)
    return names

v, u, l, rx, first, noconfig = (
    functions(f"{work}/{p}.out") for p in ("version", "unknown", "lmi", "regex", "first", "noconfig"))
# Groups laid out so that each path's functions form one run: Version's own,
# then what Version shares with LMI, what all three share, what unknown paths
# share with LMI, unknown paths' own, LMI's own, and the regex engine's, which
# LMI runs when the session pattern is beyond the class-sequence matcher.
groups = [
    ("Version only", v - l),
    ("Version and LMI", (v & l) - u),
    ("every path", v & u & l),
    ("unknown path and LMI", (u & l) - v),
    ("unknown path only", u - l - v),
    ("LMI only", l - u - v),
    ("LMI with a pattern for RE2", rx - l - u - v),
    ("failure reports only", (first | noconfig) - v - u - l - rx),
]
with open(out, "w") as f:
    f.write(
        "# Start-up order of the shipped program: the functions that Version, an\n"
        "# unknown path and an LMI exchange run, which lld places first and together\n"
        "# (cmake/BuildFlags.cmake), then those of the regex engine and those that\n"
        "# only failure reports run.\n"
        "# Generated by scripts/update-startup-order.sh; rerun it after changing these\n"
        "# paths or upgrading the compiler or a linked library. A stale list costs\n"
        "# start-up speed only, never correctness.\n")
    for title, names in groups:
        f.write(f"\n# {title}\n")
        for name in sorted(names):
            f.write(name + "\n")
print(f"update-startup-order: {sum(len(n) for _, n in groups)} functions in {out}")
EOF
