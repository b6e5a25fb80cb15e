#!/usr/bin/env bash
# Builds and runs every test: the release build (unit tests, plug-in, tools, one short run of each
# benchmark), the address+undefined sanitizer build (all unit tests, then the fuzz targets within
# one shared time budget) and the thread sanitizer build (the concurrency tests). Every ctest run
# has its own X display (Xvfb) for the tests that open windows. Ends with how long each stage
# took, also when a stage fails (then it exits non-zero).
#
# ZEP_FUZZ_BUDGET   seconds the fuzzing stage takes in all (default 120; at least 20 per target)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage-timer.sh

zep_stage "Packages"
source scripts/setup-debian.sh

jobs="$(nproc)"
fuzz_budget="${ZEP_FUZZ_BUDGET:-120}"
# The release build and the address-sanitizer build use clang: it compiles the release build (JUCE,
# the system, the tests, tools and benchmarks) in half the CPU time GCC takes, and the instrument is
# shipped as built here. The thread-sanitizer build uses GCC (see there).
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# A compiler cache speeds up runs on a machine that keeps it; a new machine starts cold.
launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # The precompiled headers are cacheable only with these.
    if ! ccache --get-config sloppiness | grep -q pch_defines; then
        export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    fi
    zep_stage_track_ccache
fi

configure() {
    cmake -S . -B "$@" -G Ninja "${launcher[@]}" > /dev/null
}

run_ctest() {
    # -noreset: the display keeps its atoms while no test is connected; a display that resets
    # between two tests refuses connections for a moment and forgets what the tests' windows need.
    (cd "$1" && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
        ctest --output-on-failure -j"$jobs" --timeout 900)
}

zep_stage "Formatting"
bash scripts/check-format.sh

zep_stage "Release configure"
configure build/release -DCMAKE_BUILD_TYPE=Release "${clang[@]}"
zep_stage "Release build"
cmake --build build/release -j"$jobs"
zep_stage "Release tests"
run_ctest build/release

zep_stage "Benchmarks (one short run each, to prove they work)"
for benchmark in build/release/zep_bench_*; do
    [ -f "$benchmark" ] && [ -x "$benchmark" ] || continue # not the shared precompiled header's folder
    ZEP_BENCH_SMOKE=1 "$benchmark" --benchmark_min_time=0.001 > /dev/null
    echo "ran $(basename "$benchmark")"
done

zep_stage "Address+undefined configure"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DZEP_SANITIZER=address "${clang[@]}"
zep_stage "Address+undefined build"
cmake --build build/asan -j"$jobs"
zep_stage "Address+undefined tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan
zep_stage "Fuzzing (${fuzz_budget}s budget)"
bash scripts/run-fuzzers.sh build/asan --budget "$fuzz_budget" build/release/zep_fuzz_seeds

# GCC: its shared thread-sanitizer runtime leaves operator new to the realtime guard.
zep_stage "Thread configure"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DZEP_SANITIZER=thread
zep_stage "Thread build"
cmake --build build/tsan -j"$jobs"
zep_stage "Thread tests"
if [ -x build/tsan/zep_concurrency_tests ]; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build/tsan
else
    echo "no concurrency tests yet"
fi
zep_stage_done
