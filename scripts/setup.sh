#!/usr/bin/env bash
# Installs the Debian 12 packages the pack needs to build, test and demo, and
# any further packages named as arguments. Does nothing when they are all
# present already.
set -euo pipefail

packages=(
  g++ cmake make pkg-config binutils          # build
  libtbb-dev                                  # oneTBB: how many threads the parallel loops use
  libhwy-dev                                  # SIMD kernels with run-time dispatch
  libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  libspng-dev libcli11-dev                    # the brimbox command-line host,
  libavformat-dev libavcodec-dev              #   its video files,
  libswscale-dev libavutil-dev
  help2man bash-completion                    #   its manual page and shell completion
  frei0r-plugins-dev ffmpeg melt              # the frei0r adapter and the editors that load it
  libexpat1-dev qtdeclarative5-dev-tools      # reading back the Kdenlive and Shotcut descriptions
  clang-14 libclang-rt-14-dev libomp-14-dev   # the fuzz targets (libFuzzer and clang's sanitizers)
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
