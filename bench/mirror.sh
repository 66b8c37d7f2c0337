#!/usr/bin/env bash
# Times the mirror against rclone itself on the same files and the same
# remote, in the same call of this script:
#   1. pellmar-cli makes the bench corpus's first run and ten later runs
#      (100 files changed before each), with no mirror set;
#   2. `pellmar-cli mirror 1` sends all eleven archives and the catalogue
#      pair to a local `rclone serve sftp`, against `rclone copy` of the
#      same backup folder to a second folder of the same server;
#   3. `pellmar-cli mirror verify 1` against `rclone check` of the same
#      files.
# Targets: each at most 1.1x rclone's time.
#
#   bench/mirror.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
while (($#)); do
  corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; }
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
CLI="$PWD/$BUILD/src/cli/pellmar-cli"
[[ -x "$CLI" ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
command -v rclone >/dev/null || { echo "rclone is needed: bash scripts/install-deps.sh" >&2; exit 2; }

prepare_corpus
OUT="$WORK/mirror"
rm -rf "$OUT"; mkdir -p "$OUT/served"
SERVER_PID=
cleanup() {
  if [[ -n "$SERVER_PID" ]]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  SERVER_PID=
}
trap cleanup EXIT

# rclone reads only this script's settings, never the user's.
: >"$OUT/rclone.conf"
export RCLONE_CONFIG="$OUT/rclone.conf" RCLONE_CACHE_DIR="$OUT/rclone-cache"
# (Re)starts the server. rclone's server remembers the hashes it computed
# while it runs; a fresh one makes both checks read the mirror's files, as
# a server of another make would.
start_server() {
  cleanup
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  rclone serve sftp "$OUT/served" --addr "127.0.0.1:$PORT" --user bench --pass bench \
    --log-file "$OUT/serve.log" &
  SERVER_PID=$!
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$PORT),1)" 2>/dev/null && break
    sleep 0.1
  done
  export RCLONE_CONFIG_BENCH_PORT=$PORT
}
export RCLONE_CONFIG_BENCH_TYPE=sftp RCLONE_CONFIG_BENCH_HOST=127.0.0.1 \
  RCLONE_CONFIG_BENCH_USER=bench RCLONE_CONFIG_BENCH_PASS=$(rclone obscure bench)
start_server

HOME_DIR="$OUT/home"
export XDG_CACHE_HOME="$OUT/cache"
"$CLI" --home "$HOME_DIR" session new --desc bench --source "$CORPUS" --dest "$OUT/dest" \
  --time 00:00 --weekdays all >/dev/null
echo "corpus: $FILES files, $FOLDERS folders, $(du -sm "$CORPUS" | cut -f1) MB"
echo "making the first run and ten later runs..."
"$CLI" --home "$HOME_DIR" --now "2026.01.01 10:00" run 0001 >/dev/null
MARKER=$(cat "$CORPUS/.corpus")
rm -f "$CORPUS/.corpus"
for i in $(seq 1 10); do
  # 100 files changed (a line added), undone after the runs.
  python3 - "$CORPUS" "$OUT/changed.txt" "$i" <<'PY'
import os, sys, random
root, record, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
with open(record, "a") as r:
    for p in random.Random(seed).sample(files, min(100, len(files))):
        r.write("%d %s\n" % (os.path.getsize(p), p))
        with open(p, "ab") as f:
            f.write(b"changed %d\n" % seed)
PY
  "$CLI" --home "$HOME_DIR" --now "2026.01.01 $(printf '%02d' $((10 + i))):00" run 0001 >/dev/null
done
# Undone in reverse order, so each file gets its first size back.
tac "$OUT/changed.txt" | python3 -c '
import os, sys
for line in sys.stdin:
    size, path = line.rstrip("\n").split(" ", 1)
    os.truncate(path, int(size))'
printf "%s\n" "$MARKER" >"$CORPUS/.corpus"
echo "archives: $(ls "$OUT"/dest/2026/0001/Data | wc -l), $(du -sm "$OUT/dest" | cut -f1) MB"
sync

declare -A WALL
measure() {  # name, command...
  local name=$1; shift
  /usr/bin/time -f "%e" -o "$OUT/$name.time" "$@" >"$OUT/$name.log" 2>&1 || {
    echo "$name failed:"; tail -5 "$OUT/$name.log"; return 1; }
  WALL[$name]=$(cat "$OUT/$name.time")
  printf "%-20s %8.2f s\n" "$name" "${WALL[$name]}"
}
# The same files rclone copies: the archives and the catalogue pair.
cat >"$OUT/files.txt" <<LIST
$(cd "$OUT/dest" && find 2026/0001 -path '*/Temp' -prune -o -type f \( -name '*.prt' -o -name '*.dda' \) -print)
LIST

# Three rounds, each tool alternating with its peer, each round to fresh
# folders of the server; the medians are reported.
ROUNDS=${ROUNDS:-3}
declare -A TIMES
for r in $(seq "$ROUNDS"); do
  "$CLI" --home "$HOME_DIR" session edit 1 --mirror "bench:pellmar-$r" >/dev/null
  measure rclone_copy rclone copy --files-from "$OUT/files.txt" "$OUT/dest" "bench:plain-$r"
  TIMES[rclone_copy]+="${WALL[rclone_copy]} "
  measure pellmar_mirror "$CLI" --home "$HOME_DIR" mirror 1
  TIMES[pellmar_mirror]+="${WALL[pellmar_mirror]} "
  start_server
  measure rclone_check rclone check --one-way --files-from "$OUT/files.txt" "$OUT/dest" \
    "bench:plain-$r"
  TIMES[rclone_check]+="${WALL[rclone_check]} "
  start_server
  measure pellmar_verify "$CLI" --home "$HOME_DIR" mirror verify 1
  TIMES[pellmar_verify]+="${WALL[pellmar_verify]} "
  # Again: the local archives' hashes are remembered by then (and this
  # server still holds the mirror's).
  measure pellmar_verify_again "$CLI" --home "$HOME_DIR" mirror verify 1
  TIMES[pellmar_verify_again]+="${WALL[pellmar_verify_again]} "
done

median() { python3 -c "import statistics,sys; print(statistics.median(map(float, sys.argv[1:])))" $1; }
for k in rclone_copy pellmar_mirror rclone_check pellmar_verify pellmar_verify_again; do
  WALL[$k]=$(median "${TIMES[$k]}")
done
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
echo
echo "medians of $ROUNDS rounds:"
for k in rclone_copy pellmar_mirror rclone_check pellmar_verify pellmar_verify_again; do
  printf "  %-20s %8.2f s\n" "$k" "${WALL[$k]}"
done
echo "mirror vs rclone copy:   $(ratio "${WALL[pellmar_mirror]}" "${WALL[rclone_copy]}")x (target <= 1.1)"
echo "verify vs rclone check:  $(ratio "${WALL[pellmar_verify]}" "${WALL[rclone_check]}")x (target <= 1.1)"
echo "second verify vs check:  $(ratio "${WALL[pellmar_verify_again]}" "${WALL[rclone_check]}")x"
