#!/usr/bin/env bash
# Old against new in one run: builds the world-speed benches of a
# previous revision (default: the commit before this branch left main) with
# today's bench sources, runs both builds' benches in turn three times, and
# prints every figure's median beside the other's.
#
#   bench/world_speed_vs.sh [REVISION]
#
# Release builds only; the old tree is built under build/vs-REVISION.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-$(git merge-base HEAD main)}
old=build/vs-$(git rev-parse --short "$rev")
if [ ! -f "$old/CMakePresets.json" ]; then
  rm -rf "$old" && mkdir -p "$old"
  git archive "$rev" | tar -x -C "$old"
fi
# Today's benches on both sides, so every figure has its counterpart.
cp bench/world_speed.hpp "$old/bench/"
cp bench/qv7160/qv7160_world_speed.cpp "$old/bench/qv7160/"
cp bench/qv530/qv530_world_speed.cpp "$old/bench/qv530/"
(cd "$old" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j 6 --target qv7160_world_speed qv530_world_speed >/dev/null)
cmake --build --preset release -j 6 --target qv7160_world_speed qv530_world_speed >/dev/null

# The figures are the bench lines "<what>: <figure> x real time ..."; the old and the
# new build take turns, three rounds, and each figure's median is printed.
for i in 1 2 3; do
  for side in old new; do
    dir=build/release
    [ $side = old ] && dir=$old/build/release
    { "$dir/bench/qv7160/qv7160_world_speed"; "$dir/bench/qv530/qv530_world_speed"; } |
      sed "s/^/$side|/"
  done
done | /usr/bin/python3 -c '
import statistics, sys
figures, order = {}, []
for line in sys.stdin:
    if "x real time" not in line: continue
    side, rest = line.rstrip("\n").split("|", 1)
    what, _, tail = rest.partition(":")
    if what not in order: order.append(what)
    figures.setdefault((what, side), []).append(float(tail.split()[0]))
print("%-46s %9s %9s %8s" % ("x real time, median of 3", "old", "new", "new/old"))
for what in order:
    o, n = (statistics.median(figures[(what, s)]) for s in ("old", "new"))
    print("%-46s %9.0f %9.0f %8.2f" % (what, o, n, n / o))
'
