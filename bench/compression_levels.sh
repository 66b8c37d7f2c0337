#!/usr/bin/env bash
# The three compression choices side by side with zip on one seeded corpus,
# in one call: `zip -r -q -6`, then a first run of pellmar-cli at fast,
# normal and small (wall time, peak memory, archive size, each against
# zip), normal against its compression floor (libdeflate level 6 alone,
# measured by archive_bench as in bench/compression_floor.sh: the corpus
# compressed by one thread per core at once, whose processor time divided
# by the cores is the floor; after the rounds, the older figure: one thread
# with the other cores idle, divided the same way), and the normal first
# run held to one core (`taskset -c 0`) against the run on every core: how
# far the packing threads scale. The normal run, the floor and the one-core
# run are measured in turn, round after round, and each ratio within its
# round: a shared machine's speed drifts by a third within one call.
#
#   bench/compression_levels.sh [--files N] [--folders N] [--total-mb N] [--work DIR] [--no-floor]
#                               [--levels "fast normal small"] [--repeat N]
#
# Defaults: the corpus of bench/backup_bench.sh, all three choices. --no-floor
# skips the floor; --levels normal measures only what the scaling needs;
# --repeat N makes each first run N times (N rounds for normal) and keeps
# the median (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/corpus.sh
source bench/measure.sh
FLOOR=1
REPEAT=3
LEVELS="fast normal small"
while (($#)); do
  if [[ "$1" == --no-floor ]]; then FLOOR=0; shift; continue; fi
  if [[ "$1" == --repeat ]]; then REPEAT=$2; shift 2; continue; fi
  if [[ "$1" == --levels ]]; then LEVELS=$2; shift 2; continue; fi
  corpus_option "$@" || { echo "unknown option $1" >&2; exit 2; }
  shift 2
done
BUILD=${PELLMAR_BUILD_DIR:-build}
CLI=${PELLMAR_CLI:-$PWD/$BUILD/src/cli/pellmar-cli}  # a copy keeps a rebuild from changing it midway
BENCH="$PWD/$BUILD/tests/engine/bench_archive/archive_bench"
[[ -x "$CLI" ]] || { echo "build first: cmake --build $BUILD --target pellmar-cli" >&2; exit 2; }
[[ $FLOOR == 0 || -x "$BENCH" ]] || { echo "build first: cmake --build $BUILD --target archive_bench" >&2; exit 2; }
command -v taskset >/dev/null || { echo "taskset is needed (util-linux)" >&2; exit 2; }

prepare_corpus
OUT="$WORK/levels"
rm -rf "$OUT"; mkdir -p "$OUT"
CORES=$(nproc)  # the CPUs this call may use, as the runs count them

declare -A WALL MEM CPU SIZE
measure_shown() {  # name, command...
  measure "$@"
  printf "%-26s %8.2f s wall %8.2f s cpu %6d MB\n" "$1" "${WALL[$1]}" "${CPU[$1]}" "$((MEM[$1] / 1024))"
}

# One first run of its own session, home, cache and destination (a fresh
# destination each time), kept as NAME_R; the archive's size is kept as
# SIZE[NAME].
first_run_once() {  # name, compression, round, [command prefix...]
  local name=$1 level=$2 r=$3; shift 3
  local home="$OUT/$name/home"
  [[ -d "$home" ]] || XDG_CACHE_HOME="$OUT/$name/cache" "$CLI" --home "$home" session new \
    --desc "$name" --source "$CORPUS" --dest "$OUT/$name/dest" --time 00:00 --weekdays all >/dev/null
  rm -rf "$OUT/$name/dest" "$OUT/$name/cache"
  XDG_CACHE_HOME="$OUT/$name/cache" measure_shown "${name}_$r" "$@" "$CLI" --home "$home" \
    --now "2026.01.01 10:00" run 0001 --compression "$level"
  SIZE[$name]=$(stat -c %s "$OUT/$name/dest/2026/0001/Data/20260101_1000.prt")
  rm -rf "$OUT/$name/dest"
}

# The run of the median wall time among NAME_1..NAME_REPEAT stands for NAME:
# one run alone moves by 10% with the machine's memory state.
keep_median() {  # name
  local name=$1 r keys=() median
  for ((r = 1; r <= REPEAT; r++)); do keys+=("${name}_$r"); done
  median=$(for k in "${keys[@]}"; do echo "${WALL[$k]} $k"; done | sort -n | awk -v n=${#keys[@]} 'NR == int((n + 1) / 2) { print $2 }')
  WALL[$name]=${WALL[$median]} CPU[$name]=${CPU[$median]} MEM[$name]=${MEM[$median]}
}

first_run() {  # name, compression, [command prefix...]
  local name=$1 level=$2 r; shift 2
  for ((r = 1; r <= REPEAT; r++)); do first_run_once "$name" "$level" "$r" "$@"; done
  keep_median "$name"
}

echo "corpus: $FILES files, $FOLDERS folders, $(du -sm "$CORPUS" | cut -f1) MB; $CORES cores"
measure_shown read_all sh -c "cd '$CORPUS' && find . -type f -print0 | xargs -0 cat >/dev/null"
measure_shown zip_6 sh -c "cd '$CORPUS' && zip -r -q -6 '$OUT/corpus.zip' ."
SIZE[zip_6]=$(stat -c %s "$OUT/corpus.zip")
rm -f "$OUT/corpus.zip"
for level in $LEVELS; do
  [[ $level == normal ]] || first_run "pellmar_$level" "$level"
done

# normal, its compression floor (libdeflate 6 over the corpus, one thread
# per core at once) and normal held to one core, in turn, REPEAT rounds:
# each ratio is taken within a round, so a machine whose speed drifts
# during the call moves both of its sides.
cpu6() { sed -n 's/^compressor=libdeflate-6 .*cpu=\([0-9.]*\).*/\1/p' "$1"; }
ROUNDS=""
for ((r = 1; r <= REPEAT; r++)); do
  first_run_once pellmar_normal normal "$r"
  FLOOR_CPU=""
  if [[ $FLOOR == 1 ]]; then
    "$BENCH" levels "$CORPUS" --no-zlib --threads "$CORES" 6 >"$OUT/floor_$r.txt"
    FLOOR_CPU=$(cpu6 "$OUT/floor_$r.txt")
    printf "%-26s %8.2f s on %d cores %8.2f s cpu\n" "floor_6_$r" \
      "$(python3 -c "print($FLOOR_CPU / $CORES)")" "$CORES" "$FLOOR_CPU"
  fi
  first_run_once pellmar_normal_1core normal "$r" taskset -c 0
  ROUNDS+="(${WALL[pellmar_normal_$r]}, ${CPU[pellmar_normal_$r]}, ${FLOOR_CPU:-None}, ${WALL[pellmar_normal_1core_$r]}), "
done
keep_median pellmar_normal
keep_median pellmar_normal_1core

FLOOR_ONE_S=""
if [[ $FLOOR == 1 ]]; then
  # The older figure: one thread with the other cores idle, divided by the cores.
  "$BENCH" levels "$CORPUS" --no-zlib --threads 1 6 >"$OUT/floor_one.txt"
  CPU6_ONE=$(cpu6 "$OUT/floor_one.txt")
  FLOOR_ONE_S=$(python3 -c "print(f'{$CPU6_ONE / $CORES:.2f}')")
  echo "compression floor, level 6, on one core alone: $CPU6_ONE processor s," \
    "$FLOOR_ONE_S s if $CORES cores did as well"
fi

python3 - "$CORES" "$FLOOR_ONE_S" <<PY
import statistics, sys
cores, floor_one = int(sys.argv[1]), sys.argv[2]
wall = {$(for k in "${!WALL[@]}"; do printf '"%s": %s, ' "$k" "${WALL[$k]}"; done)}
cpu = {$(for k in "${!CPU[@]}"; do printf '"%s": %s, ' "$k" "${CPU[$k]}"; done)}
size = {$(for k in "${!SIZE[@]}"; do printf '"%s": %s, ' "$k" "${SIZE[$k]}"; done)}
rounds = [$ROUNDS]  # normal wall, normal cpu, floor cpu, normal on one core wall
zw, zs = wall["zip_6"], size["zip_6"]
targets = {
    "fast": "target: >= 8x faster, size <= 1.05x",
    "normal": "target: size <= 1.02x, <= 1.2x its floor",
    "small": "target: size <= 0.98x, faster than zip",
}
print()
print(f"{'':<16} {'wall s':>8} {'cpu s':>8} {'archive MB':>11} {'faster than zip':>16} {'size vs zip':>12}")
print(f"{'zip -r -q -6':<16} {zw:>8.2f} {cpu['zip_6']:>8.2f} {zs / 2**20:>11.1f} {'1.00x':>16} {'1.000x':>12}")
for level in ("fast", "normal", "small"):
    if "pellmar_" + level not in wall:
        continue
    w, s = wall["pellmar_" + level], size["pellmar_" + level]
    c = cpu["pellmar_" + level]
    print(f"{'pellmar ' + level:<16} {w:>8.2f} {c:>8.2f} {s / 2**20:>11.1f} {zw / w:>15.2f}x {s / zs:>11.3f}x  ({targets[level]})")

def spread(values, fmt="{:.2f}"):
    return (fmt.format(statistics.median(values)) + " (" + fmt.format(min(values)) + " to "
            + fmt.format(max(values)) + ")")

print()
print(f"normal, its floor and normal on one core in turn, {len(rounds)} rounds; median (range) of the rounds:")
if rounds[0][2] is not None:
    floors = [f / cores for _, _, f, _ in rounds]
    print(f"  floor on {cores} cores at once: {spread(floors)} s; normal against it: "
          + spread([w / (f / cores) for w, _, f, _ in rounds]) + "x")
    # The run's own processor time spread over every core from its start to
    # its end: the least wall time it could take however well it overlapped.
    # What it spends beside compressing (reading, writing, the walk, the
    # catalogue, the kernel's share) shows here, whatever the scheduling.
    print(f"  normal's processor time over {cores} cores against the floor: "
          + spread([c / f for _, c, f, _ in rounds]) + "x at best; "
          + spread([c - f for _, c, f, _ in rounds]) + " processor s beside compression")
    if floor_one:
        print(f"  normal against one core's floor divided by {cores} ({float(floor_one):.2f} s): "
              f"{wall['pellmar_normal'] / float(floor_one):.2f}x")
print(f"  normal on 1 core against {cores} cores: " + spread([o / w for w, _, _, o in rounds])
      + f"x faster on {cores}")
PY
