#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the simulator need.
# Safe to run again; installs only what is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev re2c
  libgtest-dev libgmock-dev libbenchmark-dev libboost-context-dev nlohmann-json3-dev
  python3-serial python3-pytest
  python3-venv python3-pip-whl python3-setuptools python3-setuptools-whl
  libboost-dev chromium chromium-driver
)
# The chip builds (bare-metal GCC, picolibc and its C++ library) and the
# emulated STM32F205, without the emulator's recommended desktop parts.
chip_packages=(gcc-arm-none-eabi picolibc-arm-none-eabi libstdc++-arm-none-eabi-picolibc qemu-system-arm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
chip_missing=()
for p in "${chip_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || chip_missing+=("$p")
done
# Node.js with npm runs the browser tests; a machine that has them keeps its own.
command -v npm >/dev/null || missing+=(nodejs npm)
if [ $((${#missing[@]} + ${#chip_missing[@]})) -gt 0 ]; then
  echo "setup-debian.sh: installing ${missing[*]} ${chip_missing[*]} (once; this takes a few minutes)" >&2
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  [ ${#missing[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
  [ ${#chip_missing[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${chip_missing[@]}"
fi
# The browser tests drive chromium with the locked npm packages.
if [ -f tests/browser/package-lock.json ] && [ ! -d tests/browser/node_modules/playwright-core ]; then
  echo "setup-debian.sh: installing the browser tests' npm packages (once)" >&2
  (cd tests/browser && npm ci --no-audit --no-fund --silent)
fi
