#!/usr/bin/env bash
# Brings each language's property file up to date with the windows: every
# control a file lacks is added with its built-in (Hungarian) texts, which a
# translator then translates; entries already there are kept.
#
#   scripts/collect_texts.sh [LANGUAGE_FOLDER...]   (default: every folder of languages/)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PELLMAR_BUILD_DIR:-build}
cmake --build "$BUILD" --target ui_collect_texts >/dev/null
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
  for d in languages/*/; do folders+=("${d%/}"); done
fi
files=()
for d in "${folders[@]}"; do files+=("$d/Components.ini"); done
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD/tests/ui/ui_collect_texts" "${files[@]}"
