#!/usr/bin/env bash
# The main job: build the pack and show what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the demo needs: the tool and the library it loads.
cmake --build build/release -j"$(nproc)" --target brimbox
build/release/tools/brimbox/brimbox demo --out "${1:-demo}"
