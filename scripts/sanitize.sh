#!/usr/bin/env bash
# Sanitizer builds:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer, the whole CTest
#               suite (GUI off);
#   build-tsan  ThreadSanitizer, the threaded tests: packing (backup runs
#               included) and extraction in engine_tests, the scheduler in
#               sessions_tests.
# Any report fails the script. Prints the time of every step.
#
#   scripts/sanitize.sh [asan|tsan|all]   (default all; JOBS=N for the build)
set -euo pipefail
cd "$(dirname "$0")/.."
WHICH=${1:-all}
JOBS=${JOBS:-$(nproc)}
START=$SECONDS
step() { echo "== $1 ($((SECONDS - START)) s so far)"; }

configure() {  # folder sanitizers
  cmake -S . -B "$1" -G Ninja -DPELLMAR_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLMAR_SANITIZE="$2" -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" \
    -DCMAKE_C_FLAGS="-fno-sanitize-recover=all" >/dev/null
}

if [[ $WHICH == asan || $WHICH == all ]]; then
  step "configure and build build-asan"
  configure build-asan address,undefined
  cmake --build build-asan -j"$JOBS"
  step "ctest in build-asan"
  # Leak checking stays on; processes traced by strace (the crash harness)
  # turn it off themselves, since LeakSanitizer cannot attach to them.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 1800
  unset ASAN_OPTIONS UBSAN_OPTIONS
  step "asan done"
fi

if [[ $WHICH == tsan || $WHICH == all ]]; then
  step "configure and build build-tsan"
  configure build-tsan thread
  cmake --build build-tsan -j"$JOBS" --target engine_tests sessions_tests
  step "threaded tests in build-tsan"
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  # ThreadSanitizer of this compiler cannot map its shadow memory under the
  # kernel's high address randomisation; run without it when setarch can.
  NORAND=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then NORAND=(setarch "$(uname -m)" -R); fi
  "${NORAND[@]}" build-tsan/tests/engine/engine_tests \
    --gtest_filter='PackFailures.*:BigFiles.*:PackStream.*:Extraction.*:RoundTrip.*:Rewrite.*:Progress.*:SessionYearLock.*:RunFiles.*:BackupRun.*'
  "${NORAND[@]}" build-tsan/tests/sessions/sessions_tests --gtest_filter='SchedulerTest.*'
  step "tsan done"
fi
echo "sanitizers passed in $((SECONDS - START)) s"
