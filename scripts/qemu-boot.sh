#!/usr/bin/env bash
# Boots the real controller7k image in the emulated STM32F205 (QEMU's
# netduino2), sends host lines on its V24 USART and checks that every answer
# is byte for byte the host build's for the same blank start. Builds what it
# needs: the chip-qemu preset, and the host qvsim unless QVSIM names one.
# Exit status 0 when every answer matches. With --icount: the same under the
# emulator's instruction count, with each answered line's instructions from
# its last byte to its reply (the latency build of the image).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset chip-qemu >/dev/null
elf=controller7k_netduino2
[ "${1:-}" = --icount ] && elf=controller7k_netduino2_latency
cmake --build --preset chip-qemu -j 6 --target "$elf" >/dev/null
QVSIM="${QVSIM:-$PWD/build/dev/sim/qvsim/qvsim}"
if [ ! -x "$QVSIM" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j 6 --target qvsim >/dev/null
fi
exec timeout 120 /usr/bin/python3 scripts/qemu_boot.py \
  "build/chip-qemu/board/chip/images/$elf.elf" "$QVSIM" "$@"
