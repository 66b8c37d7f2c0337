#!/usr/bin/env bash
# Installs what building and running the programs needs, builds the two
# programs (no tests, no benchmarks) and starts the desktop program. Without
# a display it says so and shows the main job headlessly with pellmar-cli.
# A program run from the build tree finds the repository's languages itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --programs
bash scripts/build.sh -DPELLMAR_BUILD_TESTS=OFF
BUILD_DIR=${PELLMAR_BUILD_DIR:-build}
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$BUILD_DIR/src/app/pellmar"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): showing the command-line program instead."
exec bash scripts/demo.sh "$BUILD_DIR"
