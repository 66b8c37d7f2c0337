#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Idempotent and
# non-interactive: packages already present are left alone.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-svg-dev
  libzip-dev libdeflate-dev zlib1g-dev
  libpcre2-dev libcli11-dev
  libgtest-dev python3
  rclone
  xvfb xauth
  zip unzip
  strace dbus-daemon systemd
  dpkg-dev file lintian desktop-file-utils appstream
)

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
