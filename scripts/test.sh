#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite headless: formatting and static
# analysis, then unit, conformance and end-to-end tests (each end-to-end test on its own session
# bus, under its own Xvfb and openbox, or its own headless GNOME Shell on Wayland); with CI set,
# also the suite under ASan+UBSan, the threaded pieces under TSan, and half a minute of fuzzing
# per target.
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

echo "== formatting"
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h' '*.c')

preset=dev
[[ -n "${CI:-}" ]] && preset=ci
binary_dir=$( [[ $preset == ci ]] && echo build-ci || echo build )
echo "== $preset build"
bash scripts/build.sh "$preset"
echo "== static analysis (clang-tidy)"
git ls-files 'shell/src/*.cpp' | xargs -P2 -n4 clang-tidy -p "$binary_dir" --quiet 2>&1 |
  { ! grep -E -A3 '(warning|error):'; }
ctest --test-dir "$binary_dir" --output-on-failure -j2

if [[ -n "${CI:-}" ]]; then
  echo "== ASan + UBSan: unit, conformance and end-to-end tests"
  bash scripts/build.sh asan test_programs
  # The package test builds its own unsanitised tree; it is covered by the run above.
  # ASan holds freed memory in quarantine, so memory bounds are checked in the run above.
  ORVEL_E2E_FLOOD_BYTES=$((256 << 20)) ORVEL_E2E_SANITIZED=1 \
    ctest --test-dir build-asan --output-on-failure -j2 -E '^e2e\.package$'
  echo "== TSan: unit tests (reader, queue, watcher, bus worker, cross-thread requests)"
  bash scripts/build.sh tsan unit_tests
  ctest --test-dir build-tsan --output-on-failure -j2 -L unit
  echo "== fuzzing, half a minute per target"
  bash scripts/fuzz.sh 30
fi
