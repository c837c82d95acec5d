#!/usr/bin/env bash
# Measures every effect and writes bench/RESULTS.md: 1 and 2 worker threads at
# 1920x1080, 2 at 3840x2160 and at 8192x8192, the heaviest settings, the
# speed-up over an earlier build, peers in ffmpeg measured in the same run, and
# the pack in a busy host (scripts/bench_threads.sh). Takes about half an hour;
# run it on a quiet machine.
#
#   bash scripts/bench.sh [BASE_REVISION]
#
# BASE_REVISION (default: the last revision before the speed work) is built in
# a temporary worktree and measured alongside. BENCH_REPETITIONS sets how many
# repetitions each median is taken over (default 5; BENCH_HUGE_REPETITIONS for
# 8192x8192, default 3, 0 to leave it out). The figures are those of a
# two-core machine: on a larger one every measurement runs on two of its
# cores (BENCH_CPUS, a taskset list, default the first two this shell may use).
set -euo pipefail
cd "$(dirname "$0")/.."
# frei0r-plugins: the glow plug-in, the peer measured in ffmpeg.
bash scripts/setup.sh frei0r-plugins
base=${1:-6b10e97}
jobs=$(nproc)

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBRIMBOX_TESTS=OFF -DBRIMBOX_BENCHMARKS=ON >/dev/null
cmake --build build/bench -j"$jobs" --target brimbox_bench brimbox_frei0r_plugins >/dev/null

# The earlier revision is checked out in a worktree of its own, kept between
# runs so that its build stays incremental.
base_tree=$PWD/build/bench-base-tree
if [ ! -e "$base_tree/.git" ]; then
  rm -rf "$base_tree"
  git worktree prune
  git worktree add --detach "$base_tree" "$base" >/dev/null 2>&1
else
  git -C "$base_tree" checkout --quiet --detach "$base"
fi
cmake -S "$base_tree" -B build/bench-base -DCMAKE_BUILD_TYPE=Release -DBRIMBOX_TESTS=OFF -DBRIMBOX_BENCHMARKS=ON \
  -DBRIMBOX_TOOLS=OFF -DBRIMBOX_FREI0R=OFF >/dev/null
cmake --build build/bench-base -j"$jobs" --target brimbox_bench >/dev/null

# Two cores, so that the peers in ffmpeg, the processes and host threads of
# the busy-host table and the pack's own loops share what an editor on a
# two-core machine has.
cpus=${BENCH_CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')}
echo "measuring on cores $cpus" >&2
on_cpus=(taskset -c "$cpus")

"${on_cpus[@]}" python3 scripts/bench_results.py --bench build/bench/bench/brimbox_bench \
  --base-bench build/bench-base/bench/brimbox_bench --base-revision "$(git rev-parse --short "$base")" \
  --frei0r-path build/bench/frei0r-1 --repetitions "${BENCH_REPETITIONS:-5}" \
  --huge-repetitions "${BENCH_HUGE_REPETITIONS:-3}" --out bench/RESULTS.md
echo >>bench/RESULTS.md
"${on_cpus[@]}" bash scripts/bench_threads.sh >>bench/RESULTS.md
echo "wrote bench/RESULTS.md"
