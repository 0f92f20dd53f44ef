#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with, when any is missing.
# Runs as root or through sudo; a machine that has everything returns at once. Package names given
# as arguments replace the list (scripts/setup-arm64.sh installs its own that way).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libpcre2-dev
  libstb-dev libsdl2-dev libx11-dev vorbis-tools fonts-wqy-microhei default-jdk-headless xvfb xdotool libzstd-dev nginx-light
  clang-19 libclang-rt-19-dev llvm-19 curl openssl
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
