#!/usr/bin/env bash
# A long run of the whole qV-7160 in virtual time: a status poll every
# 100 ms, level changes, presets, key presses, a power cycle every hour.
# Prints resources, stack margins and the usage balance; exits non-zero when
# a poll goes unanswered, a stack guard is hit, the counters do not add up
# or the process's memory or descriptors grow.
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
cmake --build "$tree" -j "${BUILD_JOBS:-6}" --target soak >/dev/null
# The sanitizer's quarantine of freed memory would read as growth.
ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=8:detect_leaks=1}" exec "$tree/robustness/soak" "$hours"
