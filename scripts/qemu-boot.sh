#!/usr/bin/env bash
# Boots the real controller7k image in the emulated STM32F205 (QEMU's
# netduino2), sends host lines on its V24 USART and checks that every answer
# is byte for byte the host build's for the same blank start. Builds what it
# needs: the chip-qemu preset, and the host qvsim unless QVSIM names one.
# Exit status 0 when every answer matches.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset chip-qemu >/dev/null
cmake --build --preset chip-qemu -j 6 --target controller7k_netduino2 >/dev/null
QVSIM="${QVSIM:-$PWD/build/dev/sim/qvsim/qvsim}"
if [ ! -x "$QVSIM" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j 6 --target qvsim >/dev/null
fi
exec timeout 120 /usr/bin/python3 scripts/qemu_boot.py \
  build/chip-qemu/board/chip/images/controller7k_netduino2.elf "$QVSIM" "$@"
