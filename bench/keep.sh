#!/usr/bin/env bash
# Keeping: a 30-point history of the bench corpus, then all but the newest 5
# points dropped, by pellmar-cli forget and, on the same history with the
# same rule, by restic (forget --prune) and borg (prune, then compact).
#
#   bench/keep.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
#                 [--points N] [--keep N] [--changed N]
#
# Defaults: the corpus of bench/corpus.sh (100,000 files, 2000 MB) in its
# own work folder (the corpus is changed and put back here, so another
# benchmark's copy is never touched), 30 points, the newest 5 kept, 1,000
# files changed (a line appended) before each point but the first, each
# point a day after the one before. Reported for each tool: the time of the
# drop (wall and CPU), its peak memory, and the space freed; for pellmar
# also the bytes it moved into kept archives and the time `cp` takes to
# copy and fsync the archives the forget wrote (the same bytes: its
# target is at most 1.5 times that), the archives' page cache emptied
# before each of the two so both read from the disk. Then `pellmar-cli
# verify` of what is left and a restore of the oldest kept point.
#
# BENCH_LOCK, when set, names a lock file that each measured drop and the
# copy hold (flock) while they run, taken before their timing starts: on a
# shared machine they then meet no other heavy job that takes the same lock.
# The history before them runs without it.
#
# restic and borg (Debian packages `restic` and `borgbackup`) are installed
# with apt-get when missing and this runs as root; otherwise left out.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
source bench/measure.sh
WORK=/tmp/pellmar-bench-keep
POINTS=30 KEEP=5 CHANGED=1000
while (($#)); do
  case "$1" in
    --points) POINTS=$2 ;;
    --keep) KEEP=$2 ;;
    --changed) CHANGED=$2 ;;
    *) corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; } ;;
  esac
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
CLI=${PELLMAR_CLI:-$PWD/$BUILD/src/cli/pellmar-cli}
[[ -x "$CLI" ]] || { echo "build first: cmake --build $BUILD --target pellmar-cli" >&2; exit 2; }
# A copy, so a rebuild meanwhile does not change the program midway.
mkdir -p "$WORK"
cp "$CLI" "$WORK/pellmar-cli"
CLI=$WORK/pellmar-cli

TOOLS=(pellmar)
for peer in restic borg; do
  package=$peer
  [[ $peer == borg ]] && package=borgbackup
  if ! command -v "$peer" >/dev/null && ((EUID == 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null 2>&1 || true
  fi
  if command -v "$peer" >/dev/null; then TOOLS+=("$peer"); else echo "$peer is not installed: left out"; fi
done

prepare_corpus
OUT="$WORK/keep"
rm -rf "$OUT"; mkdir -p "$OUT"
export RESTIC_PASSWORD=bench RESTIC_CACHE_DIR="$OUT/restic/cache"
export BORG_BASE_DIR="$OUT/borg/base" BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes

# The files each point after the first changes (seeded).
python3 - "$CORPUS" "$OUT" "$POINTS" "$CHANGED" <<'PY'
import os, random, sys
root, out, points, changed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
files = sorted(os.path.relpath(os.path.join(d, f), root)
               for d, _, fs in os.walk(root) for f in fs if f != ".corpus")
rng = random.Random(33)
for step in range(2, points + 1):
    with open(os.path.join(out, "change%d.txt" % step), "w") as f:
        f.write("".join(p + "\n" for p in rng.sample(files, min(changed, len(files)))))
PY

source bench/corpus_changes.sh

# Empties the page cache of the files given (and of the files below the
# folders given), so the next step reads them from the disk; only clean
# pages go, and only these files' (nothing of anyone else's work).
uncache() {
  python3 - "$@" <<'PY'
import os, sys
for top in sys.argv[1:]:
    paths = [top] if os.path.isfile(top) else [os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs]
    for p in paths:
        try:
            fd = os.open(p, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
PY
}

day() {  # point number 1.. -> "YYYY.MM.DD"
  python3 -c "import datetime,sys; print((datetime.date(2026, 1, 1) + datetime.timedelta(days=int(sys.argv[1]) - 1)).strftime('%Y.%m.%d'))" "$1"
}

declare -A WALL MEM CPU
# measure, with BENCH_LOCK held when it is set.
measure_alone() {
  if [[ -z ${BENCH_LOCK:-} ]]; then
    measure "$@"
    return
  fi
  local fd rc=0
  exec {fd}>>"$BENCH_LOCK"
  flock "$fd"
  measure "$@" || rc=$?
  exec {fd}>&-
  return $rc
}
setup_tool() {  # tool
  local t=$1 dir="$OUT/$1"
  mkdir -p "$dir"
  case $t in
    pellmar)
      "$CLI" --home "$dir/home" session new --desc keep --source "$CORPUS" --dest "$dir/dest" \
        --time 00:00 --weekdays all >/dev/null ;;
    restic) restic init -q -r "$dir/repo" >/dev/null ;;
    borg) borg init -e none "$dir/repo" ;;
  esac
}
backup() {  # tool, point
  local t=$1 n=$2 dir="$OUT/$1"
  case $t in
    pellmar)
      XDG_CACHE_HOME="$dir/cache" measure "$t.run$n" "$CLI" --home "$dir/home" \
        --now "$(day "$n") 10:00" run 0001 ;;
    restic) measure "$t.run$n" restic -q -r "$dir/repo" backup "$CORPUS" --time "$(day "$n" | tr . -) 10:00:00" ;;
    borg) measure "$t.run$n" borg create --timestamp "$(day "$n" | tr . -)T10:00:00" "$dir/repo::p$n" "$CORPUS" ;;
  esac
}
repo_bytes() {  # tool
  du -sb "$OUT/$1/$([[ $1 == pellmar ]] && echo dest || echo repo)" | cut -f1
}

