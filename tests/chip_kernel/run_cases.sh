#!/usr/bin/env bash
# Boots a case image in the emulated MACHINE, prints its report and
# succeeds when the report ends with no failure. The image stops its MCU
# after the last case, so the emulator is ended once the count is out (or
# after 30 seconds).
set -uo pipefail
machine="$1"
elf="$2"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
qemu-system-arm -M "$machine" -nographic -monitor none -kernel "$elf" \
  -serial null -serial "file:$out" >/dev/null 2>&1 &
qemu=$!
for _ in $(seq 300); do
  grep -q " passed, " "$out" && break
  kill -0 "$qemu" 2>/dev/null || break
  sleep 0.1
done
kill "$qemu" 2>/dev/null
wait "$qemu" 2>/dev/null
tr -d '\r' <"$out"
grep -Eq "^[0-9]+ passed, 0 failed" <(tr -d '\r' <"$out")
