#!/usr/bin/env bash
# A host written in C loads the library with dlopen and lists thirty effects in catalogue order.
set -euo pipefail
out=$("$1" "$2")
echo "$out"
[ "$(echo "$out" | grep -cE '^ ?[0-9]+  ')" = 30 ]
echo "$out" | grep -qE '^ 0  split_toning '
echo "$out" | grep -qE '^29  tile_repeat '
