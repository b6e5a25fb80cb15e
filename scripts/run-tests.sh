#!/usr/bin/env bash
# Builds and runs every test: the release build (unit tests, plug-in, tools, one short run of each
# benchmark), the address+undefined sanitizer build (all unit tests, then each fuzz target for a
# bounded time) and the thread sanitizer build (the concurrency tests).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-debian.sh

jobs="$(nproc)"
fuzz_seconds="${ZEP_FUZZ_SECONDS:-60}"
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

run_ctest() {
    (cd "$1" && ctest --output-on-failure -j"$jobs" --timeout 900)
}

echo "== Formatting"
bash scripts/check-format.sh

echo "== Release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
run_ctest build/release

echo "== Benchmarks (one short run each, to prove they work)"
for benchmark in build/release/zep_bench_*; do
    [ -x "$benchmark" ] || continue
    "$benchmark" --benchmark_min_time=0.001 > /dev/null
    echo "ran $(basename "$benchmark")"
done

echo "== Address and undefined-behaviour sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEP_SANITIZER=address "${clang[@]}"
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan
bash scripts/run-fuzzers.sh build/asan "$fuzz_seconds" build/release/zep_fuzz_seeds

echo "== Thread sanitizer build"
# GCC: its shared thread-sanitizer runtime leaves operator new to the realtime guard.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEP_SANITIZER=thread
cmake --build build/tsan -j"$jobs"
if [ -x build/tsan/zep_concurrency_tests ]; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build/tsan
else
    echo "no concurrency tests yet"
fi
