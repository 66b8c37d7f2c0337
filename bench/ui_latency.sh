#!/usr/bin/env bash
# How responsive the desktop program stays, under Xvfb:
#   - the time from the start of the process to the main window shown, with
#     100 sessions in the application folder;
#   - the event loop's longest stall (a 10 ms timer probe) while a scheduled
#     run makes the first backup of the bench corpus, and while a run started
#     from the backup window does the same;
#   - the backup window's list of 1,000 sessions rebuilt and shown;
#   - in the restore window, after a first run and ten runs with changes:
#     the newest point opened (tree and root files shown), one file
#     restored from the file grid, and the event loop's longest stall
#     during a full restore of that point and during a search that lists
#     every file of every point;
#   - in the restore window, the event loop's longest stall while a backup
#     folder of 1,000 points (--points N) is chosen, listed and narrowed
#     to the day of its newest point.
# Beside the runs, the same backup by pellmar-cli run, so the cost of
# running inside the program shows as a ratio.
#
#   bench/ui_latency.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
#                       [--points N] [--only folder]
# --only folder measures the backup folder's loading alone (no corpus needed).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
POINTS=1000 ONLY=""
while (($#)); do
  case "$1" in
    --points) POINTS=$2 ;;
    --only) ONLY=$2 ;;
    *) corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; } ;;
  esac
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
cmake --build "$BUILD" --target ui_latency pellmar-cli >/dev/null
CLI="$PWD/$BUILD/src/cli/pellmar-cli"
PROBE="$PWD/$BUILD/bench/ui_latency"

OUT="$WORK/ui"
rm -rf "$OUT"; mkdir -p "$OUT"
export XDG_CACHE_HOME="$OUT/cache" XDG_CONFIG_HOME="$OUT/config"
make_home() {  # folder, destination, sessions: 0001 due now over the corpus, the others not due
  local home=$1 dest=$2 count=$3
  "$CLI" --home "$home" --now "2020.01.01 00:00" session new --desc "Corpus" \
    --source "$CORPUS" --dest "$dest" --time 00:01 --weekdays all >/dev/null
  for i in $(seq 2 "$count"); do
    "$CLI" --home "$home" --now "2099.01.01 00:00" session new --desc "Idle $i" \
      --source "$CORPUS" --dest "$dest" --time 12:00 --weekdays sun >/dev/null
  done
}
probe() {  # name, home, mode...
  local name=$1 home=$2; shift 2
  PELLMAR_HOME="$home" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$PROBE" "$@" 2>/dev/null >"$OUT/$name.txt"
  sed "s/^/$name /" "$OUT/$name.txt"
}
value() { awk -v k="$2" '$1 == k {print $2}' "$OUT/$1.txt"; }

# A backup folder of $POINTS points of one session over the year 2020: one
# real run, its archive linked under the names of the others (the window
# lists names; it opens no archive while a folder loads).
make_point_folder() {
  local home=$OUT/folder-home dest=$OUT/folder-dest src=$OUT/folder-src
  mkdir -p "$src"; echo "one file" >"$src/a.txt"
  "$CLI" --home "$home" --now "2020.01.01 00:00" session new --desc "Points" \
    --source "$src" --dest "$dest" --time 00:01 --weekdays sun >/dev/null
  "$CLI" --home "$home" --now "2020.01.01 00:05" run 0001 >/dev/null
  python3 - "$dest/2020/0001/Data" "$POINTS" <<'PY'
import datetime, os, sys
data, count = sys.argv[1], int(sys.argv[2])
first = os.path.join(data, "20200101_0005.prt")
start = datetime.datetime(2020, 1, 1, 0, 5)
for i in range(1, count):  # one every 525 minutes: 1,000 fill the year
    name = (start + datetime.timedelta(minutes=525 * i)).strftime("%Y%m%d_%H%M.prt")
    os.link(first, os.path.join(data, name))
PY
}

