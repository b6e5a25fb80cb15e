#!/usr/bin/env bash
# Seeds for the user preset file fuzzer: presets of the fixture library as the save flow writes
# them, with the earlier model names and a DAC rate that follows the host.
# Usage: zep_fuzz_userpresetfile.sh BUILD_DIR CORPUS_DIR
"$1/zep_fuzz_userpresetfile" -zep_write_seeds="$2"
