#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with, when any is missing.
# Runs as root or through sudo; a machine that has everything returns at once. Package names given
# as arguments replace the list (scripts/setup-arm64.sh installs its own that way). Without
# arguments it also installs the tests' npm packages (the local S3 server) from their lock file.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libpcre2-dev
  libstb-dev libsdl2-dev libx11-dev vorbis-tools fonts-wqy-microhei default-jdk-headless xvfb xdotool libzstd-dev nginx-light varnish
  clang-19 libclang-rt-19-dev llvm-19 curl openssl rclone nodejs
)
own_list=0
[ $# -gt 0 ] && packages=("$@") && own_list=1

# The tests' npm packages, installed exactly as locked, when they are not there yet.
install_test_npm_packages() {
  [ "$own_list" -eq 0 ] || return 0
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/support/s3"
  [ -x "$dir/node_modules/.bin/s3rver" ] && return 0
  echo "setup: installing the tests' npm packages in $dir"
  npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_test_npm_packages
  exit 0
fi

echo "setup: installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
install_test_npm_packages
echo "setup: done"
