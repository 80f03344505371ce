#!/usr/bin/env bash
# Builds the fuzzing harnesses with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each
# for a bounded time, two at a time.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]   60 seconds each and all four harnesses by default
# A crash, a leak, a hang (a run over 25 s), running out of memory (over 2 GiB) or a sanitizer report fails the run;
# its reproducer is copied into fuzz/regressions/HARNESS/, where the ordinary tests run it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=(PackageCells NumberFormat RangeReference HighlightRoundTrip)
build=${VELTRANE_FUZZ_BUILD:-build-fuzz}

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_BUILD_GUI=OFF \
    -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF -DVELTRANE_FUZZ_ENGINE=ON \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j2 --target "${targets[@]}"

work="$build/fuzzing"
rm -rf "$work/seeds"
python3 scripts/fuzz-seeds.py "$work/seeds"
declare -A dictionary=([PackageCells]=ooxml [HighlightRoundTrip]=ooxml [NumberFormat]=number-format
                       [RangeReference]=range-reference)
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
    local h=$1
    local corpus="$work/corpus/$h" artifacts="$work/artifacts/$h/"
    rm -rf "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    # Each process gets its own temporary folder: the package harnesses write their inputs there.
    local tmp
    tmp=$(mktemp -d)
    TMPDIR=$tmp "$build/bin/fuzz_$h" "$corpus" "$work/seeds/$h" "fuzz/regressions/$h" \
        -dict="fuzz/dict/${dictionary[$h]}.dict" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -max_len=262144 -artifact_prefix="$artifacts" -print_final_stats=1 >"$work/$h.log" 2>&1
    local status=$?
    rm -rf "$tmp"
    return $status
}

failed=0
summary() {
    local h=$1 status=$2
    local stats
    stats=$(grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/$h.log" | tr '\n' ' ' || true)
    if [[ $status -eq 0 ]]; then
        echo "fuzz $h: ${seconds}s, no fault ($stats)"
    else
        failed=1
        echo "fuzz $h: FAULT (exit $status); the end of $work/$h.log:"
        tail -40 "$work/$h.log"
        for found in "$work/artifacts/$h/"*; do
            [[ -f $found ]] || continue
            cp "$found" "fuzz/regressions/$h/"
            echo "reproducer kept as fuzz/regressions/$h/$(basename "$found")"
        done
    fi
}

mkdir -p "$work"
set +e
for ((i = 0; i < ${#harnesses[@]}; i += 2)); do
    first=${harnesses[i]}
    second=${harnesses[i + 1]:-}
    run "$first" &
    first_pid=$!
    if [[ -n $second ]]; then
        run "$second" &
        second_pid=$!
    fi
    wait "$first_pid"
    summary "$first" $?
    if [[ -n $second ]]; then
        wait "$second_pid"
        summary "$second" $?
    fi
done
exit $failed
