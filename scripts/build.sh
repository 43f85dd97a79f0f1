#!/usr/bin/env bash
# Configures (once) and builds one CMake preset; incremental when nothing changed.
#   scripts/build.sh [PRESET [TARGET...]]   dev (build/, the default), ci (-Werror), asan, tsan;
#                                           every target unless some are named
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
shift || true
binary_dir=$(/usr/bin/python3 -c '
import json, sys
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
print(presets[sys.argv[1]]["binaryDir"].replace("${sourceDir}/", ""))' "$preset")
if [[ ! -f "$binary_dir/build.ninja" ]]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build "$binary_dir" ${1:+--target "$@"}
