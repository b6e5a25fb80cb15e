#!/usr/bin/env bash
# The formatting check passes on a checkout with formatted sources, and fails, saying why, when it
# cannot run git, when the tree is not a git checkout and when it finds no source file to check.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A copy of the script in a tree of its own: it checks the tree it sits in.
make_tree() {
    mkdir -p "$1/scripts"
    cp "$repo/scripts/check-format.sh" "$1/scripts/"
    cp "$repo/.clang-format" "$1/"
}

expect() {
    local want="$1" name="$2" message="$3" output status=0
    shift 3
    output="$("$@" 2>&1)" || status=$?
    if { [ "$want" = pass ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; }; then
        echo "FAILED: $name: expected to $want, exit status $status: $output"
        exit 1
    fi
    if [[ "$output" != *"$message"* ]]; then
        echo "FAILED: $name: expected \"$message\" in: $output"
        exit 1
    fi
    echo "ok: $name"
}

make_tree "$work/checkout"
mkdir -p "$work/checkout/src"
printf 'int answer() { return 42; }\n' > "$work/checkout/src/Answer.cpp"
git -C "$work/checkout" init -q
git -C "$work/checkout" add .
expect pass "a checkout with formatted sources" "formatting checked: 1 files" bash "$work/checkout/scripts/check-format.sh"

make_tree "$work/copy"
mkdir -p "$work/copy/src"
cp "$work/checkout/src/Answer.cpp" "$work/copy/src/"
expect fail "a tree that is not a git checkout" "git could not list the sources" bash "$work/copy/scripts/check-format.sh"

make_tree "$work/empty"
git -C "$work/empty" init -q
expect fail "a checkout without sources" "found no source files" bash "$work/empty/scripts/check-format.sh"

# A machine without git: only the other tools the script uses are on the path.
mkdir -p "$work/bin"
for tool in dirname clang-format; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
expect fail "a machine without git" "git is not installed" env PATH="$work/bin" "$(command -v bash)" "$work/checkout/scripts/check-format.sh"