echo "corpus: $FILES files, $FOLDERS folders, $(du -sm "$CORPUS" | cut -f1) MB; $(nproc) cores;" \
  "$POINTS points, $CHANGED files changed before each, the newest $KEEP kept; tools: ${TOOLS[*]}"
for t in "${TOOLS[@]}"; do setup_tool "$t"; done
for n in $(seq 1 "$POINTS"); do
  ((n > 1)) && change_files "$n"
  for t in "${TOOLS[@]}"; do backup "$t" "$n"; done
  printf "point %d of %d\r" "$n" "$POINTS"
done
echo

declare -A BEFORE AFTER
for t in "${TOOLS[@]}"; do BEFORE[$t]=$(repo_bytes "$t"); done

# pellmar: which archives the forget writes is known afterwards (their
# inodes change); their bytes before, to tell what was moved in.
DATA="$OUT/pellmar/dest/2026/0001/Data"
(cd "$DATA" && stat -c '%n %i %s' *.prt) >"$OUT/pellmar.before"
"$CLI" --home "$OUT/pellmar/home" session edit 1 --keep-last "$KEEP" >/dev/null
uncache "$OUT/pellmar/dest"
measure_alone pellmar.drop "$CLI" --home "$OUT/pellmar/home" forget 1
(cd "$DATA" && stat -c '%n %i %s' *.prt) >"$OUT/pellmar.after"
mapfile -t REWRITTEN < <(awk 'NR == FNR { ino[$1] = $2; next } ($1 in ino) && ino[$1] != $2 { print $1 }' \
  "$OUT/pellmar.before" "$OUT/pellmar.after")
MOVED=$(awk 'NR == FNR { size[$1] = $3; next } ($1 in size) { d = $3 - size[$1]; if (d > 0) s += d } END { print s + 0 }' \
  "$OUT/pellmar.before" "$OUT/pellmar.after")
WRITTEN=0
for a in "${REWRITTEN[@]}"; do WRITTEN=$((WRITTEN + $(stat -c %s "$DATA/$a"))); done
# The baseline: the same bytes copied by cp and made durable, from the disk.
mkdir -p "$OUT/cp"
uncache "${REWRITTEN[@]/#/$DATA/}"
measure_alone pellmar.cp bash -c 'cp "$@" "'"$OUT/cp"'/" && cd "'"$OUT/cp"'" && sync *.prt' cp "${REWRITTEN[@]/#/$DATA/}"
rm -rf "$OUT/cp"
AFTER[pellmar]=$(repo_bytes pellmar)
XDG_CACHE_HOME="$OUT/pellmar/cache" measure pellmar.verify "$CLI" --home "$OUT/pellmar/home" verify "$OUT/pellmar/dest"
OLDEST=$(cd "$DATA" && ls *.prt | head -1)
XDG_CACHE_HOME="$OUT/pellmar/cache" measure pellmar.restore "$CLI" --home "$OUT/pellmar/home" restore \
  "$DATA/$OLDEST" "$OUT/pellmar/restored"
