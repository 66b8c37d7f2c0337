#!/usr/bin/env bash
# A headless demonstration of the main job with pellmar-cli, printing each
# command it runs.
set -euo pipefail
BUILD_DIR=${1:-build}
CLI="$BUILD_DIR/src/cli/pellmar-cli"
run() { echo "\$ $*"; "$@"; }
run "$CLI" --help
