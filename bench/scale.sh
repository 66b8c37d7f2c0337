#!/usr/bin/env bash
# Scale check of pellmar-cli on a tmpfs: trees of many small files backed up
# (first run, then a run with no change), verified, and restored when the
# restore command exists (the point's structure, then in full), with wall
# time and peak memory from /usr/bin/time -v, so growth with the file count
# can be read off; then a folder with 10,000 sub-folders and a path 60
# levels deep, whose parts beyond what a catalogue key can hold must be
# named in the run log, never cut silently.
#
#   bench/scale.sh [--files 100000,1000000] [--work DIR] [--no-wide-deep] [--keep]
#
# Defaults: 100,000 and 1,000,000 files (about 100 bytes each, 1,000 to a
# folder) below /dev/shm/pellmar-scale. A million files take about 4 GB of
# memory on the tmpfs, and as much again for the restored copy; each size is
# removed before the next one is made.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES=100000,1000000
WORK=/dev/shm/pellmar-scale
WIDE_DEEP=1
KEEP=0
while (($#)); do
  case "$1" in
    --files) SIZES=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --no-wide-deep) WIDE_DEEP=0; shift ;;
    --keep) KEEP=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
BUILD=${PELLMAR_BUILD_DIR:-build}
CLI="$PWD/$BUILD/src/cli/pellmar-cli"
[[ -x "$CLI" ]] || { echo "build first: cmake --build $BUILD" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 2; }
if [[ $(stat -f -c %T "$(dirname "$WORK")") != tmpfs ]]; then
  echo "note: $(dirname "$WORK") is not a tmpfs; figures include the disk" >&2
fi
HAVE_RESTORE=0
"$CLI" --help | grep -q '^  restore ' && HAVE_RESTORE=1
mkdir -p "$WORK"

# Makes N files of 60..140 bytes, 1,000 to a folder; seeded, so the same N
# gives the same bytes.
generate() {  # folder count
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(n)
flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
for i in range(n):
    if i % 1000 == 0:
        folder = os.path.join(root, "d%04d" % (i // 1000))
        os.makedirs(folder, exist_ok=True)
    fd = os.open(os.path.join(folder, "f%07d.txt" % i), flags, 0o644)
    os.write(fd, (b"file %d " % i) * rng.randint(6, 14))
    os.close(fd)
EOF
}

# measure NAME command...: runs under /usr/bin/time -v; sets WALL and CPU
# (user + system) in seconds and RSS (peak, MB). CPU time is the figure to
# compare on a shared machine.
measure() {
  local name=$1; shift
  local out="$WORK/$name"
  if ! /usr/bin/time -v -o "$out.time" "$@" >"$out.log" 2>&1; then
    echo "$name failed:" >&2; tail -5 "$out.log" >&2; return 1
  fi
  WALL=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
           for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s}' "$out.time")
  CPU=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$out.time")
  RSS=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$out.time")
}

printf "%-9s %-16s %8s %8s %8s %13s\n" files step "wall s" "cpu s" "peak MB" "cpu us/file"
for N in ${SIZES//,/ }; do
  SRC="$WORK/src-$N" HOMEDIR="$WORK/home-$N" DEST="$WORK/dest-$N" TARGET="$WORK/restored-$N"
  rm -rf "$SRC" "$HOMEDIR" "$DEST" "$TARGET" "$WORK/cache-$N"
  GEN_START=$(date +%s.%N)
  generate "$SRC" "$N"
  GEN_S=$(printf "%.1f" "$(echo "$(date +%s.%N) - $GEN_START" | bc)")
  export XDG_CACHE_HOME="$WORK/cache-$N"
  "$CLI" --home "$HOMEDIR" session new --desc "scale $N" --source "$SRC" --dest "$DEST" \
    --time 00:00 --weekdays all >/dev/null
  row() { printf "%-9s %-16s %8s %8s %8s %13.1f\n" "$N" "$1" "$WALL" "$CPU" "$RSS" "$(echo "$CPU * 1000000 / $N" | bc -l)"; }
  measure "first-$N" "$CLI" --home "$HOMEDIR" --now "2026.01.01 10:00" run 0001; row "first run"
  measure "nochange-$N" "$CLI" --home "$HOMEDIR" --now "2026.01.01 10:01" run 0001; row "no-change run"
  # Every member's CRC and both points' catalogues against their chain.
  measure "verify-$N" "$CLI" --home "$HOMEDIR" verify "$DEST"; row "verify"
  ARCHIVE="$DEST/2026/0001/Data/20260101_1000.prt"
  if ((HAVE_RESTORE)); then
    measure "restore-$N" "$CLI" --home "$HOMEDIR" restore "$DEST/2026/0001/Data/20260101_1001.prt" "$TARGET"
    row "restore"
    GOT=$(find "$TARGET" -type f | wc -l)
    [[ $GOT -eq $N ]] || { echo "restore gave $GOT files of $N" >&2; exit 1; }
    diff -r -q "$SRC" "$TARGET" >/dev/null || { echo "restored tree differs from the source" >&2; exit 1; }
    rm -rf "$TARGET"
    # The full restore: every file any archive of the chain holds.
    measure "restore-all-$N" "$CLI" --home "$HOMEDIR" restore --all \
      "$DEST/2026/0001/Data/20260101_1001.prt" "$TARGET"
    row "full restore"
    diff -r -q "$SRC" "$TARGET" >/dev/null || { echo "fully restored tree differs from the source" >&2; exit 1; }
  fi
  echo "          (generated in $GEN_S s; archive $(du -m "$ARCHIVE" | cut -f1) MB;" \
       "base catalogue $(du -ck "$DEST"/2026/0001/*.dda | tail -1 | cut -f1) KB)"
  ((KEEP)) || rm -rf "$SRC" "$HOMEDIR" "$DEST" "$TARGET" "$WORK/cache-$N"
done

if ((WIDE_DEEP)); then
  # One folder with 10,000 sub-folders and a path 60 folders deep: what the
  # catalogue keys cannot hold must be named in the run log.
  echo
  echo "wide and deep:"
  rm -rf "$WORK/wide-deep"
  /usr/bin/time -f "  %e s wall, %M KB peak (the whole check)" \
    python3 tests/reliability/wide_deep_test.py --cli "$CLI" --work "$WORK/wide-deep" \
    $( ((KEEP)) && echo --keep)
fi
