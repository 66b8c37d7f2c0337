# Sourced by the benchmarks: runs one command under /usr/bin/time, its
# output kept in $OUT/KEY.log, and sets WALL[KEY] (seconds), MEM[KEY]
# (peak resident KB) and CPU[KEY] (user and system seconds: on a shared
# machine the figure that load changes least). A failing command is named
# with the end of its log. The caller declares the arrays
# (declare -A WALL MEM CPU) and sets OUT.
measure() {  # key, command...
  local key=$1; shift
  local user sys
  /usr/bin/time -f "%e %M %U %S" -o "$OUT/$key.time" "$@" >"$OUT/$key.log" 2>&1 || {
    echo "$key failed:"; tail -5 "$OUT/$key.log"; return 1; }
  read -r WALL[$key] MEM[$key] user sys <"$OUT/$key.time"
  CPU[$key]=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
}
