#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a
# bounded time over its corpus. Any crash, hang or broken invariant fails the
# run; libFuzzer leaves the input in BUILD_DIR/fuzz-crashes/.
#
#   tests/fuzz/run.sh [BUILD_DIR]     (default build-fuzz)
#   ZENDRIK_FUZZ_SECONDS=N            seconds per target (default 60)
#
# Without clang++, or without clang's libFuzzer runtime, it says so and
# does nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-fuzz}
seconds=${ZENDRIK_FUZZ_SECONDS:-60}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: no clang++, fuzzing skipped"
    exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "fuzz: clang++ cannot link libFuzzer (clang's runtime package missing), fuzzing skipped"
    exit 0
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENDRIK_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$(nproc)"

status=0
mkdir -p "$dir/fuzz-crashes"
for target in hex config line; do
    # New inputs go to a scratch corpus in the build folder; the committed
    # corpus is only read.
    work="$dir/fuzz-work/$target"
    log="$dir/fuzz-$target.log"
    mkdir -p "$work"
    dict=()
    [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
    if "$dir/bin/fuzz_$target" "$work" "tests/fuzz/corpus/$target" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/fuzz-crashes/$target-" -print_final_stats=1 >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz: $target ran ${runs:-?} inputs in ${seconds}s, no failure"
    else
        tail -n 40 "$log"
        echo "fuzz: $target FAILED; the input is in $dir/fuzz-crashes/ (full log $log)."
        echo "      Fix the fault, then keep the input in tests/fuzz/corpus/$target/ as a regression case."
        status=1
    fi
done
exit $status
