#!/usr/bin/env bash
# The whole test suite: an optimised build and a sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), each with all its tests; a
# minute of fuzzing for each fuzz target; and under ThreadSanitizer the
# host-threads test and the frei0r adapter, which converts on two threads.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DBRIMBOX_TESTS=ON -DBRIMBOX_BENCHMARKS=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}
run_suite() {
  local dir=$1
  configure "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600
}

mkdir -p build
echo "== optimised build =="
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build =="
run_suite build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBOX_SANITIZE=ON
echo "== fuzzing =="
bash scripts/fuzz.sh 60
echo "== thread sanitizer build: host threads rendering at once, the frei0r adapter =="
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBOX_THREAD_SANITIZE=ON -DBRIMBOX_TOOLS=OFF -DBRIMBOX_EDITORS=OFF
cmake --build build/tsan -j"$jobs" --target brimbox_concurrency_tests brimbox_frei0r_adapter_tests
# One adapter test asks for a frame too large for memory and wants null back.
TSAN_OPTIONS=allocator_may_return_null=1 ctest --test-dir build/tsan --output-on-failure --timeout 600 \
  -R 'host_threads_render_at_once|Frei0rAdapter'
