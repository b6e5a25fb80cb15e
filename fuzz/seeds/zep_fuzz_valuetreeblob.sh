#!/usr/bin/env bash
# Seeds for the value-tree blob fuzzer: a state tree with the full parameter tree and a tree
# holding a value of every kind, as the framework's writer writes them.
# Usage: zep_fuzz_valuetreeblob.sh BUILD_DIR CORPUS_DIR
"$1/zep_fuzz_valuetreeblob" -zep_write_seeds="$2"
