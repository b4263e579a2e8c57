#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the simulator optimised and runs
# it from the current folder; every argument goes to qvsim (see qvsim --help).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup-debian.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Quiet when the build works; its whole output when it does not.
if ! (cd "$top" && cmake --preset release && cmake --build --preset release --target qvsim) >"$log" 2>&1; then
  cat "$log" >&2
  echo "qvsim: the build failed (its output is above)" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$top/build/release/sim/qvsim/qvsim" "$@"
