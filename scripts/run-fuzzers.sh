#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build folder for a bounded time. A target's seed corpus
# is written by the target itself when it is started with -zep_write_seeds=DIR (see fuzz/).
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build_dir="$1"
seconds="$2"

shopt -s nullglob
targets=("$build_dir"/zep_fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets yet"
    exit 0
fi

for target in "${targets[@]}"; do
    name="$(basename "$target")"
    corpus="$build_dir/fuzz-corpus/$name"
    mkdir -p "$corpus"
    if [ -f "fuzz/seeds/$name.sh" ]; then bash "fuzz/seeds/$name.sh" "$build_dir" "$corpus"; fi
    echo "fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
        > "$build_dir/$name.log" 2>&1 || { tail -n 60 "$build_dir/$name.log"; exit 1; }
    grep -E "stat::number_of_executed_units|Done" "$build_dir/$name.log" | tail -n 2
done
