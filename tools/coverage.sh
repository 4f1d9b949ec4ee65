#!/usr/bin/env bash
# The map of what no test runs: builds the test programs with GCC's coverage counters (no
# sanitizers) in build-cov, runs the test command's tests on that build, and writes, by folder of
# core/, engine/ and app/, the functions no test executes and the blocks of lines inside executed
# functions that none executes: build-cov/coverage-map.txt (and .json). Not part of CI; a failed
# test is reported and the map still written. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-cov
mkdir -p "$build"
./tools/setup.sh
# Programs that end through _exit() or abort() write their counters too (tools/coverage/gcov_dump.c).
gcc -O1 -c tools/coverage/gcov_dump.c -o "$build/gcov_dump.o"

test_sh() {
  SKV_TEST_BUILD_DIR=$build SKV_SKIP_TSAN=1 \
    SKV_TEST_CMAKE_ARGS="-DSKV_SANITIZE=OFF -DSKV_BENCH=OFF -DSKV_WERROR=OFF -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
-DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_C_FLAGS=--coverage \
-DCMAKE_EXE_LINKER_FLAGS=-Wl,$PWD/$build/gcov_dump.o" \
    ./tools/test.sh "$@"
}

# The build runs programs of its own (the time-zone grid generator among them): build first
# (ctest only lists, and no test at all), then clear the counters, so the map counts only what
# the tests run. The second build finds nothing to do.
test_sh -N -R '^$'
find "$build" -name '*.gcda' -delete

status=0
test_sh "$@" || status=$?
[ "$status" = 0 ] || echo "coverage.sh: some tests failed (status $status); the map counts what ran"
python3 tools/coverage/map.py "$build" . "$build/coverage-map"
