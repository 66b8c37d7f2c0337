#!/usr/bin/env bash
# Installs the dependencies, builds, and starts the desktop program. Without
# a display it says so and shows the main job headlessly with pellmar-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${PELLMAR_BUILD_DIR:-build}
# A program run from the build tree finds the languages in its application
# folder: link the repository's there unless that folder has its own.
APP_HOME=${PELLMAR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/pellmar}
mkdir -p "$APP_HOME"
[[ -e "$APP_HOME/languages" ]] || ln -s "$PWD/languages" "$APP_HOME/languages"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$BUILD_DIR/src/app/pellmar"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): showing the command-line program instead."
exec bash scripts/demo.sh "$BUILD_DIR"
