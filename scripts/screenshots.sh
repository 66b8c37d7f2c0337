#!/usr/bin/env bash
# Takes the README's pictures of the desktop program as a user sees it: the
# real program on an X server (Xvfb) with a window manager (openbox), every
# window and dialog opened by keys and clicks sent through the XTEST
# extension (xdotool), the screen read back with scrot.
#
# Each language gets a fresh application folder in a temporary folder (HOME
# too, so no picker or restore ever touches the user's files), with no
# session: the pictures follow a new user from the first start through
# making a session, running it, and restoring from it. Hungarian pictures
# have no suffix, English ones end in "_en", those at 200% in "@2x".
# Look at every picture before committing it.
#
#   bash scripts/screenshots.sh [OUTDIR]
#
# Windows are found by their titles (read from the language files), opened
# by their shortcuts and buttons. Where a step needs a place in a window it
# is given in the program's own pixels from the window's inside corner; the
# steps that lean on a layout or a Tab order say so beside them. When a
# window changes and a step misses, the run stops with what did not appear
# and a picture of the screen (failed*.png in OUTDIR).
#
# PELLMAR_BUILD_DIR names the build folder (default build);
# PELLMAR_SKIP_BUILD=1 takes the programs there as they are;
# PELLMAR_SCREENSHOT_SETS picks the sets, e.g. "hu en" (default "hu en hu@2x").
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD
OUT=$(realpath -m "${1:-docs/screenshots}")
BUILD=$(realpath -m "${PELLMAR_BUILD_DIR:-build}")
SETS=${PELLMAR_SCREENSHOT_SETS:-"hu en hu@2x"}
for tool in Xvfb openbox xdotool scrot xwininfo xprop; do
  command -v "$tool" >/dev/null ||
    { echo "screenshots: $tool is missing (bash scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[[ -n ${PELLMAR_SKIP_BUILD:-} ]] || cmake --build "$BUILD" --target pellmar pellmar-cli >/dev/null
PROGRAM="$BUILD/src/app/pellmar"
CLI="$BUILD/src/cli/pellmar-cli"
mkdir -p "$OUT"

# A short fixed path: the pictures show it. A leftover of an earlier run is
# known by its mark; anything else there is not ours to remove.
WORK=${TMPDIR:-/tmp}/pellmar-shots
if [[ -e $WORK && ! -e $WORK/.pellmar-screenshots ]]; then
  echo "screenshots: $WORK exists and is not a leftover of this script; move it away" >&2
  exit 1
fi
rm -rf "$WORK"
mkdir -p "$WORK"
touch "$WORK/.pellmar-screenshots"
STARTED=()  # process ids this script started, ended by id on exit
cleanup() {
  cleanup_pids
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "screenshots: $*" >&2
  if [[ -n ${DISPLAY:-} && -d $WORK ]]; then
    scrot -o "$OUT/failed$SUFFIX.png" 2>/dev/null && echo "screenshots: the screen at that moment: $OUT/failed$SUFFIX.png" >&2
  fi
  exit 1
}

# --- the sample ---------------------------------------------------------

# A window's title in a language, from the language files the program reads.
title() {  # form, language folder
  awk -v form="$1" -F ' = ' '
    { sub(/\r$/, "") }
    /^\[/ { in_form = ($0 == "[" form "]"); next }
    in_form && $1 == form && !found { split($2, f, "\302\246"); print f[1]; found = 1 }' \
    "$REPO/languages/$2/Components.ini"
}

make_sample() {  # language section of Lang.ini
  rm -rf "$WORK/anna" "$WORK/runtime"
  export HOME="$WORK/anna" PELLMAR_HOME="$WORK/anna/.pellmar"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$WORK/runtime"
  mkdir -p "$PELLMAR_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cp -r "$REPO/languages" "$PELLMAR_HOME/"
  local index
  index=$(awk -v want="[$1]" '{ sub(/\r$/, "") }
    /^\[/ { if ($0 == want && !found) { print n + 0; found = 1 } n++ }' "$REPO/languages/Lang.ini")
  printf '[Data]\r\nLang=%s\r\nCompression=small\r\n' "${index:?no section [$1] in languages/Lang.ini}" >"$PELLMAR_HOME/pellmar.ini"

  local docs="$HOME/Documents"
  mkdir -p "$docs/Letters/2025" "$docs/Reports/Quarterly" "$docs/Photos/2026"
  echo "Dear committee," >"$docs/Letters/application.txt"
  echo "Thank you for your letter." >"$docs/Letters/reply.txt"
  echo "Dear Sir," >"$docs/Letters/2025/complaint.txt"
  for q in 1 2 3 4; do echo "Quarter $q" >"$docs/Reports/Quarterly/q$q.txt"; done
  echo "Annual summary" >"$docs/Reports/annual.odt"
  echo "Groceries" >"$docs/todo.txt"
  head -c 300000 /dev/urandom >"$docs/Photos/2026/harbour.jpg"
  # Recordings big enough, packed at the smallest compression, to catch
  # the run half way.
  mkdir -p "$docs/Recordings"
  for i in 1 2 3; do
    head -c "${PELLMAR_SHOT_RECORDING_BYTES:-80000000}" /dev/urandom | base64 >"$docs/Recordings/interview$i.wav"
  done
  mkdir -p "$HOME/Backups"
}

# --- the X session --------------------------------------------------------

start_x() {  # width height
  local fifo=$WORK/display
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp 3>"$fifo" 2>"$WORK/xvfb.log" &
  STARTED+=($!)
  local number
  read -r -t 20 number <"$fifo" || fail "Xvfb did not start (see $WORK/xvfb.log)"
  export DISPLAY=":$number"
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  STARTED+=($!)
  # openbox owns the screen once it has set its own properties on the root.
  local waited=0
  until [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]; do
    ((waited++ < 100)) || fail "openbox did not start (see $WORK/openbox.log)"
    sleep 0.1
  done
}

# The program first, then the window manager, then the X server.
cleanup_pids() {
  local i
  for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
    kill "${STARTED[i]}" 2>/dev/null || true
    wait "${STARTED[i]}" 2>/dev/null || true
  done
  STARTED=()
  unset DISPLAY
}

# --- windows and input ----------------------------------------------------

# An exact title as xdotool's pattern. Letters beyond ASCII match any few
# bytes: the title property may carry them in UTF-8 or in Latin-1.
regex() {
  printf '^%s$' "$(printf '%s' "$1" | LC_ALL=C sed 's/[][\.*^$+?(){}|]/\\&/g; s/[\x80-\xff]\+/.{1,8}/g')"
}

# The id of the shown window with this exact title, once it is there.
wait_window() {  # title [seconds]
  local id
  id=$(timeout "${2:-20}" xdotool search --sync --onlyvisible --name "$(regex "$1")" 2>/dev/null | sed -n 1p) ||
    fail "no window \"$1\" appeared within ${2:-20} seconds"
  [[ -n $id ]] || fail "no window \"$1\" appeared within ${2:-20} seconds"
  echo "$id"
}

# The id of a shown window with this title other than the one given (the
# about box bears the main window's title).
wait_other_window() {  # title, window id to pass over
  local waited=0 id
  while :; do
    for id in $(xdotool search --onlyvisible --name "$(regex "$1")" 2>/dev/null); do
      [[ $id != "$2" ]] && { echo "$id"; return; }
    done
    ((waited++ < 200)) || fail "no second window \"$1\" appeared within 20 seconds"
    sleep 0.1
  done
}

# True when a window with this title shows within the time given.
window_shows() {  # title seconds
  timeout "$2" xdotool search --sync --onlyvisible --name "$(regex "$1")" >/dev/null 2>&1
}

wait_closed() {  # window id, what it is [seconds]
  local waited=0 limit=$((${3:-20} * 10))
  while [[ $(xwininfo -id "$1" 2>/dev/null) == *IsViewable* ]]; do
    ((waited++ < limit)) || fail "$2 did not close within ${3:-20} seconds"
    sleep 0.1
  done
}

activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }
press() {  # window id, keys...
  local id=$1
  shift
  activate "$id"
  xdotool key --clearmodifiers --delay 60 "$@"
}
type_text() {  # window id, text
  activate "$1"
  xdotool type --clearmodifiers --delay 25 "$2"
}
# A click at a point of the window's inside, in the program's own pixels
# (scaled with the screen's scale factor).
point_at() {  # window id, x, y
  activate "$1"
  xdotool mousemove --window "$1" --sync "$((${2} * SCALE))" "$((${3} * SCALE))"
}
click() {  # window id, x, y [clicks]
  point_at "$1" "$2" "$3"
  xdotool click --repeat "${4:-1}" --delay 80 1
}
place() {  # window id, x, y [width height]
  if (($# == 5)); then xdotool windowsize --sync "$1" "$((${4} * SCALE))" "$((${5} * SCALE))"; fi
  xdotool windowmove --sync "$1" "$((${2} * SCALE))" "$((${3} * SCALE))" 2>/dev/null || true
}
# Inside size of a window, in the program's own pixels.
inside_width() { xdotool getwindowgeometry --shell "$1" | awk -F= -v s="$SCALE" '$1 == "WIDTH" { print int($2 / s) }'; }
inside_height() { xdotool getwindowgeometry --shell "$1" | awk -F= -v s="$SCALE" '$1 == "HEIGHT" { print int($2 / s) }'; }

# The screen area the windows cover with their frames, as scrot's X,Y,W,H.
region_of() {  # window ids...
  local x0=100000 y0=100000 x1=0 y1=0 id x y w h
  for id in "$@"; do
    read -r x y w h < <(xwininfo -frame -id "$(frame_of "$id")" |
      awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
           /^  Width/ { w = $NF } /^  Height/ { h = $NF } END { print x, y, w, h }')
    ((x < x0)) && x0=$x
    ((y < y0)) && y0=$y
    ((x + w > x1)) && x1=$((x + w))
    ((y + h > y1)) && y1=$((y + h))
  done
  echo "$x0,$y0,$((x1 - x0)),$((y1 - y0))"
}
# The pointer out of the way: no hover highlight, no tool tip.
pointer_away() { xdotool mousemove --sync "$(($(screen_width) - 1))" "$(($(screen_height) - 1))"; }

# A picture of the windows, once they have painted.
shot() {  # name, window ids...
  local name=$1
  shift
  pointer_away
  sleep "${SETTLE:-0.8}"
  local file="$OUT/$name$SUFFIX.png"
  scrot -o -a "$(region_of "$@")" "$file" || fail "scrot could not write $file"
  echo "$file"
}
screen_width() { xdotool getdisplaygeometry | cut -d' ' -f1; }
screen_height() { xdotool getdisplaygeometry | cut -d' ' -f2; }

# The window manager's frame around a program window (the window itself
# when it has none).
frame_of() {
  local id=$1 parent
  while :; do
    parent=$(xwininfo -children -id "$id" | awk '/Parent window id:/ { print $4 }')
    [[ -z $parent || $parent == "$(xwininfo -root | awk '/Window id:/ { print $4 }')" ]] && break
    id=$parent
  done
  echo "$id"
}

text_for() { if [[ $1 == en ]]; then echo "$2"; else echo "$3"; fi; }

# In the open folder picker: the path typed into its folder field (two Tabs
# from the tree, which has the focus on opening), then OK.
choose_folder() {  # picker title, folder
  local picker
  picker=$(wait_window "$1")
  press "$picker" Tab Tab ctrl+a
  type_text "$picker" "$2"
  press "$picker" Return
  wait_closed "$picker" "the folder picker"
}

# --- one set of pictures --------------------------------------------------

take_set() {  # hu | en, with "@2x" for 200%
  local lang=${1%@2x}
  SCALE=1
  SUFFIX=""
  [[ $lang == en ]] && SUFFIX="_en"
  if [[ $1 == *@2x ]]; then
    SCALE=2
    SUFFIX+="@2x"
  fi
  local section=Magyar locale=hu_HU.UTF-8
  if [[ $lang == en ]]; then section=English locale=en_GB.UTF-8; fi
  make_sample "$section"
  start_x $((1400 * SCALE)) $((900 * SCALE))

  local main_title backup_title editor_title picker_title restore_title filter_title settings_title
  main_title=$(title TFMainFrm "$lang")
  backup_title=$(title TFBackup "$lang")
  editor_title=$(title TFFilterDlgBCK "$lang")
  picker_title=$(title TFAlt_DrvSel "$lang")
  restore_title=$(title TFRestore "$lang")
  filter_title=$(title TFFilterDlgRES1 "$lang")
  settings_title=$(title TFSettings "$lang")

  # No session bus: nothing reaches the desktop the script runs in.
  env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$SCALE \
    LANG=C.UTF-8 LC_TIME=$locale "$PROGRAM" >"$WORK/pellmar.log" 2>&1 &
  STARTED+=($!)

  # The first start: the main window, once start-up has ended (the splash
  # and any window built during start-up are gone).
  local main
  main=$(wait_window "$main_title" 30)
  sleep 3
  main=$(xdotool search --onlyvisible --name "$(regex "$main_title")" | sed -n 1p)
  place "$main" 40 40
  shot main "$main"

  # The settings and the about box by their buttons, each closed by Escape.
  click "$main" 55 150
  local dialog
  dialog=$(wait_window "$settings_title")
  shot settings "$dialog"
  press "$dialog" Escape
  wait_closed "$dialog" "the settings dialog"
  click "$main" 150 150
  dialog=$(wait_other_window "$(title TFAlt_Intro "$lang")" "$main")
  shot about "$dialog"
  press "$dialog" Escape
  wait_closed "$dialog" "the about box"

  # The backup window by the main window's Backup button.
  click "$main" 55 55
  local backup
  backup=$(wait_window "$backup_title")
  place "$backup" 40 40 1100 560
  shot backup_empty "$backup"

  # A new session (Ctrl+N): the description typed in, the folders chosen
  # in the folder picker by typing their paths.
  press "$backup" ctrl+n
  local editor
  editor=$(wait_window "$editor_title")
  place "$editor" 80 80
  type_text "$editor" "$(text_for "$lang" "My documents" "Dokumentumaim")"
  # Source, then destination: each folder's "..." button two Tabs on (past
  # the read-only folder field), opened by Space.
  press "$editor" Tab Tab space
  choose_folder "$picker_title" "$HOME/Documents"
  press "$editor" Tab Tab space
  choose_folder "$picker_title" "$HOME/Backups"
  shot editor_general "$editor"

  # The filter tab, then the schedule tab: the mouse wheel over the tab
  # bar's first tab.
  local h
  h=$(inside_height "$editor")
  point_at "$editor" 30 $((h - 57))
  xdotool click 5
  shot editor_filter "$editor"
  point_at "$editor" 30 $((h - 57))
  xdotool click 5
  # The schedule row: from the hours spin box (the same place in every
  # language) back to the time, then on by Tab: 21:30, Monday to Friday,
  # and the row added by its button.
  click "$editor" 45 90
  press "$editor" shift+Tab shift+Tab
  type_text "$editor" 2130
  press "$editor" Tab Tab Tab space Down space Down space Down space Down space Tab Tab Tab space
  shot editor_schedule "$editor"
  # The keep tab, one more turn of the wheel: its policy as a new session
  # has it (every point kept).
  point_at "$editor" 30 $((h - 57))
  xdotool click 5
  shot editor_keep "$editor"
  press "$editor" alt+o
  wait_closed "$editor" "the session editor"
  [[ $("$CLI" sessions) == *"$HOME/Documents"* ]] ||
    fail "the session editor's OK did not save a session with the typed folders"

  # A run by the run shortcut (Ctrl+E) of the selected session: caught on
  # its way, then once the run history has its line.
  pointer_away
  press "$backup" ctrl+e
  # Pictures every moment until the run history has the run's line; the
  # one half way through is kept.
  local area frames=0 history="$PELLMAR_HOME/logs/history.tsv"
  area=$(region_of "$backup")
  while [[ ! -s $history ]]; do
    ((frames < 1500)) || fail "the run did not end within 5 minutes"
    scrot -o -a "$area" "$WORK/frame$frames.png" || fail "scrot could not take a picture of the run"
    frames=$((frames + 1))
    sleep 0.2
  done
  ((frames > 0)) || fail "the run ended before any picture of it"
  cp "$WORK/frame$((frames / 2)).png" "$OUT/backup_running$SUFFIX.png"
  rm -f "$WORK"/frame*.png
  echo "$OUT/backup_running$SUFFIX.png ($((frames / 2 + 1)) of $frames)"
  SETTLE=3 shot backup "$backup"

  # The restore window by the main window's Restore button.
  place "$main" 40 40
  click "$main" 150 55
  local restore
  restore=$(wait_window "$restore_title")
  place "$restore" 40 40 1100 760
  local w
  w=$(inside_width "$restore")
  # A window that opens on a point already has one to restore (Ctrl+R
  # brings the restore dialog); else the backup folder is chosen by its
  # "..." button (the top row's right end) and today's point, which the
  # calendar shows, opened by a double click on the points' first row.
  if ! { press "$restore" ctrl+r && window_shows "$filter_title" 5; }; then
    click "$restore" $((w - 23)) 19
    choose_folder "$picker_title" "$HOME/Backups"
    sleep 1
    # Today in the calendar: its month in the month list (at the right
    # of the window, below the year; the calendar goes to the month's
    # first day), then on by days with the arrow key; the points' first
    # row is below the calendar.
    local month day i keys=()
    month=$((10#$(date +%m)))
    day=$((10#$(date +%d)))
    click "$restore" $((w - 208)) 150
    keys=(Home)
    for ((i = 1; i < month; i++)); do keys+=(Down); done
    press "$restore" "${keys[@]}" Return
    keys=(Tab)
    for ((i = 1; i < day; i++)); do keys+=(Right); done
    press "$restore" "${keys[@]}"
    sleep 1
    click "$restore" $((w - 396)) 375 2
  else
    press "$(wait_window "$filter_title")" Escape
  fi
  sleep 2
  # A folder of the point chosen in its tree (Letters, the first one): its
  # files show in the grid below the tree.
  click "$restore" 68 97
  shot restore "$restore"
  press "$restore" ctrl+r
  local filter
  filter=$(wait_window "$filter_title")
  shot restore_filter "$restore" "$filter"
  press "$filter" Escape
  wait_closed "$filter" "the restore dialog"
}

for set in $SETS; do
  take_set "$set"
  cleanup_pids
done
