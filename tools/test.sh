#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then builds the threading
# tests with ThreadSanitizer and runs them (skip with SKV_SKIP_TSAN=1).
# Extra arguments go to the first ctest run (e.g. "-L gpu" runs the GPU/X tests alone); the
# ThreadSanitizer pass is skipped then.
# GPU tests run on a private Xvfb display with Mesa's software Vulkan driver (lavapipe).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase's wall time goes to standard output at the end (see README, "Test command time").
phase_start=$SECONDS
phases=()
phase_done() { phases+=("$1 $((SECONDS - phase_start)) s"); phase_start=$SECONDS; }
report_phases() { if [ ${#phases[@]} -gt 0 ]; then echo "test.sh times: ${phases[*]}"; fi; }

./tools/setup.sh
phase_done setup
jobs=$(nproc)
# Compiler cache keyed on paths relative to the checkout, so every clone shares it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# tools/coverage.sh runs the same tests on a build of its own: another folder, and cmake options
# that override these.
build=${SKV_TEST_BUILD_DIR:-build-test}
read -r -a extra_cmake_args <<<"${SKV_TEST_CMAKE_ARGS:-}"

# -Og with line tables only: sanitizer reports keep file and line, and the build takes half the
# time of -O1 with full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-Og -g1" -DSKV_SANITIZE=ON -DSKV_BENCH=ON -DSKV_WERROR=ON "${extra_cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
phase_done build

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
runtime_dir=$(mktemp -d)
chmod 0700 "$runtime_dir"
# The tests' temporary folders go into one of the run's own, removed at its end with whatever a
# test left (a death test's child ends without running its fixture's destructor).
test_tmp=$(mktemp -d "${TMPDIR:-/tmp}/skv-test-run.XXXXXX")
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime_dir" "$test_tmp"
}
trap 'cleanup; report_phases' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$runtime_dir"
export TMPDIR="$test_tmp"
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export VK_DRIVER_FILES="$lavapipe"
export VK_ICD_FILENAMES="$lavapipe"
# The validation layer's handle table is freed by its own destructors before LeakSanitizer looks
# at exit, so with wrapped handles every driver object still alive then (made once for the
# process, held by our globals) reads as leaked. With the driver's own handles those objects are
# reachable from whatever holds them, and a handle that is really lost still shows as a leak.
export VK_LAYER_DISABLES=VK_VALIDATION_FEATURE_DISABLE_UNIQUE_HANDLES_EXT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A test that lacks the display, the Vulkan driver or what setup installed fails instead of
# skipping (tests/kit/environment.h).
export SKV_REQUIRE_GPU=1

# Whether every failed test of the last ctest run passed all its tests and then ended only in
# LeakSanitizer's own fault at exit ("LeakSanitizer has encountered a fatal error").
only_leak_scan_faults() {
  local temporary=$build/Testing/Temporary line name output
  [ -s "$temporary/LastTestsFailed.log" ] || return 1
  while IFS= read -r line; do
    name=${line#*:}
    output=$(awk -v name="$name" '
      !inside && index($0, " Test: ") && substr($0, index($0, " Test: ") + 7) == name { inside = 1; next }
      inside && $0 == "<end of output>" { exit }
      inside { print }' "$temporary/LastTest.log")
    grep -q "LeakSanitizer has encountered a fatal error" <<<"$output" || return 1
    grep -q "^\[  PASSED  \]" <<<"$output" || return 1
    if grep -q "^\[  FAILED  \]" <<<"$output"; then return 1; fi
  done <"$temporary/LastTestsFailed.log"
}

# A failed test fails the command, with one exception: a shard whose tests all passed and whose
# leak scan then faulted runs once more, named.
if ! ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"; then
  if ! only_leak_scan_faults; then
    echo "test.sh: failed tests:"
    cat "$build/Testing/Temporary/LastTestsFailed.log"
    exit 1
  fi
  echo "test.sh: the leak scan faulted at exit after every test passed; running these once more:"
  cat "$build/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --rerun-failed
fi
phase_done tests
if [ $# -gt 0 ]; then exit 0; fi

if [ "${SKV_SKIP_TSAN:-0}" != 1 ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKV_TSAN=ON -DSKV_BENCH=OFF -DSKV_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" >/dev/null
  # One program of the threading tests, built from the layers they exercise (tests/CMakeLists.txt).
  cmake --build build-tsan -j "$jobs" --target test_threads
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L "^threads$"
  phase_done tsan
fi
