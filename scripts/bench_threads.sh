#!/usr/bin/env bash
# The pack in a busy host: builds the benchmark and prints a markdown section
# for bench/RESULTS.md. Run it on an otherwise quiet machine:
#
#   bash scripts/bench_threads.sh >> bench/RESULTS.md
#   bash scripts/bench_threads.sh --effects split_toning,oil_paint --seconds 5 --rounds 5
#
# Arguments go to brimbox_threads_bench (defaults: Split Toning, Halation, Oil
# Paint and Spin Blur; 3-second windows; 5 rounds). Progress goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBRIMBOX_TESTS=OFF -DBRIMBOX_BENCHMARKS=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target brimbox_threads_bench >&2

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--rounds 5)
echo "## The pack in a busy host"
echo
echo "\`bash scripts/bench_threads.sh ${*:-}\` at $(git rev-parse --short HEAD), $(date -u +%Y-%m-%d):"
echo
build/bench/bench/brimbox_threads_bench "${args[@]}"
