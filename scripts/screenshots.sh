#!/usr/bin/env bash
# Renders the desktop program's windows under Xvfb into docs/screenshots/:
# a sample application folder with three sessions, the program started on
# it, one scheduled run finished and one run started by hand (caught half
# way and when it has ended), the restore window on the sample's backups (a
# point opened, a search's results, its filter dialog and progress window),
# and a PNG of each window at 100% and at 200%
# scaling in Hungarian and at 100% in English (files ending in "_en").
# Look at every picture before committing it.
#
#   scripts/screenshots.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-docs/screenshots}
BUILD=${PELLMAR_BUILD_DIR:-build}
cmake --build "$BUILD" --target ui_screenshots pellmar-cli >/dev/null
CLI="$PWD/$BUILD/src/cli/pellmar-cli"
SHOTS="$PWD/$BUILD/tests/ui/ui_screenshots"

make_sample() {  # language: a fresh application folder speaking it, two sessions, the first due
  rm -rf "$SAMPLE"/*
  speak "$1"  # before the sessions: their size entries use the language's size word
  mkdir -p "$SAMPLE/Documents/Letters" "$SAMPLE/Photos/2026"
  echo "Dear committee," >"$SAMPLE/Documents/Letters/application.txt"
  # A few more folders and files for the restore window's tree and grids.
  mkdir -p "$SAMPLE/Documents/Letters/2025" "$SAMPLE/Documents/Reports/Quarterly"
  echo "Thank you for your letter." >"$SAMPLE/Documents/Letters/reply.txt"
  echo "Dear Sir," >"$SAMPLE/Documents/Letters/2025/complaint.txt"
  for q in 1 2 3 4; do echo "Quarter $q" >"$SAMPLE/Documents/Reports/Quarterly/q$q.txt"; done
  echo "Annual summary" >"$SAMPLE/Documents/Reports/annual.odt"
  echo "Groceries" >"$SAMPLE/Documents/todo.txt"
  head -c 300000 /dev/urandom >"$SAMPLE/Photos/2026/harbour.jpg"
  # Documents was due yesterday evening: the program runs it as a scheduled run.
  # Its exception day is one that neither yesterday nor today is.
  local spare
  spare=$(LC_ALL=C date -d '+3 days' +%a | tr '[:upper:]' '[:lower:]')
  "$CLI" --now "$(date -d yesterday +'%Y.%m.%d') 08:00" session new --desc "Documents" \
    --source "$SAMPLE/Documents" --dest "$SAMPLE/backup" --time 21:30 --weekdays all \
    --dir-exclude "Temp" --dir-exclude "\.cache" --file-include "*.txt" --file-include "*.odt" \
    --file-exclude "~*" --size "<:512:Mb" --exception "1:$spare:" --exception "1::25" >/dev/null
  "$CLI" session new --desc "Photos" --source "$SAMPLE/Photos" --dest "$SAMPLE/backup" \
    --time 12:00 --weeks 1 --weekdays sat >/dev/null
  # Music is big enough to catch its run half way through a file.
  mkdir -p "$SAMPLE/Music"
  for i in 1 2 3 4; do
    yes "track $i: a long line of notes that compresses like text does $RANDOM" |
      head -c 200000000 >"$SAMPLE/Music/album$i.wav" || true  # yes ends on SIGPIPE
  done
  "$CLI" session new --desc "Music" --source "$SAMPLE/Music" --dest "$SAMPLE/backup" \
    --time 03:00 --weekdays sun >/dev/null
}

SAMPLE=$(mktemp -d /tmp/pellmar-shots-XXXXXX)
trap 'rm -rf "$SAMPLE"' EXIT
export PELLMAR_SAMPLE="$SAMPLE" PELLMAR_HOME="$SAMPLE/home" XDG_CACHE_HOME="$SAMPLE/cache" XDG_CONFIG_HOME="$SAMPLE/config"
mkdir -p "$OUT"
speak() {  # the sample's program speaks the language of Lang.ini's section $1
  mkdir -p "$PELLMAR_HOME"
  cp -r languages "$PELLMAR_HOME/"
  local index
  index=$(tr -d '\r' <languages/Lang.ini | awk -v want="[$1]" '/^\[/ { if ($0 == want) { print n + 0; exit } n++ }')
  printf '[Data]\r\nLang=%s\r\n' "${index:?no section [$1] in languages/Lang.ini}" >"$PELLMAR_HOME/pellmar.ini"
}
run_shots() {  # suffix, language, extra environment
  local suffix=$1 language=$2; shift 2
  make_sample "$language"
  env "$@" xvfb-run -a -s "-screen 0 2600x1600x24" "$SHOTS" "$OUT" "$suffix"
}
# Month and day names come from the regional settings, not from the
# language files: the Hungarian pictures show a Hungarian user's.
run_shots "" Magyar QT_QPA_PLATFORM=xcb LC_TIME=hu_HU.UTF-8
run_shots "@2x" Magyar QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 LC_TIME=hu_HU.UTF-8
run_shots "_en" English QT_QPA_PLATFORM=xcb
