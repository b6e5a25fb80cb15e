#!/usr/bin/env bash
# Builds the standalone instrument (with its compiled-in content) and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
    echo "Velmora Plinkett needs a graphical display: run this in a desktop session or set DISPLAY." >&2
    exit 1
fi

source scripts/setup-debian.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/release --target VelmoraPlinkett_Standalone -j"$(nproc)"
exec "build/release/VelmoraPlinkett_artefacts/Release/Standalone/Velmora Plinkett"
