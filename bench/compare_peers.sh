#!/usr/bin/env bash
# pellmar (each compression) beside restic and borg on one seeded corpus, in
# one call, each tool in its own repository and only when it is installed:
#   first backup, no-change backup, backup after changing 100 files, eight
#   more backups each after changing another 100 files, restoring one file
#   that only the first backup holds from the newest point, a full restore
#   of the newest point (compared with the source), and checking the whole
#   repository (pellmar-cli verify, restic check --read-data,
#   borg check --verify-data);
# wall time and peak memory of each step, the repository size, and the
# ratios of pellmar's figures to the others'.
#
#   bench/compare_peers.sh [--files N] [--folders N] [--total-mb N] [--work DIR]
#                          [--levels "fast normal small"]
#
# Defaults: the corpus of bench/backup_bench.sh. restic: Debian package
# `restic` (repository of its default format and compression); borg:
# Debian package `borgbackup`, `-e none`, its default compression. Every
# change appends a line to a file and is undone when the script ends, so the
# corpus stays the seeded one.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
source bench/measure.sh
LEVELS="fast normal small"
while (($#)); do
  if [[ "$1" == --levels ]]; then LEVELS=$2; shift 2; continue; fi
  corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; }
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
CLI=${PELLMAR_CLI:-$PWD/$BUILD/src/cli/pellmar-cli}  # a copy keeps a rebuild from changing it midway
[[ -x "$CLI" ]] || { echo "build first: cmake --build $BUILD --target pellmar-cli" >&2; exit 2; }

TOOLS=()
for level in $LEVELS; do TOOLS+=("pellmar_$level"); done
for peer in restic borg; do
  if command -v "$peer" >/dev/null; then TOOLS+=("$peer"); else echo "$peer is not installed: left out"; fi
done

prepare_corpus
OUT="$WORK/peers"
rm -rf "$OUT"; mkdir -p "$OUT"
export RESTIC_PASSWORD=bench RESTIC_CACHE_DIR="$OUT/restic/cache"
export BORG_BASE_DIR="$OUT/borg/base" BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes

# The changes of the nine changed backups (100 files each, seeded) and the
# file that none of them touches, so only the first backup holds it.
python3 - "$CORPUS" "$OUT" <<'PY'
import os, random, sys
root, out = sys.argv[1], sys.argv[2]
files = sorted(os.path.relpath(os.path.join(d, f), root)
               for d, _, fs in os.walk(root) for f in fs if f != ".corpus")
rng = random.Random(18)
touched = set()
for step in range(1, 10):
    pick = rng.sample(files, min(100, len(files)))
    touched.update(pick)
    with open(os.path.join(out, "change%d.txt" % step), "w") as f:
        f.write("".join(p + "\n" for p in pick))
one = next(p for p in files[len(files) // 2:] + files
           if p not in touched and os.path.getsize(os.path.join(root, p)) > 0)
open(os.path.join(out, "one.txt"), "w").write(one)
PY
ONE=$(cat "$OUT/one.txt")

source bench/corpus_changes.sh

declare -A WALL MEM CPU

setup_tool() {  # tool
  local t=$1 dir="$OUT/$1"
  mkdir -p "$dir"
  case $t in
    pellmar_*)
      "$CLI" --home "$dir/home" session new --desc "$t" --source "$CORPUS" --dest "$dir/dest" \
        --time 00:00 --weekdays all >/dev/null ;;
    restic) restic init -q -r "$dir/repo" >/dev/null ;;
    borg) borg init -e none "$dir/repo" ;;
  esac
}

backup() {  # tool, step (0..10), key
  local t=$1 step=$2 key=$3 dir="$OUT/$1"
  case $t in
    pellmar_*)
      XDG_CACHE_HOME="$dir/cache" measure "$key" "$CLI" --home "$dir/home" \
        --now "$(printf '2026.01.01 10:%02d' "$step")" run 0001 --compression "${t#pellmar_}" ;;
    restic) measure "$key" restic -q -r "$dir/repo" backup "$CORPUS" ;;
    borg) measure "$key" borg create "$dir/repo::s$step" "$CORPUS" ;;
  esac
}

NEWEST_STEP=10
newest_archive() {  # pellmar tool
  printf '%s/%s/dest/2026/0001/Data/20260101_10%02d.prt' "$OUT" "$1" "$NEWEST_STEP"
}

# Restores the newest point of a tool's repository into $OUT/TOOL/KEY: one
# file (REL) or everything. Sets RESTORED to where the corpus's root lands.
restore_newest() {  # tool, key, [rel]
  local t=$1 key=$2 rel=${3:-} dir="$OUT/$1/$2"
  rm -rf "$dir"; mkdir -p "$dir"
  case $t in
    pellmar_*)
      XDG_CACHE_HOME="$OUT/$t/cache" measure "$key" "$CLI" --home "$OUT/$t/home" restore \
        "$(newest_archive "$t")" "$dir" ${rel:+--file "$rel"}
      RESTORED="$dir" ;;
    restic)
      measure "$key" restic -q -r "$OUT/$t/repo" restore latest --target "$dir" \
        ${rel:+--include "$CORPUS/$rel"}
      RESTORED="$dir$CORPUS" ;;
    borg)
      (cd "$dir" && measure "$key" borg extract "$OUT/$t/repo::s$NEWEST_STEP" \
        ${rel:+"${CORPUS#/}/$rel"})
      read -r WALL[$key] MEM[$key] _ <"$OUT/$key.time"
      RESTORED="$dir$CORPUS" ;;
  esac
}

