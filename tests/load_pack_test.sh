#!/usr/bin/env bash
# A host written in C loads the library with dlopen and lists the effects in catalogue order.
# Usage: load_pack_test.sh load_pack library effect_id... (the catalogue list, in order)
set -euo pipefail
out=$("$1" "$2")
echo "$out"
shift 2
[ "$(grep -cE '^ *[0-9]+  ' <<<"$out")" = $# ]
i=0
for id in "$@"; do
  # A here-string, not a pipe: grep -q stops reading early, and under pipefail
  # the writer's broken pipe would fail the test.
  grep -qE "^ *$i  $id " <<<"$out" || { echo "effect $i is not $id"; exit 1; }
  i=$((i + 1))
done
