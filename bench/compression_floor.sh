#!/usr/bin/env bash
# What compression alone costs a first run of the backup benchmark's corpus:
# every file deflated as the packer judges it, with libdeflate at several
# levels and with zlib at level 6 (what zip -6 does), beside the wall time
# of `zip -r -q -6` of the same tree measured in the same call. The files
# are shared by as many threads as there are cores, compressing at the same
# time, so a level's processor time is what it costs while every core works
# (cores share caches and memory; on a virtual machine they may share more).
# Dividing it by the cores gives the fastest a first run at that level can
# be, whatever the rest of the run does.
#
#   bench/compression_floor.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
#                              [--threads N] [LEVEL ...]
#
# Defaults: the corpus of bench/backup_bench.sh, levels 1 4 5 6 7, one
# thread per core (--threads 1: the cost on one core with the others idle).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
LEVELS=()
THREADS=""
while (($#)); do
  if [[ "$1" == [0-9]* ]]; then LEVELS+=("$1"); shift; continue; fi
  if [[ "$1" == --threads ]]; then THREADS=$2; shift 2; continue; fi
  corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; }
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
cmake --build "$BUILD" --target archive_bench >/dev/null
BENCH="$PWD/$BUILD/tests/engine/bench_archive/archive_bench"

prepare_corpus
OUT="$WORK/floor"
rm -rf "$OUT"; mkdir -p "$OUT"
CORES=$(nproc)
THREADS=${THREADS:-$CORES}

echo "corpus: $FILES files, $FOLDERS folders, $(du -sm "$CORPUS" | cut -f1) MB; $CORES cores, $THREADS compressing at once"
(cd "$CORPUS" && find . -type f -print0 | xargs -0 cat >/dev/null)
/usr/bin/time -f "%e" -o "$OUT/zip.time" sh -c "cd '$CORPUS' && zip -r -q -6 '$OUT/corpus.zip' ."
ZIP_WALL=$(cat "$OUT/zip.time")
rm -f "$OUT/corpus.zip"
"$BENCH" levels "$CORPUS" --threads "$THREADS" "${LEVELS[@]}" | tee "$OUT/levels.txt"
python3 - "$OUT/levels.txt" "$ZIP_WALL" "$CORES" <<'PY'
import re, sys
rows = [dict(re.findall(r"(\w+)=(\S+)", l)) for l in open(sys.argv[1]) if l.startswith("compressor=")]
zip_wall, cores = float(sys.argv[2]), int(sys.argv[3])
print()
print(f"zip -r -q -6: {zip_wall:.2f} s wall; 8x faster would be {zip_wall / 8:.2f} s")
print(f"{'compressor':<14} {'data vs zlib-6':>15} {'cpu s':>8} {'floor on ' + str(cores) + ' cores':>18}")
for r in rows:
    cpu = float(r["cpu"])
    print(f"{r['compressor']:<14} {r['vs_zlib6']:>15} {cpu:>8.2f} {cpu / cores:>16.2f} s")
PY