rm -rf "$OUT/pellmar/restored"

if [[ " ${TOOLS[*]} " == *" restic "* ]]; then
  uncache "$OUT/restic/repo"
  measure_alone restic.drop restic -q -r "$OUT/restic/repo" forget --keep-last "$KEEP" --prune
  AFTER[restic]=$(repo_bytes restic)
fi
if [[ " ${TOOLS[*]} " == *" borg "* ]]; then
  uncache "$OUT/borg/repo"
  measure_alone borg.prune borg prune --keep-last "$KEEP" "$OUT/borg/repo"
  measure_alone borg.compact borg compact "$OUT/borg/repo"
  WALL[borg.drop]=$(awk -v a="${WALL[borg.prune]}" -v b="${WALL[borg.compact]}" 'BEGIN { print a + b }')
  CPU[borg.drop]=$(awk -v a="${CPU[borg.prune]}" -v b="${CPU[borg.compact]}" 'BEGIN { print a + b }')
  MEM[borg.drop]=$((MEM[borg.prune] > MEM[borg.compact] ? MEM[borg.prune] : MEM[borg.compact]))
  AFTER[borg]=$(repo_bytes borg)
fi

python3 - "${TOOLS[*]}" "$MOVED" "$WRITTEN" "${#REWRITTEN[@]}" <<PY
import sys
tools = sys.argv[1].split()
moved, written, rewritten = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
wall = {$(for k in "${!WALL[@]}"; do printf '"%s": %s, ' "$k" "${WALL[$k]}"; done)}
cpu = {$(for k in "${!CPU[@]}"; do printf '"%s": %s, ' "$k" "${CPU[$k]}"; done)}
mem = {$(for k in "${!MEM[@]}"; do printf '"%s": %s, ' "$k" "${MEM[$k]}"; done)}
before = {$(for k in "${!BEFORE[@]}"; do printf '"%s": %s, ' "$k" "${BEFORE[$k]}"; done)}
after = {$(for k in "${!AFTER[@]}"; do printf '"%s": %s, ' "$k" "${AFTER[$k]}"; done)}
mb = lambda b: b / 2**20
runs = [k for k in wall if k.startswith("pellmar.run")]
print()
print("%-44s %s" % ("", "".join(t.rjust(14) for t in tools)))
print("%-44s %s" % ("repository before, MB", "".join(("%.0f" % mb(before[t])).rjust(14) for t in tools)))
print("%-44s %s" % ("repository after, MB", "".join(("%.0f" % mb(after[t])).rjust(14) for t in tools)))
print("%-44s %s" % ("space freed, MB", "".join(("%.0f" % mb(before[t] - after[t])).rjust(14) for t in tools)))
print("%-44s %s" % ("drop: wall s", "".join(("%.2f" % wall[t + ".drop"]).rjust(14) for t in tools)))
print("%-44s %s" % ("drop: CPU s", "".join(("%.2f" % cpu[t + ".drop"]).rjust(14) for t in tools)))
print("%-44s %s" % ("drop: peak MB", "".join(("%d" % (mem[t + ".drop"] // 1024)).rjust(14) for t in tools)))
print()
print("pellmar forget: %d archives rewritten, %.0f MB written (%.0f MB of it moved in from dropped points)"
      % (rewritten, mb(written), mb(moved)))
print("cp + fsync of those %.0f MB: %.2f s; forget / cp = %.2f (target at most 1.5)"
      % (mb(written), wall["pellmar.cp"], wall["pellmar.drop"] / wall["pellmar.cp"]))
print("pellmar forget peak memory: %d MB (target at most 100)" % (mem["pellmar.drop"] // 1024))
print("pellmar verify after the forget: %.1f s; restore of the oldest kept point: %.1f s"
      % (wall["pellmar.verify"], wall["pellmar.restore"]))
PY
