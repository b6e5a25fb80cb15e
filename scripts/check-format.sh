#!/usr/bin/env bash
# Fails when a source file is not formatted as .clang-format says, and when it finds no file to
# check (no git, or not a git checkout): a check that looked at nothing has not passed.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in git clang-format; do
    if ! command -v "$tool" > /dev/null; then
        echo "check-format: $tool is not installed (bash scripts/setup-debian.sh installs it)" >&2
        exit 1
    fi
done

# The file list is read only after git has succeeded: a failure inside a process substitution
# would go unseen by set -e.
if ! listed="$(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp')"; then
    echo "check-format: git could not list the sources (is this a git checkout?)" >&2
    exit 1
fi

files=()
if [ -n "$listed" ]; then
    mapfile -t files <<< "$listed"
fi

if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: found no source files to check" >&2
    exit 1
fi

clang-format --dry-run -Werror "${files[@]}"
echo "formatting checked: ${#files[@]} files"
