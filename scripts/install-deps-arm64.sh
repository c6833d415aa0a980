#!/usr/bin/env bash
# Installs what cross-building varnel for arm64 and testing it under emulation
# need, on top of the x86-64 set (scripts/install-deps.sh): the arm64 foreign
# architecture, the aarch64 cross compiler, the user-mode emulator, and the arm64
# builds of the third-party libraries. Opt-in: the plain x86-64 set-up never runs
# it. Idempotent: when everything is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

packages=(
  g++-aarch64-linux-gnu qemu-user-static strace file
  libboost1.81-dev:arm64 libboost-json1.81-dev:arm64 libboost-url1.81-dev:arm64
  libboost-stacktrace1.81-dev:arm64
  libre2-dev:arm64 libssl-dev:arm64 zlib1g-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi

bash scripts/install-missing-packages.sh "${packages[@]}"
