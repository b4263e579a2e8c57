#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds with the sanitizers and runs every
# test: the C++ suites through ctest, then the end-to-end tests against qvsim.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
# The README's command for the virtual instrument builds it optimised, where
# the compiler sees more and its warnings are errors too.
scripts/qvsim.sh --help >/dev/null
# The short robustness runs: each fuzz target for a few seconds on the
# standalone driver, the power-cut table at every 64th byte of each write,
# six simulated minutes of use and 20 s of qvsim at full speed. The long
# runs: README, "Robustness".
scripts/fuzz.sh --dev 3
scripts/power-cut.sh --stride 64
SOAK_TREE=build/dev SOAK_QVSIM_SECONDS=20 scripts/soak.sh 0.1
if compgen -G "tests/e2e/test_*.py" >/dev/null; then
  QVSIM="$PWD/build/dev/sim/qvsim/qvsim" QVSIM_STANDIN="$PWD/build/dev/sim/qvsim/qvsim-standin" \
    /usr/bin/python3 -m pytest -q tests/e2e
fi
# The Python package: its own tests from the source tree, then installed into
# a fresh venv as a user installs it, with the README's example test.
QVSIM="$PWD/build/dev/sim/qvsim/qvsim" PYTHONPATH="$PWD/python" \
  /usr/bin/python3 -m pytest -q python/tests
venv_dir=$(mktemp -d)
trap 'rm -rf "$venv_dir"' EXIT
cp -r python "$venv_dir/src"
/usr/bin/python3 -m venv --system-site-packages "$venv_dir/venv"
"$venv_dir/venv/bin/pip" install -q --no-index --no-build-isolation "$venv_dir/src"
(cd "$venv_dir" && QVSIM="$OLDPWD/build/dev/sim/qvsim/qvsim" venv/bin/python -m pytest -q src/examples)
# Every image cross-built for its chip and fitting it (the size table), the
# chip kernel's cases on the emulated Cortex-M3 and Cortex-M4F with a chip
# build's include and heap proofs, and controller7k booted in the emulated
# STM32F205, answering as the host build does.
scripts/chips.sh
for preset in chip-qemu chip-qemu-m4f; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j 6 >/dev/null
  ctest --preset "$preset"
done
QVSIM="$PWD/build/dev/sim/qvsim/qvsim" scripts/qemu-boot.sh
# The front panel in headless chromium against the same qvsim.
(cd tests/browser && QVSIM="$OLDPWD/build/dev/sim/qvsim/qvsim" \
  timeout 600 node --test --test-concurrency=1 --test-timeout=180000 ./*.test.mjs)
