#!/usr/bin/env bash
# The library must export exactly one function, framewick_plugin_info.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
if [ "$exported" != "framewick_plugin_info" ]; then
  echo "expected only framewick_plugin_info to be exported, got:"
  echo "$exported"
  exit 1
fi
nm -D --defined-only "$1" | grep -q ' T framewick_plugin_info$'
echo "exports: framewick_plugin_info"
