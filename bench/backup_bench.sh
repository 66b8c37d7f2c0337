#!/usr/bin/env bash
# Times a backup side by side with common tools on one seeded corpus:
#   reading every file once, zip -r -q -6, restic (first and no-change
#   backup, when installable), and pellmar-cli run (first run, no-change run,
#   run after changing 100 files), with peak memory and archive sizes.
#
#   bench/backup_bench.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
#
# Defaults: 100,000 files in 5,000 folders, about 2 GB. The corpus is kept
# between calls (same arguments, same bytes). Caches are warm: each tool
# runs after the reading pass.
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
if ! command -v restic >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q restic >/dev/null 2>&1 || true
fi

prepare_corpus
OUT="$WORK/out"
rm -rf "$OUT"; mkdir -p "$OUT"

declare -A WALL MEM
measure() {  # name, command...
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$OUT/$name.time" "$@" >"$OUT/$name.log" 2>&1 || {
    echo "$name failed:"; tail -5 "$OUT/$name.log"; return 1; }
  read -r WALL[$name] MEM[$name] <"$OUT/$name.time"
  printf "%-22s %8.2f s %8d MB\n" "$name" "${WALL[$name]}" "$((MEM[$name] / 1024))"
}

echo "corpus: $FILES files, $FOLDERS folders, $(du -sm "$CORPUS" | cut -f1) MB"
measure read_all sh -c "cd '$CORPUS' && find . -type f -print0 | xargs -0 cat >/dev/null"
measure zip_6 sh -c "cd '$CORPUS' && zip -r -q -6 '$OUT/corpus.zip' ."
if command -v restic >/dev/null; then
  export RESTIC_PASSWORD=bench
  restic init -q -r "$OUT/restic" >/dev/null
  measure restic_first restic -q -r "$OUT/restic" backup "$CORPUS"
  measure restic_nochange restic -q -r "$OUT/restic" backup "$CORPUS"
fi

HOME_DIR="$OUT/home"
export XDG_CACHE_HOME="$OUT/cache"
"$CLI" --home "$HOME_DIR" session new --desc bench --source "$CORPUS" --dest "$OUT/dest" \
  --time 00:00 --weekdays all >/dev/null
measure pellmar_first "$CLI" --home "$HOME_DIR" --now "2026.01.01 10:00" run 0001
measure pellmar_nochange "$CLI" --home "$HOME_DIR" --now "2026.01.01 10:01" run 0001
# Change 100 files (append a line), then run again. The marker is away while
# the corpus differs from what it names; the change is undone afterwards.
MARKER=$(cat "$CORPUS/.corpus")
rm -f "$CORPUS/.corpus"
python3 - "$CORPUS" "$OUT/changed.txt" <<'PY'
import os, sys, random
root, record = sys.argv[1], sys.argv[2]
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
with open(record, "w") as r:
    for p in random.Random(7).sample(files, min(100, len(files))):
        r.write("%d %s\n" % (os.path.getsize(p), p))
        with open(p, "ab") as f:
            f.write(b"changed\n")
PY
measure pellmar_changed "$CLI" --home "$HOME_DIR" --now "2026.01.01 10:02" run 0001
python3 - "$OUT/changed.txt" <<'PY'
import os, sys
for line in open(sys.argv[1]):
    size, path = line.rstrip("\n").split(" ", 1)
    os.truncate(path, int(size))
PY
printf "%s\n" "$MARKER" >"$CORPUS/.corpus"

zip_size=$(stat -c %s "$OUT/corpus.zip")
first_archive=$(ls "$OUT"/dest/2026/0001/Data/20260101_1000.prt)
pm_size=$(stat -c %s "$first_archive")
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
echo
echo "first run vs zip -6:        $(ratio "${WALL[zip_6]}" "${WALL[pellmar_first]}")x faster, archive $(python3 -c "print(f'{($pm_size / $zip_size - 1) * 100:+.1f}')")% size"
if [[ -n "${WALL[restic_first]:-}" ]]; then
  echo "first run vs restic first:  $(ratio "${WALL[pellmar_first]}" "${WALL[restic_first]}") of its time"
  echo "no-change vs restic:        $(ratio "${WALL[pellmar_nochange]}" "${WALL[restic_nochange]}") of its time"
fi
echo "first run vs reading once:  $(ratio "${WALL[pellmar_first]}" "${WALL[read_all]}")x"
echo "peak memory (first run):    $((MEM[pellmar_first] / 1024)) MB"
