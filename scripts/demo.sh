#!/usr/bin/env bash
# The main job: build the pack and show what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
# What the README's examples use: the tool and the library it loads, and the
# frei0r plug-ins for ffmpeg and melt.
cmake --build build/release -j"$(nproc)" --target brimbox brimbox_frei0r_plugins
build/release/tools/brimbox/brimbox demo --out "${1:-demo}"
