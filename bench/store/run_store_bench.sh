#!/usr/bin/env bash
# Builds the store benchmark in the build folder and runs it:
#   bash bench/store/run_store_bench.sh [rows] [folder]
# Reads are measured with the table in the page cache (the usual case right
# after a snapshot); the write includes closing the file.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${PELLMAR_BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLMAR_BUILD_GUI=OFF
fi
cmake --build "$BUILD_DIR" --target store_bench
"$BUILD_DIR/tests/store/store_bench" "$@"
