#!/usr/bin/env bash
# Packs a generated tree with the archive component and with `zip -r -q -6`,
# then extracts both archives (ours with the component, zip's with
# `unzip -q`), and prints times, sizes and ratios side by side.
#
#   bench/archive/run.sh [MiB] [files] [level] [threads]
#
# Defaults: 200 MiB in 10000 files (a couple of minutes at most); the
# integration corpus is 2048 MiB in 100000 files. Half of the files are
# text-like, half incompressible. Needs a build folder with the target
# archive_bench (BUILD=<folder>, default build/).
set -euo pipefail

MIB=${1:-200}
FILES=${2:-10000}
LEVEL=${3:-4}
THREADS=${4:-0}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
BENCH=$BUILD/tests/engine/bench_archive/archive_bench
WORK=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/pellmar-bench.XXXXXX")}
trap 'rm -rf "$WORK"' EXIT

cmake --build "$BUILD" --target archive_bench >/dev/null

echo "corpus: $MIB MiB in $FILES files, level $LEVEL, work folder $WORK"
"$BENCH" gen "$WORK/src" "$MIB" "$FILES" >/dev/null
sync

# Warm the page cache the same way for both: each packer reads the tree once
# before it is timed.
cat $(find "$WORK/src" -type f) >/dev/null 2>&1 || true

now() { date +%s.%N; }

t0=$(now)
( cd "$WORK/src" && zip -r -q -6 "$WORK/zip.zip" . )
t1=$(now)
zip_time=$(echo "$t1 - $t0" | bc)
zip_size=$(stat -c %s "$WORK/zip.zip")

ours_line=$(/usr/bin/time -f "cpu=%U+%S" "$BENCH" pack "$WORK/src" "$WORK/ours.prt" "$LEVEL" "$THREADS" 2>&1 | tr '\n' ' ')
ours_time=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$ours_line")
ours_size=$(stat -c %s "$WORK/ours.prt")

unzip -tqq "$WORK/ours.prt" >/dev/null

t0=$(now)
unzip -q "$WORK/zip.zip" -d "$WORK/out_unzip"
t1=$(now)
unzip_time=$(echo "$t1 - $t0" | bc)
extract_line=$("$BENCH" extract "$WORK/ours.prt" "$WORK/out_ours" "$THREADS")
extract_time=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$extract_line")
diff -r -q "$WORK/src" "$WORK/out_ours" >/dev/null && same=yes || same=NO

printf '\n%-28s %10s %14s\n' "" "seconds" "bytes"
printf '%-28s %10.2f %14d\n' "zip -r -q -6" "$zip_time" "$zip_size"
printf '%-28s %10.2f %14d   (%s)\n' "pack (level $LEVEL)" "$ours_time" "$ours_size" "$ours_line"
printf '%-28s %10.2f\n' "unzip -q" "$unzip_time"
printf '%-28s %10.2f   (restored tree identical: %s)\n' "extract" "$extract_time" "$same"
echo
echo "pack speed-up over zip:      $(echo "scale=2; $zip_time / $ours_time" | bc)x   (target >= 8)"
echo "archive size vs zip:         $(echo "scale=4; $ours_size / $zip_size" | bc)   (target <= 1.02)"
echo "extract time vs unzip:       $(echo "scale=2; $extract_time / $unzip_time" | bc)   (target <= 0.6)"