restore_one() {  # tool, key
  restore_newest "$1" "$2" "$ONE"
  cmp -s "$RESTORED/$ONE" "$CORPUS/$ONE" || {
    echo "$1: the one file did not come back the same"; return 1; }
  rm -rf "$OUT/$1/$2"
}

restore_all() {  # tool, key
  restore_newest "$1" "$2"
  if diff -r -q "$CORPUS" "$RESTORED" >"$OUT/$2.diff" 2>&1; then
    SAME[$1]=identical
  else
    SAME[$1]="$(wc -l <"$OUT/$2.diff") differences (see $OUT/$2.diff)"
  fi
  rm -rf "$OUT/$1/$2"
}

check_repo() {  # tool, key
  local t=$1 key=$2 dir="$OUT/$1"
  case $t in
    pellmar_*) XDG_CACHE_HOME="$dir/cache" measure "$key" "$CLI" --home "$dir/home" verify "$dir/dest" ;;
    restic) measure "$key" restic -q -r "$dir/repo" check --read-data ;;
    borg) measure "$key" borg check --verify-data "$dir/repo" ;;
  esac
}

declare -A SAME REPO
echo "corpus: $FILES files, $FOLDERS folders, $(du -sm "$CORPUS" | cut -f1) MB; $(nproc) cores; tools: ${TOOLS[*]}"
(find "$CORPUS" -type f -print0 | xargs -0 cat >/dev/null)  # warm caches for everyone
for t in "${TOOLS[@]}"; do setup_tool "$t"; done
for t in "${TOOLS[@]}"; do backup "$t" 0 "$t.first"; done
for t in "${TOOLS[@]}"; do backup "$t" 1 "$t.nochange"; done
change_files 1
for t in "${TOOLS[@]}"; do backup "$t" 2 "$t.changed"; done
for step in 3 4 5 6 7 8 9 10; do
  change_files $((step - 1))
  for t in "${TOOLS[@]}"; do backup "$t" "$step" "$t.more$step"; done
done
for t in "${TOOLS[@]}"; do
  REPO[$t]=$(du -sb "$OUT/$t/$([[ $t == pellmar_* ]] && echo dest || echo repo)" | cut -f1)
done
for t in "${TOOLS[@]}"; do restore_one "$t" "$t.one"; done
for t in "${TOOLS[@]}"; do restore_all "$t" "$t.full"; done
for t in "${TOOLS[@]}"; do check_repo "$t" "$t.check"; done

# The eight further backups: their wall times added, the highest peak.
for t in "${TOOLS[@]}"; do
  sum=0 peak=0
  for step in 3 4 5 6 7 8 9 10; do
    sum=$(awk -v a="$sum" -v b="${WALL[$t.more$step]}" 'BEGIN { print a + b }')
    if ((MEM[$t.more$step] > peak)); then peak=${MEM[$t.more$step]}; fi
  done
  WALL[$t.more]=$sum MEM[$t.more]=$peak
done

python3 - "${TOOLS[*]}" <<PY
import sys
tools = sys.argv[1].split()
wall = {$(for k in "${!WALL[@]}"; do printf '"%s": %s, ' "$k" "${WALL[$k]}"; done)}
mem = {$(for k in "${!MEM[@]}"; do printf '"%s": %s, ' "$k" "${MEM[$k]}"; done)}
repo = {$(for k in "${!REPO[@]}"; do printf '"%s": %s, ' "$k" "${REPO[$k]}"; done)}
same = {$(for k in "${!SAME[@]}"; do printf '"%s": "%s", ' "$k" "${SAME[$k]}"; done)}
steps = [("first", "first backup"), ("nochange", "no-change backup"),
         ("changed", "after changing 100 files"), ("more", "8 more backups, 100 changed each (sum)"),
         ("one", "one file of the first backup"), ("full", "full restore of the newest"),
         ("check", "check every byte")]
names = [t.replace("pellmar_", "pellmar ") for t in tools]
print()
print("wall s / peak MB".ljust(40) + "".join(n.rjust(18) for n in names))
for key, title in steps:
    cells = "".join(f"{wall[t + '.' + key]:9.2f} /{mem[t + '.' + key] // 1024:5d}".rjust(18) for t in tools)
    print(title.ljust(40) + cells)
print("repository MB".ljust(40) + "".join(f"{repo[t] / 2**20:.0f}".rjust(18) for t in tools))
print("full restore against the source".ljust(40) + "".join(same[t].split(" (")[0].rjust(18) for t in tools))
peers = [t for t in tools if not t.startswith("pellmar_")]
if peers:
    print()
    print("pellmar's wall time against the peer's (below 1: pellmar is faster)")
    for p in tools:
        if not p.startswith("pellmar_"):
            continue
        for q in peers:
            ratios = "  ".join(f"{key} {wall[p + '.' + key] / wall[q + '.' + key]:.2f}" for key, _ in steps)
            print(f"  {p.replace('pellmar_', 'pellmar ')} / {q}: {ratios}; repository {repo[p] / repo[q]:.2f}")
PY
