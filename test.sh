#!/usr/bin/env bash
# Installs what the build, the tests and fuzzing need, builds, and runs the
# whole test suite (no display needed). Finding no test is an error.
#
#   ./test.sh                      build/ and its tests, then each fuzz target for a
#                                  bounded time (build-fuzz/, when clang++ is there)
#   ZENDRIK_SANITIZE=1 ./test.sh   the whole suite under AddressSanitizer and
#                                  UndefinedBehaviorSanitizer, in build-asan/
#   ZENDRIK_FUZZ_SECONDS=N         seconds per fuzz target (default 60, 0 = no fuzzing)
#   ZENDRIK_BUILD_DIR=DIR          another build folder
# Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh test
export QT_QPA_PLATFORM=offscreen

if [ "${ZENDRIK_SANITIZE:-0}" != 0 ]; then
    dir=${ZENDRIK_BUILD_DIR:-build-asan}
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENDRIK_SANITIZE=ON -DZENDRIK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" -j"$(nproc)"
    # Every finding (leaks included) fails the test that made it.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" "$@"
    exit 0
fi

dir=${ZENDRIK_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" "$@"

if [ "${ZENDRIK_FUZZ_SECONDS:-60}" != 0 ]; then
    ./tests/fuzz/run.sh
fi
