#!/usr/bin/env bash
# Seeds for the preset profile fuzzer: the built-in profiles as written, and an older form.
# Usage: zep_fuzz_presetprofile.sh BUILD_DIR CORPUS_DIR
"$1/zep_fuzz_presetprofile" -zep_write_seeds="$2"
