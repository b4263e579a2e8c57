#!/usr/bin/env bash
# Cuts the power at every SPI byte of every EEPROM write of the controller's
# scenarios (first start on a blank chip, SAVE after changes, a label change,
# a factory restore, usage counting over its 5-minute write), restarts on
# what the chip kept and prints the table; exits non-zero on a loss the
# write scheme does not explain. Builds in the sanitizer tree build/dev.
#
#   scripts/power-cut.sh                 every byte
#   scripts/power-cut.sh --stride 64     every 64th byte of a write (and its last)
#   POWER_CUT_JOBS=N                     restarts run N at once (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/dev/build.ninja ] || cmake --preset dev >/dev/null
cmake --build build/dev -j "${BUILD_JOBS:-6}" --target power_cut >/dev/null
exec build/dev/robustness/power_cut --jobs "${POWER_CUT_JOBS:-6}" "$@"
