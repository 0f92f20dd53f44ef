#!/usr/bin/env bash
# Installs what the aarch64 cross build and its tests under qemu need, beside the host's packages
# (scripts/setup.sh): Debian's arm64 architecture, qemu's user-mode emulator, the aarch64 linker
# and strip, and the arm64 builds of the libraries the project links. Only `make test-arm64` runs
# it. The arm64 JDK is named by its version: default-jdk-headless:arm64 would replace the host's.
# A machine that has everything returns at once.
set -euo pipefail

packages=(
  qemu-user binutils-aarch64-linux-gnu
  libc6-dev:arm64 libgcc-12-dev:arm64 libstdc++-12-dev:arm64
  libcurl4-openssl-dev:arm64 libssl-dev:arm64 libzstd-dev:arm64 libpcre2-dev:arm64
  libstb-dev:arm64 libcpp-httplib-dev:arm64 libgtest-dev:arm64 libx11-dev:arm64 libsdl2-dev:arm64
  openjdk-17-jdk-headless:arm64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup-arm64: installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup-arm64: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
$sudo apt-get update -q
# Installing the arm64 libraries may bring host packages of the same names to the same versions.
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup-arm64: done"
