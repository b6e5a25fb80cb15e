#!/usr/bin/env bash
# Seeds for the value-parse fuzzer: settings values of text that begins with '<', of XML, and of
# what the reader cannot read safely.
# Usage: zep_fuzz_valueparsemodel.sh BUILD_DIR CORPUS_DIR
"$1/zep_fuzz_valueparsemodel" -zep_write_seeds="$2"
