#!/usr/bin/env bash
# Installs what the aarch64 cross build and its tests under qemu need, beside the host's packages
# (scripts/setup.sh): Debian's arm64 architecture, qemu's user-mode emulator, the aarch64 linker
# and strip, and the arm64 builds of the libraries the project links. Only `make test-arm64` runs
# it. The arm64 JDK is named by its version: default-jdk-headless:arm64 would replace the host's.
# Installing the arm64 libraries may bring host packages of the same names to the same versions.
set -euo pipefail

packages=(
  qemu-user binutils-aarch64-linux-gnu
  libc6-dev:arm64 libgcc-12-dev:arm64 libstdc++-12-dev:arm64
  libcurl4-openssl-dev:arm64 libssl-dev:arm64 libzstd-dev:arm64 libpcre2-dev:arm64
  libstb-dev:arm64 libcpp-httplib-dev:arm64 libgtest-dev:arm64 libx11-dev:arm64 libsdl2-dev:arm64
  openjdk-17-jdk-headless:arm64
)

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "setup-arm64: adding the arm64 architecture"
  $sudo dpkg --add-architecture arm64
fi
exec bash "$(dirname "$0")/setup.sh" "${packages[@]}"
