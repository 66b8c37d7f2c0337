# Sourced by the benchmarks that change the seeded corpus between backups
# (after prepare_corpus, with OUT set): each change appends a line to the
# files listed in $OUT/change<STEP>.txt, and the exit undoes every change
# (the appended bytes cut off) and puts the corpus's marker back. The corpus
# is away from its seeded state while its marker is missing, so a call cut
# short leaves it to be made anew.
MARKER=$(cat "$CORPUS/.corpus")
rm -f "$CORPUS/.corpus"
undo_changes() {
  if [[ -f "$OUT/sizes.txt" ]]; then
    python3 - "$OUT/sizes.txt" <<'PY'
import os, sys
first = {}
for line in open(sys.argv[1]):
    size, path = line.rstrip("\n").split(" ", 1)
    first.setdefault(path, int(size))
for path, size in first.items():
    os.truncate(path, size)
PY
    rm -f "$OUT/sizes.txt"
  fi
  printf "%s\n" "$MARKER" >"$CORPUS/.corpus"
}
trap undo_changes EXIT
change_files() {  # step
  python3 - "$CORPUS" "$OUT/change$1.txt" "$OUT/sizes.txt" "$1" <<'PY'
import os, sys
root, plan, record, step = sys.argv[1:5]
with open(record, "a") as r:
    for rel in open(plan).read().split("\n"):
        if not rel:
            continue
        p = os.path.join(root, rel)
        r.write("%d %s\n" % (os.path.getsize(p), p))
        with open(p, "ab") as f:
            f.write(b"changed in step %s\n" % step.encode())
PY
}
