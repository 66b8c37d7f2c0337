#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent and
# non-interactive: packages already present are left alone.
#
#   scripts/install-deps.sh             everything: the programs, the tests, the tools
#   scripts/install-deps.sh --programs  only what building and running the programs needs
set -euo pipefail

# Building and running pellmar and pellmar-cli (rclone carries the mirror).
programs=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-svg-dev
  libzip-dev libdeflate-dev zlib1g-dev
  libpcre2-dev libcli11-dev
  rclone
)
# The tests, the screenshots and the package checks.
tests=(
  libgtest-dev python3
  xvfb xauth
  openbox xdotool scrot x11-utils
  zip unzip
  strace dbus-daemon systemd
  dpkg-dev file lintian desktop-file-utils appstream
)

packages=("${programs[@]}")
case "${1:-}" in
  --programs) ;;
  "") packages+=("${tests[@]}") ;;
  *) echo "usage: $0 [--programs]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
