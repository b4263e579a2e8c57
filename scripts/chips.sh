#!/usr/bin/env bash
# Builds every image for its microcontroller (presets chip-f2, chip-f373,
# chip-f103) and prints one line per image: flash used of the chip's flash,
# RAM used (data + bss + the two stacks) of its RAM. Exits non-zero when an
# image does not build or does not fit its chip. Each image's biggest symbols
# are in build/<preset>/board/chip/images/<image>_<chip>.symbols, the
# linker's map beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
# preset | chip | flash KiB | RAM KiB | images
families=(
  "chip-f2 stm32f205 512 128 controller7k controller5x pod7k"
  "chip-f373 stm32f373 256 32 backend"
  "chip-f103 stm32f103 64 20 pod5x"
)
status=0
printf '%-13s %-10s %-24s %-24s\n' image chip "flash used / size" "RAM used / size"
for family in "${families[@]}"; do
  read -r preset chip flash_kib ram_kib images <<<"$family"
  cmake --preset "$preset" >/dev/null
  if ! cmake --build --preset "$preset" -j 6 >"build/$preset.log" 2>&1; then
    echo "$preset: the build failed (build/$preset.log):"
    grep -E "error|overflow|does not fit" "build/$preset.log" | head -20
    status=1
    continue
  fi
  for image in $images; do
    elf="build/$preset/board/chip/images/${image}_${chip}.elf"
    if [ ! -f "$elf" ]; then
      printf '%-13s %-10s not built\n' "$image" "$chip"
      status=1
      continue
    fi
    read -r flash ram < <(arm-none-eabi-size -A "$elf" | awk '
      $1 == ".isr_vector" || $1 == ".text" || $1 == ".ARM.exidx" { flash += $2 }
      $1 == ".data" { flash += $2; ram += $2 }
      $1 == ".bss" || $1 == ".stacks" { ram += $2 }
      END { print flash + 0, ram + 0 }')
    flash_size=$((flash_kib * 1024))
    ram_size=$((ram_kib * 1024))
    verdict=""
    if [ "$flash" -gt "$flash_size" ] || [ "$ram" -gt "$ram_size" ]; then
      verdict="DOES NOT FIT"
      status=1
    fi
    printf '%-13s %-10s %7d / %-7d %4d%%   %6d / %-6d %4d%%  %s\n' "$image" "$chip" \
      "$flash" "$flash_size" $((100 * flash / flash_size)) \
      "$ram" "$ram_size" $((100 * ram / ram_size)) "$verdict"
  done
done
exit $status
