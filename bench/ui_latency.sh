#!/usr/bin/env bash
# How responsive the desktop program stays, under Xvfb: the time from the
# start of the process to the main window shown, with 100 sessions, and
# the event loop's longest stall (a 10 ms timer probe) while a scheduled
# run makes the first backup of the bench corpus. Beside it, the same
# backup by pellmar-cli run, so the cost of running inside the program
# shows as a ratio.
#
#   bench/ui_latency.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
while (($#)); do
  corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; }
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
cmake --build "$BUILD" --target ui_latency pellmar-cli >/dev/null
CLI="$PWD/$BUILD/src/cli/pellmar-cli"
PROBE="$PWD/$BUILD/bench/ui_latency"
prepare_corpus

OUT="$WORK/ui"
rm -rf "$OUT"; mkdir -p "$OUT"
export XDG_CACHE_HOME="$OUT/cache" XDG_CONFIG_HOME="$OUT/config"
make_home() {  # folder, destination: session 0001 due now over the corpus, 99 not due
  local home=$1 dest=$2
  "$CLI" --home "$home" --now "2020.01.01 00:00" session new --desc "Corpus" \
    --source "$CORPUS" --dest "$dest" --time 00:01 --weekdays all >/dev/null
  for i in $(seq 2 100); do
    "$CLI" --home "$home" --now "2099.01.01 00:00" session new --desc "Idle $i" \
      --source "$CORPUS" --dest "$dest" --time 12:00 --weekdays sun >/dev/null
  done
}

make_home "$OUT/cli-home" "$OUT/cli-dest"
cli_start=$(date +%s.%N)
"$CLI" --home "$OUT/cli-home" run 0001 >/dev/null
cli_s=$(python3 -c "print($(date +%s.%N) - $cli_start)")

make_home "$OUT/ui-home" "$OUT/ui-dest"
PELLMAR_HOME="$OUT/ui-home" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$PROBE" | tee "$OUT/ui.txt"
ui_s=$(awk '/^run_s/ {print $2}' "$OUT/ui.txt")
printf "corpus: %s files, %s MB\n" "$FILES" "$(du -sm "$CORPUS" | cut -f1)"
printf "pellmar-cli run (reference)   %8.2f s\n" "$cli_s"
printf "scheduled run in the program  %8.2f s  (%.2fx the reference)\n" "$ui_s" "$(python3 -c "print($ui_s / $cli_s)")"
