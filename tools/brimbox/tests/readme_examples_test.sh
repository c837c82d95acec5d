#!/usr/bin/env bash
# Runs every shell example of the README as a user would after the README's
# first command: in a fresh directory with the build at build/release, brimbox
# on the PATH, and small inputs under the names the examples use. Commands
# that build, test or install this tree are left out: they are what produced
# the build under test (test.sh, demo.sh, cmake) and the install test covers
# installing. An example fails if it exits other than 0, or if it names a
# frei0r plug-in that the build lacks (melt would quietly render without it).
# Usage: readme_examples_test.sh build_dir README.md
set -euo pipefail
build=$(cd "$1" && pwd) readme=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PATH=$build/tools/brimbox:$PATH

# The inputs: pictures, a full-HD clip for the stream example's --size, a small one with sound.
inputs=$scratch/inputs
mkdir -p "$inputs"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc2=size=96x64 -frames:v 1 "$inputs/in.png"
cp "$inputs/in.png" "$inputs/photo.png"
ff -f lavfi -i testsrc2=size=48x32 -frames:v 1 "$inputs/logo.png"
ff -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine -frames:v 2 -t 0.07 \
   -c:v libx264 -pix_fmt yuv420p -c:a aac "$inputs/in.mp4"
ff -f lavfi -i testsrc2=size=160x90:rate=10:duration=0.5 -f lavfi -i sine=duration=0.5 \
   -c:v libx264 -pix_fmt yuv420p -c:a aac "$inputs/input.mp4"

# One command a line: indented blocks flattened, continuation lines (after \ or |) joined, comments dropped.
mapfile -t commands < <(awk '
  /^ *```sh *$/ { inside = 1; next }
  /^ *```/      { inside = 0; next }
  inside {
    sub(/^ +/, ""); sub(/[ \t]+#.*$/, "")
    if ($0 ~ /^#/ || $0 == "") next
    line = line $0
    if (line ~ /\\$/) { sub(/\\$/, "", line); next }
    if (line ~ /\|$/) { line = line " "; next }
    print line; line = ""
  }' "$readme")

ran=0 failed=0
for i in "${!commands[@]}"; do
  command=${commands[$i]}
  case $command in
    "bash scripts/"* | cmake* | sudo* | ctest* | build/release/bench/*) continue ;;
  esac
  for id in $(grep -oE 'frei0r(\.|=|=filter_name=)brimbox_[a-z_]+' <<<"$command" | sed 's/.*brimbox_//'); do
    [ -f "$build/frei0r-1/brimbox_$id.so" ] || { echo "FAILED (no plug-in brimbox_$id.so): $command"; failed=$((failed + 1)); }
  done
  dir=$scratch/example_$i
  mkdir -p "$dir/build"
  ln -s "$build" "$dir/build/release"
  for f in "$inputs"/*; do ln -s "$f" "$dir/"; done
  if (cd "$dir" && bash -o pipefail -c "$command" </dev/null >"$dir.log" 2>&1); then
    ran=$((ran + 1))
  else
    echo "FAILED: $command"; sed 's/^/  /' "$dir.log" | tail -20
    failed=$((failed + 1))
  fi
done
echo "$ran README examples ran, $failed failed"
[ "$failed" -eq 0 ] && [ "$ran" -gt 10 ]
