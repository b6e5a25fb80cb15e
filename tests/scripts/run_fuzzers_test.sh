#!/usr/bin/env bash
# The fuzzing script runs every fuzz target of a build folder, also when an earlier run left its
# logs beside them, and fails when a target fails. The targets here are stand-ins that print what
# libFuzzer prints at the end of a run.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_target() {
    local name="$1" status="$2"
    printf '#!/usr/bin/env bash\necho "stat::number_of_executed_units: 7"\nexit %s\n' "$status" > "$work/build/$name"
    chmod +x "$work/build/$name"
}

run() { bash "$repo/scripts/run-fuzzers.sh" "$work/build" 1 2>&1; }

mkdir -p "$work/build"
make_target zep_fuzz_first 0
make_target zep_fuzz_second 0

for attempt in first second; do
    if ! output="$(run)"; then
        echo "FAILED: the $attempt run failed: $output"
        exit 1
    fi
    for target in zep_fuzz_first zep_fuzz_second; do
        if [[ "$output" != *"$target: stat::number_of_executed_units: 7"* ]]; then
            echo "FAILED: the $attempt run did not run $target: $output"
            exit 1
        fi
    done
    if [[ "$output" == *".log"* ]]; then
        echo "FAILED: the $attempt run took a log for a target: $output"
        exit 1
    fi
    echo "ok: $attempt run"
done

make_target zep_fuzz_second 1
if output="$(run)"; then
    echo "FAILED: a failing target passed: $output"
    exit 1
fi
if [[ "$output" != *"FUZZ FAILURE in zep_fuzz_second"* ]]; then
    echo "FAILED: the failure does not name its target: $output"
    exit 1
fi
echo "ok: a failing target fails the run"
