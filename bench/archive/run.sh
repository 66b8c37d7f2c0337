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


# On a shared machine wall times follow the load; the processor seconds
# (user + system) are printed beside them.
timed() { /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1; }

read -r zip_time zu zs < <(cd "$WORK/src" && timed zip -r -q -6 "$WORK/zip.zip" .)
zip_cpu=$(echo "$zu + $zs" | bc)
zip_size=$(stat -c %s "$WORK/zip.zip")

read -r ours_time ou os < <(timed "$BENCH" pack "$WORK/src" "$WORK/ours.prt" "$LEVEL" "$THREADS")
ours_cpu=$(echo "$ou + $os" | bc)
ours_size=$(stat -c %s "$WORK/ours.prt")

unzip -tqq "$WORK/ours.prt" >/dev/null

read -r unzip_time uu us < <(timed unzip -q "$WORK/zip.zip" -d "$WORK/out_unzip")
unzip_cpu=$(echo "$uu + $us" | bc)
read -r extract_time eu es < <(timed "$BENCH" extract "$WORK/ours.prt" "$WORK/out_ours" "$THREADS")
extract_cpu=$(echo "$eu + $es" | bc)
diff -r -q "$WORK/src" "$WORK/out_ours" >/dev/null && same=yes || same=NO

printf '\n%-22s %10s %10s %14s\n' "" "wall s" "cpu s" "bytes"
printf '%-22s %10.2f %10.2f %14d\n' "zip -r -q -6" "$zip_time" "$zip_cpu" "$zip_size"
printf '%-22s %10.2f %10.2f %14d\n' "pack (level $LEVEL)" "$ours_time" "$ours_cpu" "$ours_size"
printf '%-22s %10.2f %10.2f\n' "unzip -q" "$unzip_time" "$unzip_cpu"
printf '%-22s %10.2f %10.2f   (restored tree identical: %s)\n' "extract" "$extract_time" "$extract_cpu" "$same"
echo
echo "pack speed-up over zip (wall):   $(echo "scale=2; $zip_time / $ours_time" | bc)x   (target >= 8)"
echo "  processor seconds, zip / ours: $(echo "scale=2; $zip_cpu / $ours_cpu" | bc)x   (times the cores used when they are free)"
echo "archive size vs zip:             $(echo "scale=4; $ours_size / $zip_size" | bc)   (target <= 1.02)"
echo "extract time vs unzip (wall):    $(echo "scale=2; $extract_time / $unzip_time" | bc)   (target <= 0.6)"
echo "  processor seconds, ours/unzip: $(echo "scale=2; $extract_cpu / $unzip_cpu" | bc)"
