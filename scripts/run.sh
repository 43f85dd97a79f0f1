#!/usr/bin/env bash
# Installs what is missing, builds, and opens the shell with the development engine beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Said before minutes of installing and building, not after.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): run it in a desktop session, or headless with: apt-get install -y xvfb && xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
bash scripts/deps.sh
bash scripts/build.sh dev app
exec build/bin/orvel-vt
