#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build folder, as many at once as there are cores, and
# fails on any crash, leak or sanitizer report. Seeds come from the system's own writers: the
# zep_fuzz_seeds tool of a normal build (one subfolder per target) and per-target scripts
# fuzz/seeds/zep_fuzz_<name>.sh.
#
# Usage: run-fuzzers.sh SANITIZER_BUILD_DIR SECONDS [SEED_TOOL]
#        run-fuzzers.sh SANITIZER_BUILD_DIR --budget SECONDS [SEED_TOOL]
#   SECONDS            every target runs that long (deliberate runs: 600 or more)
#   --budget SECONDS   the whole run takes about that long, shared by all targets (the test
#                      command's mode); each target still gets at least 20 seconds, so more
#                      targets than the budget holds make the run longer, never a target shorter
set -euo pipefail

usage() {
    echo "usage: run-fuzzers.sh SANITIZER_BUILD_DIR (SECONDS | --budget SECONDS) [SEED_TOOL]" >&2
    exit 2
}

minimum_seconds=20
[ $# -ge 2 ] || usage
build_dir="$(cd "$1" && pwd)"
shift
budget=""
if [ "$1" = "--budget" ]; then
    [ $# -ge 2 ] || usage
    budget="$2"
    shift 2
else
    seconds="$1"
    shift
fi
seed_tool="${1:-}"
if [ -n "$seed_tool" ] && [ -x "$seed_tool" ]; then
    seed_tool="$(cd "$(dirname "$seed_tool")" && pwd)/$(basename "$seed_tool")"
fi
cd "$(dirname "$0")/.."

is_count() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]; }

# The targets are the executables; their logs from an earlier run lie beside them.
shopt -s nullglob
targets=()
for candidate in "$build_dir"/zep_fuzz_*; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        targets+=("$candidate")
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets yet"
    exit 0
fi

parallel="$(nproc)"
if [ -n "$budget" ]; then
    is_count "$budget" || usage
    # The targets run in waves of one per core; the budget is split between the waves.
    waves=$(((${#targets[@]} + parallel - 1) / parallel))
    seconds=$((budget / waves))
    if [ "$seconds" -lt "$minimum_seconds" ]; then
        seconds="$minimum_seconds"
    fi
    echo "${#targets[@]} fuzz targets, $parallel at once, ${seconds}s each (budget ${budget}s)"
else
    is_count "$seconds" || usage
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
        settingsfile) options+=(-dict=fuzz/settings.dict) ;;
        valueparsemodel) options+=(-dict=fuzz/value.dict) ;;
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

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'fuzz_one "$@"' _ {}
