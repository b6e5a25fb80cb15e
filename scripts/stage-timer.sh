#!/usr/bin/env bash
# Stage timing for the build scripts (sourced). `zep_stage NAME` ends the running stage and starts
# the next; `zep_stage_done` ends the last one. When the script exits, successfully or not, a
# summary lists every stage with its time, marks the stage that failed, and gives the compiler
# cache's hits for this run when `zep_stage_track_ccache` was called.

zep_stage_names=()
zep_stage_times=()
zep_stage_current=""
zep_stage_started=""
zep_stage_run_started="$EPOCHREALTIME"
zep_stage_ccache_before=""

zep_stage_now() { echo "$EPOCHREALTIME"; }

# Seconds (one decimal) between two $EPOCHREALTIME readings.
zep_stage_elapsed() {
    awk -v from="$1" -v to="$2" 'BEGIN { printf "%.1f", to - from }'
}

zep_stage_format() {
    awk -v s="$1" 'BEGIN { printf "%d:%04.1f", int(s / 60), s - 60 * int(s / 60) }'
}

zep_stage_finish() {
    if [ -n "$zep_stage_current" ]; then
        zep_stage_names+=("$zep_stage_current")
        zep_stage_times+=("$(zep_stage_elapsed "$zep_stage_started" "$(zep_stage_now)")")
        zep_stage_current=""
    fi
}

zep_stage() {
    zep_stage_finish
    zep_stage_current="$1"
    zep_stage_started="$(zep_stage_now)"
    echo "== $1"
}

zep_stage_done() { zep_stage_finish; }

zep_stage_ccache_counts() {
    ccache --print-stats 2> /dev/null | awk '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses += $2 }
        END { print hits + 0, misses + 0 }'
}

zep_stage_track_ccache() {
    zep_stage_ccache_before="$(zep_stage_ccache_counts)"
}

zep_stage_summary() {
    local status="$1" failed="${zep_stage_current:-}" i
    zep_stage_finish
    echo
    echo "== Timing summary ($(nproc) cores)"
    for i in "${!zep_stage_names[@]}"; do
        local mark=""
        if [ "$status" -ne 0 ] && [ "${zep_stage_names[$i]}" = "$failed" ]; then
            mark="  FAILED"
        fi
        printf '  %-56s %9s%s\n' "${zep_stage_names[$i]}" "$(zep_stage_format "${zep_stage_times[$i]}")" "$mark"
    done
    printf '  %-56s %9s\n' "total" \
        "$(zep_stage_format "$(zep_stage_elapsed "$zep_stage_run_started" "$(zep_stage_now)")")"

    if [ -n "$zep_stage_ccache_before" ]; then
        local before_hits before_misses after_hits after_misses hits misses
        read -r before_hits before_misses <<< "$zep_stage_ccache_before"
        read -r after_hits after_misses <<< "$(zep_stage_ccache_counts)"
        hits=$((after_hits - before_hits))
        misses=$((after_misses - before_misses))
        if [ -n "${CCACHE_DISABLE:-}" ]; then
            echo "  ccache: disabled (CCACHE_DISABLE)"
        elif [ $((hits + misses)) -gt 0 ]; then
            echo "  ccache: $hits hits, $misses misses ($((100 * hits / (hits + misses)))% hit rate)"
        else
            echo "  ccache: no cacheable compilations"
        fi
    fi
    if [ "$status" -ne 0 ]; then
        echo "FAILED (exit status $status)"
    fi
}

zep_stage_on_exit() {
    local status=$?
    zep_stage_summary "$status"
    exit "$status"
}
trap zep_stage_on_exit EXIT
