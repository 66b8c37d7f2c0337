#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks it with lintian and
# the desktop validators, unpacks it into a fresh tree and uses the unpacked
# programs as an ordinary user: version, a backup and a restore with the CLI,
# and the desktop program under Xvfb until its main window holds the
# scheduler.
#
#   deb_test.sh BUILD_DIR
# Exit 77 (skipped) only when a tool the test cannot do without is missing.
set -euo pipefail

BUILD=$(cd "$1" && pwd)
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps xvfb-run; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done

WORK=$(mktemp -d /tmp/pellmar-deb-test.XXXXXX)
XVFB_RUN=""
cleanup() {
  # xvfb-run, its server and the program form their own process group.
  if [[ -n $XVFB_RUN ]]; then kill -KILL -- "-$XVFB_RUN" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
chmod 755 "$WORK"

echo "== cpack"
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  {
    cat "$WORK/cpack.log"
    fail "cpack failed"
  }
shopt -s nullglob
debs=("$WORK"/pkg/pellmar_*.deb)
((${#debs[@]} == 1)) || fail "expected one pellmar_*.deb, found ${#debs[@]}"
DEB=${debs[0]}
echo "built $(basename "$DEB")"

echo "== control fields"
depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
# Computed from the binaries: the C library and the Qt widgets at least.
[[ $depends == *libc6* ]] || fail "Depends lacks libc6"
[[ $depends == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6"
[[ $depends == *libdeflate* ]] || fail "Depends lacks libdeflate"
[[ $(dpkg-deb -f "$DEB" Package) == pellmar ]] || fail "package name"

echo "== contents"
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/contents"
for f in /usr/bin/pellmar /usr/bin/pellmar-cli \
  /usr/share/applications/io.github.pellmar.Pellmar.desktop \
  /usr/share/metainfo/io.github.pellmar.Pellmar.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/io.github.pellmar.Pellmar.svg \
  /usr/share/icons/hicolor/scalable/apps/pellmar.svg \
  /usr/share/man/man1/pellmar-cli.1.gz /usr/share/man/man1/pellmar.1.gz \
  /usr/share/bash-completion/completions/pellmar-cli \
  /usr/lib/systemd/user/pellmar-scheduler.service \
  /usr/share/doc/pellmar/copyright; do
  grep -qx "$f" "$WORK/contents" || fail "$f is not in the package"
done
# Nothing of the user's: sessions, logs and settings live in their folders.
if grep -E '/sessions/|\.sss$|pellmar\.ini$|/logs/' "$WORK/contents"; then
  fail "the package carries user data"
fi

if command -v lintian >/dev/null; then
  echo "== lintian"
  # Errors fail the test; warnings are printed for the reader.
  lintian --fail-on error --tag-display-limit 0 "$DEB" | tee "$WORK/lintian.log" ||
    fail "lintian reports errors"
else
  skip "lintian is missing (scripts/install-deps.sh installs it)"
fi

echo "== unpack"
ROOT=$WORK/root
dpkg -x "$DEB" "$ROOT"
chmod 755 "$ROOT"
unit=$ROOT/usr/lib/systemd/user/pellmar-scheduler.service
grep -qx 'ExecStart=/usr/bin/pellmar-cli daemon' "$unit" || fail "the unit does not run the installed pellmar-cli daemon"
grep -qx 'WantedBy=default.target' "$unit" || fail "the unit is not enabled for the user's session"
# systemd's own check of the unit, its command pointed at the unpacked program.
sed "s#^ExecStart=/usr/bin/#ExecStart=$ROOT/usr/bin/#" "$unit" >"$WORK/pellmar-scheduler.service"
systemd-analyze verify --man=no "$WORK/pellmar-scheduler.service" ||
  fail "systemd-analyze verify finds fault with the unit"
[[ $(zcat "$ROOT/usr/share/man/man1/pellmar-cli.1.gz" | head -1) == .TH* ]] || fail "man page"

# The completion, with the two helpers of bash-completion it calls standing in.
completes() {  # expected-words... -- command-line words (the last one being typed)
  local expected=()
  while [[ $1 != -- ]]; do
    expected+=("$1")
    shift
  done
  shift
  local got
  got=$(bash -c '
    _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${words[cword]}; prev=${words[cword-1]}; }
    _filedir() { COMPREPLY=(FILE); }
    complete() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _pellmar_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$ROOT/usr/share/bash-completion/completions/pellmar-cli" "$@")
  local want
  want=$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')
  [[ $got == "$want" ]] || fail "completing \"$*\" gave \"$got\", expected \"$want\""
}
completes session sessions -- pellmar-cli ses
completes show new edit clone delete -- pellmar-cli --home /x session ""
completes --weeks --weekdays -- pellmar-cli session new --we
completes all none mon tue wed thu fri sat sun -- pellmar-cli session edit 1 --weekdays ""
completes verify fetch --dry-run --home --now --help --version -- pellmar-cli mirror ""
completes --sample -- pellmar-cli mirror verify 1 --sa
completes --all -- pellmar-cli restore --a
completes FILE -- pellmar-cli --now "2026.01.01 10:00" tree ""
completes status -- pellmar-cli sta
completes forget -- pellmar-cli forg
completes --dry-run -- pellmar-cli forget 1 --dr
completes --keep-last -- pellmar-cli session edit 1 --keep-l
completes --min-free -- pellmar-cli session new --min
completes --mirror -- pellmar-cli session edit 1 --mir
completes --no-mirror -- pellmar-cli session clone 1 --no-m

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$ROOT/usr/share/applications/io.github.pellmar.Pellmar.desktop" ||
    fail "desktop-file-validate"
else
  skip "desktop-file-validate is missing (package desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$ROOT/usr/share/metainfo/io.github.pellmar.Pellmar.metainfo.xml" ||
    fail "appstreamcli validate"
else
  skip "appstreamcli is missing (package appstream)"
fi

# The ordinary user: nobody with its own home when the test runs as root,
# else whoever runs it. No PELLMAR_HOME: the programs find their folders
# themselves.
USER_HOME=$WORK/home
mkdir -p "$USER_HOME" "$WORK/data/src/letters" "$WORK/data/dest" "$WORK/data/restored"
printf 'first letter\n' >"$WORK/data/src/letters/one.txt"
printf 'second\n' >"$WORK/data/src/two.txt"
head -c 300000 /dev/urandom >"$WORK/data/src/letters/noise.bin"
AS_USER=()
if [[ $(id -u) -eq 0 ]]; then
  id nobody >/dev/null 2>&1 || skip "no user nobody to run the programs as"
  chown -R nobody: "$USER_HOME" "$WORK/data"
  AS_USER=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
as_user() {
  env -i PATH=/usr/bin:/bin HOME="$USER_HOME" LANG=C.UTF-8 TMPDIR="$WORK/data" "${AS_USER[@]}" "$@"
}
CLI=$ROOT/usr/bin/pellmar-cli

echo "== pellmar-cli as $(as_user id -un)"
version=$(as_user "$CLI" --version)
[[ $version == *0.* ]] || fail "--version printed \"$version\""
new=$(as_user "$CLI" session new --desc "Letters" --source "$WORK/data/src" \
  --dest "$WORK/data/dest" --time 20:00 --weekdays all)
number=${new##* }
echo "session $number"
APP=$USER_HOME/.local/share/pellmar
[[ -f $APP/sessions/sess$number.sss ]] || fail "the session is not in \$HOME/.local/share/pellmar"
# The number as people type it, without the leading zeros.
as_user "$CLI" run "$((10#$number))" | tee "$WORK/run.log"
mapfile -t points < <(as_user "$CLI" points "$WORK/data/dest")
((${#points[@]} == 1)) || fail "expected one backup point, got ${#points[@]}"
archive=${points[0]##*$'\t'}
as_user "$CLI" restore "$archive" "$WORK/data/restored"
diff -r "$WORK/data/src" "$WORK/data/restored" || fail "the restored tree differs"
as_user "$CLI" restore "$archive" "$WORK/data/one" --file letters/one.txt
cmp "$WORK/data/src/letters/one.txt" "$WORK/data/one/letters/one.txt" || fail "single file restore"

echo "== upgrade and removal keep the user's files"
dpkg -x "$DEB" "$ROOT"
as_user "$CLI" sessions | cut -f1 | grep -qx "$number" || fail "the session is gone after reinstalling"
rm -rf "$ROOT/usr"
[[ -f $APP/sessions/sess$number.sss && -f $archive ]] || fail "removing the programs touched the user's files"
dpkg -x "$DEB" "$ROOT"

echo "== pellmar under Xvfb as $(as_user id -un)"
setsid env -i PATH=/usr/bin:/bin HOME="$USER_HOME" LANG=C.UTF-8 TMPDIR="$WORK/data" "${AS_USER[@]}" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$ROOT/usr/bin/pellmar" >"$WORK/gui.log" 2>&1 &
XVFB_RUN=$!
GUI_PID=""
# The main window takes the application folder's scheduler once it shows.
lock=$APP/scheduler.lock
for _ in $(seq 600); do
  name="" pid=""
  # The lock's text is "pellmar <pid>", not necessarily with a line end.
  if [[ -s $lock ]]; then { read -r name pid _ || true; } <"$lock"; fi
  if [[ $name == pellmar && -n $pid ]]; then
    GUI_PID=$pid
    break
  fi
  kill -0 "$XVFB_RUN" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $GUI_PID ]]; then
  cat "$WORK/gui.log"
  fail "the installed pellmar never showed its main window"
fi
[[ $(readlink "/proc/$GUI_PID/exe") == "$ROOT/usr/bin/pellmar" ]] || fail "the lock's pid is not the installed pellmar"
# While the desktop program schedules, the CLI's scheduler is refused (exit 3)
# rather than running the same sessions next to it.
check_status=0
as_user "$CLI" check >"$WORK/check.log" 2>&1 || check_status=$?
[[ $check_status -eq 3 ]] || {
  cat "$WORK/check.log"
  fail "pellmar-cli check ended with $check_status while pellmar held the scheduler"
}
kill -TERM "$GUI_PID"
status=0
wait "$XVFB_RUN" || status=$?
XVFB_RUN=""
[[ $status -eq 0 ]] || {
  cat "$WORK/gui.log"
  fail "pellmar ended with $status after SIGTERM"
}
echo "PASS"
