#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build folder for a bounded time, as many at once as there
# are cores, and fails on any crash, leak or sanitizer report. Seeds come from the system's own
# writers: the zep_fuzz_seeds tool of a normal build (one subfolder per target) and per-target
# scripts fuzz/seeds/zep_fuzz_<name>.sh.
# Usage: run-fuzzers.sh SANITIZER_BUILD_DIR SECONDS [SEED_TOOL]
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
seconds="$2"
seed_tool="${3:-}"

shopt -s nullglob
targets=("$build_dir"/zep_fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets yet"
    exit 0
fi

seeds="$build_dir/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
if [ -n "$seed_tool" ] && [ -x "$seed_tool" ]; then
    "$seed_tool" "$seeds"
fi

fuzz_one() {
    local target="$1"
    local name short corpus
    name="$(basename "$target")"
    short="${name#zep_fuzz_}"
    corpus="$build_dir/fuzz-corpus/$short"
    mkdir -p "$corpus"
    if [ -f "fuzz/seeds/$name.sh" ]; then
        bash "fuzz/seeds/$name.sh" "$build_dir" "$corpus" > /dev/null
    fi

    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
    case "$short" in
        wmcreadraw | wmcreadstructured | catalogparse | samplemappingjson) options+=(-dict=fuzz/catalogue.dict) ;;
    esac

    local inputs=("$corpus")
    [ -d "$seeds/$short" ] && inputs+=("$seeds/$short")

    if ! "$target" "${options[@]}" "${inputs[@]}" > "$build_dir/$name.log" 2>&1; then
        echo "FUZZ FAILURE in $name:"
        tail -n 80 "$build_dir/$name.log"
        return 1
    fi
    echo "$name: $(grep -E 'stat::number_of_executed_units' "$build_dir/$name.log" | tail -n 1) in ${seconds}s"
}
export -f fuzz_one
export build_dir seconds seeds

printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$@"' _ {}