folder_part() {
  make_point_folder
  probe folder "$OUT/folder-home" --folder "$OUT/folder-dest"
  printf "restore window: backup folder of %s points chosen, listed and narrowed to a day in %s ms, longest stall %s ms, p99 %s ms\n" \
    "$(value folder folder_points)" "$(value folder folder_load_ms)" \
    "$(value folder folder_stall_max_ms)" "$(value folder folder_stall_p99_ms)"
}

if [[ $ONLY == folder ]]; then
  folder_part
  exit 0
fi
prepare_corpus

make_home "$OUT/cli-home" "$OUT/cli-dest" 1
cli_start=$(date +%s.%N)
"$CLI" --home "$OUT/cli-home" run 0001 >/dev/null
cli_s=$(python3 -c "print(round($(date +%s.%N) - $cli_start, 2))")
echo "cli run_s $cli_s"

make_home "$OUT/scheduled-home" "$OUT/scheduled-dest" 100
probe scheduled "$OUT/scheduled-home"
make_home "$OUT/by-hand-home" "$OUT/by-hand-dest" 1
probe by_hand "$OUT/by-hand-home" --by-hand
make_home "$OUT/list-home" "$OUT/list-dest" 1000
probe list "$OUT/list-home" --list

# The restore side's source: the corpus hard-linked, so each run with
# changes replaces a few of its files (breaking their links) and adds one.
RSRC="$OUT/restore-src"
cp -al "$CORPUS" "$RSRC"
"$CLI" --home "$OUT/restore-home" --now "2020.01.01 00:00" session new --desc "Corpus" \
  --source "$RSRC" --dest "$OUT/restore-dest" --time 00:01 --weekdays sun >/dev/null
"$CLI" --home "$OUT/restore-home" --now "2020.01.02 10:00" run 0001 >/dev/null
mapfile -t changed < <(find "$RSRC" -type f | sort | head -n 500)
for i in $(seq 1 10); do
  for f in "${changed[@]:$(((i - 1) * 50)):50}"; do
    rm -f "$f"; head -c 8192 /dev/urandom >"$f"
  done
  echo "run $i" >"$RSRC/added-$i.txt"
  "$CLI" --home "$OUT/restore-home" --now "2020.01.02 10:$(printf %02d "$i")" run 0001 >/dev/null
done
probe restore "$OUT/restore-home" --restore "$OUT/restore-dest" "$OUT/restored"
rm -rf "$OUT/restored" "$RSRC" "$OUT/restore-dest"

printf "\ncorpus: %s files, %s MB\n" "$FILES" "$(du -sm "$CORPUS" | cut -f1)"
printf "main window shown after start (100 sessions)  %6s ms\n" "$(value scheduled shown_ms)"
for run in scheduled by_hand; do
  printf "%-10s run %7.2f s (%.2fx pellmar-cli run), longest stall %s ms, p99 %s ms\n" \
    "$run" "$(value $run run_s)" "$(python3 -c "print($(value $run run_s) / $cli_s)")" \
    "$(value $run stall_max_ms)" "$(value $run stall_p99_ms)"
done
printf "list of %s sessions rebuilt and shown  %s ms\n" "$(value list list_rows)" "$(value list list_ms)"
printf "restore window: newest of 11 points (%s files) opened  %s ms\n" \
  "$(value restore open_files)" "$(value restore open_ms)"
printf "restore window: one file restored from the file grid  %s ms\n" "$(value restore one_file_ms)"
printf "restore window: full restore of that point %s s, longest stall %s ms, p99 %s ms\n" \
  "$(value restore run_s)" "$(value restore stall_max_ms)" "$(value restore stall_p99_ms)"
printf "restore window: search \"*\" over the 11 points, %s rows in %s s, +%s MB resident, longest stall %s ms, p99 %s ms\n" \
  "$(value restore search_rows)" "$(value restore search_s)" "$(value restore search_resident_mb)" \
  "$(value restore search_stall_max_ms)" "$(value restore search_stall_p99_ms)"
folder_part
