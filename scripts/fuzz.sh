#!/usr/bin/env bash
# Fuzzes the render entry and the command-line host's picture road with
# libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Runs each target (render, picture; default both) for SECONDS (default 60).
# Inputs that reach new code are kept in build/fuzz/corpus/TARGET and seed the
# next run; the seeds in tests/fuzz/corpus stay as they are. A crash, a broken
# rule, a leak or a render over 10 s stops the run and leaves the input in
# build/fuzz/findings/TARGET: add it to tests/fuzz/corpus/TARGET (the regular
# builds replay that) with a test of its own, and fix the fault.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(render picture)

dir=build/fuzz
mkdir -p build
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBOX_FUZZ=ON \
  -DBRIMBOX_TESTS=OFF -DBRIMBOX_BENCHMARKS=OFF -DBRIMBOX_FREI0R=OFF -DBRIMBOX_EDITORS=OFF >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

for target in "${targets[@]}"; do
  echo "== fuzzing $target for ${seconds} s =="
  mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
  # Workers that wait passively leave the cores to the fuzzer between renders.
  OMP_WAIT_POLICY=passive "$dir/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/findings/$target/" \
    "$dir/corpus/$target" "tests/fuzz/corpus/$target" >"$dir/$target.log" 2>&1 ||
    { tail -n 60 "$dir/$target.log"; echo "fuzz target $target found a fault; see $dir/findings/$target"; exit 1; }
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|slowest_unit_time_sec|peak_rss_mb)' \
    "$dir/$target.log"
done
