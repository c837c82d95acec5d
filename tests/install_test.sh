#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as hosts would: a C host
# built through find_package, one built through pkg-config, and ffmpeg loading
# an installed frei0r plug-in, each finding the installed library on its own;
# and, when the build wrote them, the Kdenlive and Shotcut descriptions.
# Usage: install_test.sh build_dir c_compiler cmake libdir includedir frei0r_dir effect_count [kdenlive_dir shotcut_dir]
set -euo pipefail
build=$1 cc=$2 cmake=$3 libdir=$4 includedir=$5 frei0r_dir=$6 effects=$7 kdenlive_dir=${8:-} shotcut_dir=${9:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in "$libdir/libframewick_brimbox.so" "$includedir/framewick_brimbox.h" \
         "$libdir/cmake/framewick_brimbox/framewick_brimboxConfig.cmake" \
         "$libdir/pkgconfig/framewick_brimbox.pc"; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The tool, when built, with its manual page and bash completion.
if [ -f "$prefix/bin/brimbox" ]; then
  for f in share/man/man1/brimbox.1 share/bash-completion/completions/brimbox; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
fi
plugins=$(ls "$prefix/$frei0r_dir"/brimbox_*.so | wc -l)
[ "$plugins" = "$effects" ] || { echo "expected $effects frei0r plug-ins, found $plugins"; exit 1; }
if [ -n "$kdenlive_dir" ]; then
  described=$(ls "$prefix/$kdenlive_dir"/brimbox_*.xml | wc -l)
  [ "$described" = "$effects" ] || { echo "expected $effects Kdenlive effects, found $described"; exit 1; }
  filters=$(ls -d "$prefix/$shotcut_dir"/brimbox_*/ | wc -l)
  [ "$filters" = "$effects" ] || { echo "expected $effects Shotcut filters, found $filters"; exit 1; }
  for f in "$prefix/$shotcut_dir"/brimbox_*/; do
    [ -f "$f/meta.qml" ] && [ -f "$f/ui.qml" ] || { echo "incomplete Shotcut filter $f"; exit 1; }
  done
fi

# A host that links the library and counts the effects.
cat >"$scratch/host.c" <<'C'
#include <stdio.h>
#include "framewick_brimbox.h"
int main(void)
{
    const PluginInfo* info = framewick_plugin_info();
    printf("%d\n", info != NULL ? info->effect_count : -1);
    return 0;
}
C

mkdir "$scratch/cmake_host"
cat >"$scratch/cmake_host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(cmake_host C)
find_package(framewick_brimbox 1 REQUIRED)
add_executable(host ../host.c)
target_link_libraries(host PRIVATE framewick_brimbox::framewick_brimbox)
CMAKE
"$cmake" -S "$scratch/cmake_host" -B "$scratch/cmake_host/build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$scratch/cmake_host/build" >/dev/null
[ "$("$scratch/cmake_host/build/host")" = "$effects" ] ||
  { echo "find_package host did not see $effects effects"; exit 1; }

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" "$scratch/host.c" -o "$scratch/pkg_host" $(pkg-config --cflags --libs framewick_brimbox) \
  -Wl,-rpath,"$(pkg-config --variable=libdir framewick_brimbox)"
[ "$("$scratch/pkg_host")" = "$effects" ] || { echo "pkg-config host did not see $effects effects"; exit 1; }

# The installed plug-ins must reach the installed library, not the build's.
runpath=$(readelf -d "$prefix/$frei0r_dir/brimbox_halation.so" | grep -E 'RUNPATH|RPATH')
case $runpath in *'$ORIGIN'*) ;; *) echo "plug-in run path does not start from the plug-in: $runpath"; exit 1 ;; esac
case $runpath in *"$build"*) echo "installed plug-in still points into the build: $runpath"; exit 1 ;; esac
FREI0R_PATH=$prefix/$frei0r_dir ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=8 -frames:v 2 \
  -vf frei0r=brimbox_halation -f null -
echo "installed tree serves hosts"
