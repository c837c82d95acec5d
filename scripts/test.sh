#!/usr/bin/env bash
# The whole test suite: an optimised build and a sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), each with all its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DBRIMBOX_TESTS=ON -DBRIMBOX_BENCHMARKS=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600
}

mkdir -p build
echo "== optimised build =="
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build =="
run_suite build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBOX_SANITIZE=ON
