#!/usr/bin/env bash
# Fuzzes every libFuzzer target of the project with ASan and UBSan, one after
# another, each for the given number of seconds, starting from a scratch
# copy of its seed corpus in tests/data/fuzz/<name>. Prints the executions of
# each target; a crash stops the script with the fuzzer's report and leaves
# the input in build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [--seconds 600] [target ...]
#
# CTest replays the committed seed corpora in every normal build; this runner
# is the long search for new inputs. Needs clang (installed by install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=600
TARGETS=()
while (($#)); do
  case "$1" in
    --seconds) SECONDS_EACH=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done
BUILD=build-fuzz
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DPELLMAR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
if ((${#TARGETS[@]} == 0)); then
  mapfile -t TARGETS < <(for d in tests/data/fuzz/*/; do basename "$d"; done | sed 's/$/_fuzz/')
fi
cmake --build "$BUILD" --target "${TARGETS[@]}" -j"$(nproc)"

printf "%-22s %10s %14s\n" target seconds executions
for target in "${TARGETS[@]}"; do
  binary=$(find "$BUILD" -type f -name "$target" -perm -u+x | head -1)
  [[ -n "$binary" ]] || { echo "no binary for $target" >&2; exit 1; }
  work="$BUILD/corpus/$target" findings="$BUILD/findings/$target"
  rm -rf "$work" && mkdir -p "$work" "$findings"
  cp -r "tests/data/fuzz/${target%_fuzz}/." "$work/"
  log="$BUILD/$target.log"
  if ! "$binary" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 \
      -artifact_prefix="$findings/" "$work" >"$log" 2>&1; then
    echo "$target found a failure:" >&2
    tail -40 "$log" >&2
    exit 1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  printf "%-22s %10s %14s\n" "$target" "$SECONDS_EACH" "$runs"
done
