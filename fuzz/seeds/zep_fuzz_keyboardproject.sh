#!/usr/bin/env bash
# Seeds for the keyboard project fuzzer: small projects written by the project writer (with and
# without responses, with stored groups, with a recipe), as sections and as raw containers.
# Usage: zep_fuzz_keyboardproject.sh BUILD_DIR CORPUS_DIR
"$1/zep_fuzz_keyboardproject" -zep_write_seeds="$2"
