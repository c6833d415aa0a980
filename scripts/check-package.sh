#!/usr/bin/env bash
# Checks the Debian packages of a build folder the way a machine of the fleet
# meets them: builds them, runs lintian and the man page check, installs them
# with dpkg, runs the installed /usr/bin/varnel (Version, --help, one
# exchange on the installed example with the wait made instant, a stack
# trace of the installed program) and removes them again, leaving nothing
# behind. Needs root; a varnel package installed before is replaced and
# removed.
#
#   scripts/check-package.sh [BUILD_DIR [EMULATOR]]     (default: build/release)
#
# The packages of a cross build (another architecture than this machine's,
# added to dpkg as a foreign one) install the same way, and the installed
# program runs through EMULATOR (e.g. qemu-aarch64-static).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${1:-build/release}"
emulator=()
[ $# -lt 2 ] || emulator=("$2")
fail() { echo "check-package: $*" >&2; exit 1; }

bash scripts/build-package.sh "$build" >/dev/null
version="$(sed -n 's/^project(varnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
arch="$(dpkg --print-architecture)"
if [ ${#emulator[@]} -ne 0 ]; then
  built=("$build"/varnel_"${version}"_*.deb)
  [ ${#built[@]} -eq 1 ] || fail "expected one varnel package in $build: ${built[*]}"
  arch="$(dpkg-deb -f "${built[0]}" Architecture)"
  [ "$arch" != "$(dpkg --print-architecture)" ] || fail "an emulator is given for a $arch package"
fi
deb="$build/varnel_${version}_${arch}.deb"
dbg="$build/varnel-dbgsym_${version}_${arch}.deb"
[ -f "$deb" ] && [ -f "$dbg" ] || fail "packages missing in $build"

# The man page renders without a warning.
warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l packaging/varnel.1 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man page warnings: $warnings"

# lintian: no errors (kept warnings are explained in packaging/lintian-overrides).
lintian --fail-on error --tag-display-limit 0 "$deb" "$dbg" || fail "lintian reports errors"

dpkg -i "$deb" "$dbg" >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-package.XXXXXX")"
cleanup() {
  rm -rf "$work"
  dpkg --purge varnel-dbgsym varnel >/dev/null 2>&1 || true
}
trap cleanup EXIT
installed=/usr/bin/varnel
for f in /usr/share/man/man1/varnel.1.gz /usr/share/doc/varnel/README.md /usr/share/doc/varnel/copyright \
         /usr/share/doc/varnel/changelog.gz /usr/share/doc/varnel/examples/remote-access_agent_plugin_cfg.json; do
  [ -f "$f" ] || fail "$f not installed"
done
debug_file="$(dpkg -L varnel-dbgsym | grep '^/usr/lib/debug/.build-id/.*\.debug$')"
build_id="$(readelf -n "$installed" | sed -n 's/.*Build ID: //p')"
[ "$debug_file" = "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] || fail "debug file $debug_file is not named by the build ID $build_id"
# Installed, the debug file is what libbacktrace resolves traces from; compressed
# sections would be inflated on every failure report.
! readelf -SW "$debug_file" | grep -Eq '\.debug_[a-z_]+ +PROGBITS +[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ +[A-Z]*C' ||
  fail "debug file $debug_file has compressed sections"

# One static PIE, needing nothing from the host.
file -L "$installed" | grep -q 'static-pie linked' || fail "not static-pie: $(file -L "$installed")"
! readelf -lW "$installed" | grep -q INTERP || fail "the program has an INTERP header"
# (ldd knows only programs of this machine's architecture.)
[ ${#emulator[@]} -ne 0 ] || ldd "$installed" 2>&1 | grep -Eq 'not a dynamic executable|statically linked' || fail "ldd: $(ldd "$installed" 2>&1)"

"${emulator[@]}" "$installed" Version | grep -q '"name":"varnel"' || fail "Version"
"${emulator[@]}" "$installed" --help | grep -q 'Binary Version Information' || fail "--help"

cp -R /usr/share/doc/varnel/examples/. "$work/"
(cd "$work" && VARNEL_SLEEP_LOG="$work/sleeps" "$repo/scripts/instant-wait.sh" "${emulator[@]}" "$installed" \
   remote-access_agent_plugin_cfg.json varnel.log < requests/lmi.http > response 2> log) || fail "exchange failed"
head -1 "$work/response" | grep -q '^HTTP/1.1 200 OK' || fail "response: $(head -1 "$work/response")"
grep -q '"sessionID":"7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17"' "$work/response" || fail "no session ID in the response"
grep -q 'tv_sec=60, tv_nsec=0' "$work/sleeps" || fail "the 60-second wait was not asked for"
# The first run's error line carries a stack trace: the program's own frames
# keep function, file (under the fixed source prefix) and line.
grep -Eq '^	+varnel::.*' "$work/log" || fail "no function name in the stack trace: $(cat "$work/log")"
grep -Eq '^	/usr/src/varnel/[^ ]+\.cpp:[0-9]+$' "$work/log" || fail "no source line under /usr/src/varnel in the stack trace: $(cat "$work/log")"

dpkg --purge varnel-dbgsym varnel >/dev/null
trap 'rm -rf "$work"' EXIT
[ ! -e "$installed" ] || fail "$installed left after removal"
[ ! -e /usr/share/doc/varnel ] || fail "/usr/share/doc/varnel left after removal"
! dpkg -s varnel >/dev/null 2>&1 || fail "varnel still known to dpkg"
echo "check-package: built, linted, installed, ran and removed $(basename "$deb") and $(basename "$dbg")"
