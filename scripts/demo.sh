#!/usr/bin/env bash
# A headless demonstration of the main job with pellmar-cli: a session over
# a small sample folder, a first backup, a change, a second backup, the
# points, and a restore of the first point. Prints each command it runs.
set -euo pipefail
BUILD_DIR=${1:-build}
CLI="$(cd "$BUILD_DIR" && pwd)/src/cli/pellmar-cli"
DEMO=$(mktemp -d /tmp/pellmar-demo-XXXXXX)
run() { echo "\$ $*"; "$@"; }

mkdir -p "$DEMO/sample/Sub" "$DEMO/sample/Docs"
echo "first version" >"$DEMO/sample/a.txt"
echo "a letter" >"$DEMO/sample/Docs/Költség.txt"
head -c 200000 /dev/urandom >"$DEMO/sample/Sub/random.bin"

export XDG_CACHE_HOME="$DEMO/cache"
H=(--home "$DEMO/home")
run "$CLI" "${H[@]}" session new --desc "Demo" --source "$DEMO/sample" --dest "$DEMO/backup" \
  --time 21:30 --weekdays mon,tue,wed,thu,fri
run "$CLI" "${H[@]}" sessions
run "$CLI" "${H[@]}" --now "2026.03.05 14:09" run 0001
echo "second version" >"$DEMO/sample/a.txt"
run "$CLI" "${H[@]}" --now "2026.03.06 09:00" run 0001
run "$CLI" "${H[@]}" --now "2026.03.06 09:00" points "$DEMO/backup"
FIRST="$DEMO/backup/2026/0001/Data/20260305_1409.prt"
if "$CLI" --help | grep -q "^  restore"; then
  run "$CLI" "${H[@]}" tree "$FIRST"
  run "$CLI" "${H[@]}" restore "$FIRST" "$DEMO/restored"
  run cat "$DEMO/restored/a.txt"
  run "$CLI" "${H[@]}" restore "$DEMO/backup/2026/0001/Data/20260306_0900.prt" "$DEMO/restored2" --file Docs/Költség.txt
  run "$CLI" "${H[@]}" --now "2026.03.06 09:00" verify "$DEMO/backup"
fi
echo "Everything is in $DEMO"
