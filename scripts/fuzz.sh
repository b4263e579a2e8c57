#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS, printing one line per
# target: its name, executions per second, coverage and result. Exits
# non-zero on any finding (the input is kept as build/fuzz/findings/<target>-*).
#
#   scripts/fuzz.sh SECONDS           coverage-guided libFuzzer runs (clang),
#                                     tree build/fuzz; FUZZ_JOBS=N runs N at once
#   scripts/fuzz.sh --dev SECONDS     the same targets in the gcc sanitizer tree
#                                     build/dev (scripts/test.sh builds it): the
#                                     seeds, then seeded random mutations; no
#                                     coverage feedback, so coverage reads "-"
#
# FUZZ_TARGETS="a b" limits the run to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=libfuzzer
if [ "${1:-}" = "--dev" ]; then mode=dev; shift; fi
seconds="${1:?usage: scripts/fuzz.sh [--dev] SECONDS}"
jobs="${FUZZ_JOBS:-1}"
targets=(${FUZZ_TARGETS:-fuzz_c7k_host_lines fuzz_c5x_host_lines fuzz_c7k_module_lines
  fuzz_backend_command_lines fuzz_pod7k_controller_lines fuzz_pod5x_controller_lines
  fuzz_c7k_eeprom_image fuzz_c5x_eeprom_image fuzz_control_requests
  fuzz_qv7160_ports_keys_power fuzz_qv530_ports_keys_power})

if [ "$mode" = libfuzzer ]; then
  tree=build/fuzz
  if [ ! -f $tree/build.ninja ]; then
    CC=clang CXX=clang++ cmake -B $tree -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQV_BUILD_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_WERROR=OFF >/dev/null
  fi
  cmake --build $tree -j "${BUILD_JOBS:-6}" --target "${targets[@]}" >/dev/null
  bin=$tree/fuzz
else
  tree=build/dev
  cmake --build $tree -j "${BUILD_JOBS:-6}" --target "${targets[@]/%/_dev}" >/dev/null
  bin=$tree/fuzz
fi
out=$tree/fuzz-runs
mkdir -p "$out" $tree/findings

run_one() {
  local t=$1 corpus=$tree/corpus/$1 log=$out/$1.log
  mkdir -p "$corpus"
  cp -n fuzz/corpus/$t/* "$corpus"/ 2>/dev/null || true
  local exe=$bin/$t
  [ "$mode" = dev ] && exe=$bin/${t}_dev
  local rc=0 dict=()
  [ -f fuzz/dict/$t.dict ] && dict=(-dict=fuzz/dict/$t.dict)
  # ASan's leak check stays off: the whole-instrument targets keep one rig.
  ASAN_OPTIONS=detect_leaks=0 "$exe" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -print_final_stats=1 "${dict[@]}" -artifact_prefix=$tree/findings/$t- \
    "$corpus" >"$log" 2>&1 || rc=$?
  local eps cov result=clean
  eps=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  [ $rc -eq 0 ] || result="FINDING (exit $rc, see $log)"
  printf '%-32s %8s exec/s  coverage %6s  %s\n' "$t" "${eps:-?}" "${cov:--}" "$result"
  [ $rc -eq 0 ]
}

status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" >"$out/$t.line" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do cat "$out/$t.line"; done
exit $status
