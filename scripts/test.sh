#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tests are asked for by name: a build dir that run.sh configured holds
# the programs only.
bash scripts/build.sh -DPELLMAR_BUILD_TESTS=ON
cd "${PELLMAR_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
