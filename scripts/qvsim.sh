#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the simulator optimised and runs
# it from the current folder; every argument goes to qvsim (see qvsim --help).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup-debian.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The build's steps as one line that counts up on a terminal, nothing
# otherwise; the whole output is kept for when the build fails.
progress() {
  local line
  while IFS= read -r line; do
    if [ -t 2 ] && [[ "$line" =~ ^\[([0-9]+/[0-9]+)\] ]]; then
      printf '\rqvsim.sh: building %s' "${BASH_REMATCH[1]}" >&2
    fi
  done
  [ -t 2 ] && printf '\r\033[K' >&2
  return 0
}
echo "qvsim.sh: building qvsim in build/release (the first time takes a few minutes)" >&2
if ! (cd "$top" && cmake --preset release && cmake --build --preset release --target qvsim) 2>&1 |
  tee "$log" | progress; then
  cat "$log" >&2
  echo "qvsim: the build failed (its output is above)" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$top/build/release/sim/qvsim/qvsim" "$@"
