#!/usr/bin/env bash
# Installs, by name from the Debian archive, whatever the build and the given extra groups
# need and this machine lacks. Quick and silent when nothing is missing.
#   scripts/deps.sh            what building and running the shell needs
#   scripts/deps.sh test       ... and what the headless test suite needs
set -euo pipefail

# The default build also compiles the unit tests, hence GoogleTest among the build packages.
build=(cmake ninja-build g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
       nlohmann-json3-dev libicu-dev libbrotli-dev libgtest-dev libegl-dev git
       bubblewrap xdg-dbus-proxy  # the web process's sandbox, needed to run the shell
       hunspell-en-us)  # a dictionary for spell checking; the package recommends one
test=(xvfb xauth dbus dbus-x11 at-spi2-core python3-pyatspi gir1.2-atspi-2.0
      python3-gi python3-pytest xdotool x11-utils wmctrl imagemagick openbox clang
      libclang-rt-dev clang-format clang-tidy desktop-file-utils lintian dpkg-dev file
      appstream librsvg2-bin gnome-shell gsettings-desktop-schemas libglib2.0-bin
      libproxy1-plugin-webkit  # evaluates PAC files, for the proxy tests
      gjs  # runs GNOME Shell's notification service, as on a GNOME desktop
      libglvnd-core-dev  # the graphics faults injected into the web process
      gir1.2-gtk-3.0)  # the clipboard's other application in the paste tests

wanted=("${build[@]}")
for group in "$@"; do
  case "$group" in
    test) wanted+=("${test[@]}") ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}. Run this as root (or with sudo) to install them." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
