#!/usr/bin/env bash
# Installs those of the given Debian packages that are not installed yet, as
# root or through sudo, without asking (CI has no standard input). Quiet and
# quick when every one is present: it only checks and returns.
#
#   scripts/install-missing-packages.sh PACKAGE[:ARCH]...
set -euo pipefail

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-missing-packages: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Updated every time: a foreign architecture added just before has no package
# lists yet.
$SUDO apt-get update -qq
$SUDO apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}" >/dev/null
