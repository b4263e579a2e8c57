#!/usr/bin/env bash
# A long run of the whole qV-7160 in virtual time: a status poll every
# 100 ms, level changes, presets, key presses, a power cycle every hour.
# Prints resources, stack margins and the usage balance; exits non-zero when
# a poll goes unanswered, a stack guard is hit, the counters do not add up
# or the process's memory or descriptors grow. Then qvsim itself, with its
# pseudo-terminals and control socket, for SOAK_QVSIM_SECONDS of wall time
# at full speed (default 300): its memory and descriptors must stay flat.
#
#   scripts/soak.sh [HOURS]            virtual hours (default 24), optimised tree build/release
#   SOAK_TREE=build/dev scripts/soak.sh 0.1   the sanitizer tree (scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
hours="${1:-24}"
tree="${SOAK_TREE:-build/release}"
preset=release
[ "$tree" = build/dev ] && preset=dev
[ -f "$tree/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build "$tree" -j "${BUILD_JOBS:-6}" --target soak qvsim >/dev/null
# The sanitizer's quarantine of freed memory would read as growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=8:detect_leaks=1}"
"$tree/robustness/soak" "$hours"
/usr/bin/python3 robustness/qvsim_soak.py "$tree/sim/qvsim/qvsim" "${SOAK_QVSIM_SECONDS:-300}"
