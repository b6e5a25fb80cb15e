#!/usr/bin/env bash
# Seeds for the settings-file fuzzer: settings as the framework writes them, empty and with a
# device setup, a saved instrument state and a flag.
# Usage: zep_fuzz_settingsfile.sh BUILD_DIR CORPUS_DIR
"$1/zep_fuzz_settingsfile" -zep_write_seeds="$2"
