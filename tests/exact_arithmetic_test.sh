#!/usr/bin/env bash
# Every instruction set the library is compiled for must give the same bytes,
# so its code may hold no fused multiply-add (rounded once instead of twice)
# and no approximate reciprocal or square root (whose bits differ by CPU).
set -euo pipefail
found=$(objdump -d --no-show-raw-insn "$1" | grep -E '\s(vfn?m(add|sub)|vfmaddsub|vfmsubadd|v?rcp|v?rsqrt)[0-9a-z]*\s' || true)
if [ -n "$found" ]; then
  echo "inexact instructions in $1:"
  echo "$found" | head -20
  exit 1
fi
echo "no fused or approximate arithmetic"
