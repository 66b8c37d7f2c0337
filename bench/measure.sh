# Sourced by the benchmarks: runs one command under /usr/bin/time, its
# output kept in $OUT/KEY.log, and sets WALL[KEY] (seconds) and MEM[KEY]
# (peak resident KB). A failing command is named with the end of its log.
# The caller declares the arrays (declare -A WALL MEM) and sets OUT.
measure() {  # key, command...
  local key=$1; shift
  /usr/bin/time -f "%e %M" -o "$OUT/$key.time" "$@" >"$OUT/$key.log" 2>&1 || {
    echo "$key failed:"; tail -5 "$OUT/$key.log"; return 1; }
  read -r WALL[$key] MEM[$key] <"$OUT/$key.time"
}
