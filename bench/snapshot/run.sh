#!/usr/bin/env bash
# Snapshot (walk + CRC-32 of every file + catalogue tables) against reading
# every file once with cat, side by side on the same corpus, warm caches.
#   bench/snapshot/run.sh [FILES] [FOLDERS] [TOTAL_MB]     (default 100000 5000 2000)
set -euo pipefail
cd "$(dirname "$0")/../.."
FILES=${1:-100000} FOLDERS=${2:-5000} TOTAL_MB=${3:-2000}
BENCH="${PELLMAR_BUILD_DIR:-build}/bench/snapshot_bench"
[[ -x "$BENCH" ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
WORK=${WORK:-/tmp/pellmar-bench}
CORPUS="$WORK/corpus-$FILES-$FOLDERS-$TOTAL_MB"
mkdir -p "$WORK"
python3 bench/gen_corpus.py "$CORPUS" --files "$FILES" --folders "$FOLDERS" --total-mb "$TOTAL_MB"
TABLES=$(mktemp -d)
trap 'rm -rf "$TABLES"' EXIT
cat_all() { (cd "$CORPUS" && find . -type f -print0 | xargs -0 cat >/dev/null); }
cat_all  # warm the cache
best_cat=999999 best_snap=999999
for round in 1 2 3; do
  s=$(date +%s.%N); cat_all; e=$(date +%s.%N)
  c=$(python3 -c "print($e - $s)")
  s=$(date +%s.%N); "$BENCH" "$CORPUS" "$TABLES" >/dev/null; e=$(date +%s.%N)
  p=$(python3 -c "print($e - $s)")
  echo "round $round: cat of every file $(printf %.2f "$c") s, snapshot $(printf %.2f "$p") s"
  best_cat=$(python3 -c "print(min($best_cat, $c))"); best_snap=$(python3 -c "print(min($best_snap, $p))")
done
echo "snapshot / cat (best of 3): $(python3 -c "print(f'{$best_snap / $best_cat:.2f}')")"
