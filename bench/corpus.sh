# Sourced by the benchmarks that share the seeded corpus of gen_corpus.py:
# its options and defaults, and the step that makes or keeps it.
FILES=100000 FOLDERS=5000 TOTAL_MB=2000 WORK=/tmp/pellmar-bench

# Takes a corpus option (--files, --folders, --total-mb, --work) and its
# value; fails for any other word, which the caller handles.
corpus_option() {
  case "$1" in
    --files) FILES=$2 ;;
    --folders) FOLDERS=$2 ;;
    --total-mb) TOTAL_MB=$2 ;;
    --work) WORK=$2 ;;
    *) return 1 ;;
  esac
}

# Sets CORPUS and makes the tree there unless it is already whole.
prepare_corpus() {
  CORPUS="$WORK/corpus-$FILES-$FOLDERS-$TOTAL_MB"
  mkdir -p "$WORK"
  # A corpus without its marker was left changed by an interrupted call: made anew.
  if [[ -d "$CORPUS" && ! -f "$CORPUS/.corpus" ]]; then rm -rf "$CORPUS"; fi
  python3 bench/gen_corpus.py "$CORPUS" --files "$FILES" --folders "$FOLDERS" --total-mb "$TOTAL_MB"
}
