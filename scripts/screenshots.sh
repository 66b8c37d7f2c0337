#!/usr/bin/env bash
# Renders the desktop program's windows under Xvfb into docs/screenshots/:
# a sample application folder with two sessions, the program started on
# it and one scheduled run finished, and a PNG of each window at 100% and at 200%
# scaling. Look at every picture before committing it.
#
#   scripts/screenshots.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-docs/screenshots}
BUILD=${PELLMAR_BUILD_DIR:-build}
cmake --build "$BUILD" --target ui_screenshots pellmar-cli >/dev/null
CLI="$PWD/$BUILD/src/cli/pellmar-cli"
SHOTS="$PWD/$BUILD/tests/ui/ui_screenshots"

make_sample() {  # a fresh application folder: two sessions, the first due
  rm -rf "$SAMPLE"/*
  mkdir -p "$SAMPLE/Documents/Letters" "$SAMPLE/Photos/2026"
  echo "Dear committee," >"$SAMPLE/Documents/Letters/application.txt"
  head -c 300000 /dev/urandom >"$SAMPLE/Photos/2026/harbour.jpg"
  # Documents was due yesterday evening: the program runs it as a scheduled run.
  "$CLI" --now "$(date -d yesterday +'%Y.%m.%d') 08:00" session new --desc "Documents" \
    --source "$SAMPLE/Documents" --dest "$SAMPLE/backup" --time 21:30 --weekdays all >/dev/null
  "$CLI" session new --desc "Photos" --source "$SAMPLE/Photos" --dest "$SAMPLE/backup" \
    --time 12:00 --weeks 1 --weekdays sat >/dev/null
}

SAMPLE=$(mktemp -d /tmp/pellmar-shots-XXXXXX)
trap 'rm -rf "$SAMPLE"' EXIT
export PELLMAR_HOME="$SAMPLE/home" XDG_CACHE_HOME="$SAMPLE/cache" XDG_CONFIG_HOME="$SAMPLE/config"
mkdir -p "$OUT"
run_shots() {  # suffix, extra environment
  local suffix=$1; shift
  make_sample
  env "$@" xvfb-run -a -s "-screen 0 2600x1600x24" "$SHOTS" "$OUT" "$suffix"
}
run_shots "" QT_QPA_PLATFORM=xcb
run_shots "@2x" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2
