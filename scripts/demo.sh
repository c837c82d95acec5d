#!/usr/bin/env bash
# The main job: build the pack and show what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBRIMBOX_TESTS=OFF -DBRIMBOX_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
if [ -x build/release/tools/brimbox/brimbox ]; then
  build/release/tools/brimbox/brimbox demo --out "${1:-demo}"
else
  build/release/load_pack build/release/libframewick_brimbox.so
fi
