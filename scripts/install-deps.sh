#!/usr/bin/env bash
# Installs the Debian packages that building, testing and fuzzing varnel need.
# Idempotent: when every package is already present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git lld-16
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-stacktrace1.81-dev
  libre2-dev libssl-dev libcli11-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  hyperfine socat curl python3 ripgrep util-linux
  strace clang-format
  lintian man-db file
)

bash "$(dirname "$0")/install-missing-packages.sh" "${packages[@]}"
