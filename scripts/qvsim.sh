#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the simulator optimised and runs
# it from the current folder; every argument goes to qvsim (see qvsim --help).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup-debian.sh"
(cd "$top" && cmake --preset release >/dev/null && cmake --build --preset release --target qvsim >/dev/null) ||
  { echo "qvsim: the simulator program is not part of this build yet" >&2; exit 1; }
exec "$top/build/release/sim/qvsim/qvsim" "$@"
