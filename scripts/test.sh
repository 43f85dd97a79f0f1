#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite headless (unit, conformance and
# end-to-end tests, each end-to-end test on its own X server, window manager and session bus).
#   scripts/test.sh            the suite on the regular build (-Werror when CI is set)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
preset=dev
[[ -n "${CI:-}" ]] && preset=ci
bash scripts/build.sh "$preset"
binary_dir=build
[[ "$preset" == ci ]] && binary_dir=build-ci
ctest --test-dir "$binary_dir" --output-on-failure -j2
