#!/usr/bin/env bash
# Builds a chain of backup points with pellmar-cli and times restores from
# its newest point against `unzip -q` of the first (full) archive:
#   - one file that only the first archive holds (the worst case for the
#     newest-first search: every central directory of the chain is read once),
#   - the structure restore of the whole point (every file written once, in
#     parallel, from the archive that holds its newest version).
#
#   bench/restore/run.sh [MiB] [files] [runs] [changed-per-run]
#
# Defaults: 50 MiB in 2000 files, a chain of 50 archives, 20 files changed
# between runs. Needs a build folder with pellmar-cli (BUILD=<folder>,
# default build/). The work folder is removed at the end (KEEP=1 keeps it).
set -euo pipefail

MIB=${1:-50}
FILES=${2:-2000}
RUNS=${3:-50}
CHANGED=${4:-20}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
CLI=$BUILD/src/cli/pellmar-cli
WORK=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/pellmar-restore-bench.XXXXXX")}
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT

cmake --build "$BUILD" --target pellmar-cli >/dev/null
export XDG_CACHE_HOME=$WORK/cache

echo "corpus: $MIB MiB in $FILES files, chain of $RUNS archives, $CHANGED files changed per run"
python3 "$ROOT/bench/gen_corpus.py" "$WORK/src" --files "$FILES" --folders $((FILES / 20 + 1)) \
    --total-mb "$MIB" >/dev/null
rm -f "$WORK/src/.corpus"

H=(--home "$WORK/home")
N=$("$CLI" "${H[@]}" session new --desc bench --source "$WORK/src" --dest "$WORK/dst" \
    --time 10:00 --weekdays all | awk '{w=$NF} END {print w}')

# The file restored alone: one that no later run touches.
mapfile -t ALL < <(cd "$WORK/src" && find . -type f -printf '%P\n' | LC_ALL=C sort)
ONE=${ALL[0]}
for ((r = 0; r < RUNS; r++)); do
    if ((r > 0)); then
        # Change a few files (never the one restored alone).
        python3 - "$WORK/src" "$CHANGED" "$r" "$ONE" <<'PY'
import os, random, sys
root, n, run, keep = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(run)
files = sorted(os.path.relpath(os.path.join(d, f), root)
               for d, _, fs in os.walk(root) for f in fs)
files = [f for f in files if f != keep]
for f in rng.sample(files, min(n, len(files))):
    with open(os.path.join(root, f), "ab") as out:
        out.write(b"run %d\n" % run)
PY
    fi
    NOW=$(printf '2024.03.05 %02d:%02d' $((r / 60)) $((r % 60)))
    "$CLI" "${H[@]}" --now "$NOW" run "$N" >/dev/null
done

DATA=$(dirname "$(ls "$WORK"/dst/2024/*/Data/*.prt | head -1)")
FIRST=$(ls "$DATA"/*.prt | head -1)
NEWEST=$(ls "$DATA"/*.prt | tail -1)
echo "chain: $(ls "$DATA"/*.prt | wc -l) archives, first $(du -h "$FIRST" | cut -f1), newest $(du -h "$NEWEST" | cut -f1)"
sync

# Warm the page cache the same way for every tool.
cat "$DATA"/*.prt >/dev/null

timed() { /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1; }
cpu() { echo "$1 + $2" | bc; }

read -r one_t ou os < <(timed "$CLI" "${H[@]}" restore "$NEWEST" "$WORK/one" --file "$ONE")
read -r unzip_one_t uou uos < <(timed unzip -q "$FIRST" "$ONE" -d "$WORK/unzip_one")
read -r full_t fu fs < <(timed "$CLI" "${H[@]}" restore "$NEWEST" "$WORK/full")
read -r unzip_t uu us < <(timed unzip -q "$FIRST" -x dirnames.dda filenames.dda 'v*log.log' -d "$WORK/unzip")

cmp -s "$WORK/one/$ONE" "$WORK/src/$ONE" && one_ok=yes || one_ok=NO
diff -r -q "$WORK/src" "$WORK/full" >/dev/null && full_ok=yes || full_ok=NO

ratio() { echo "scale=2; $1 / ($2 + 0.005)" | bc; }
printf '\n%-44s %8s %8s\n' "" "wall s" "cpu s"
printf '%-44s %8.2f %8.2f   (same as the source: %s)\n' "restore --file (newest point, $RUNS archives)" \
    "$one_t" "$(cpu "$ou" "$os")" "$one_ok"
printf '%-44s %8.2f %8.2f\n' "unzip -q of that file from the first archive" "$unzip_one_t" "$(cpu "$uou" "$uos")"
printf '%-44s %8.2f %8.2f   (same as the source: %s)\n' "restore (structure of the newest point)" \
    "$full_t" "$(cpu "$fu" "$fs")" "$full_ok"
printf '%-44s %8.2f %8.2f\n' "unzip -q of the first archive" "$unzip_t" "$(cpu "$uu" "$us")"
echo
echo "one file:  restore / unzip = $(ratio "$one_t" "$unzip_one_t")"
echo "structure: restore / unzip = $(ratio "$full_t" "$unzip_t")   (unzip writes the first point only)"
