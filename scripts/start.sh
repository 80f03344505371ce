#!/usr/bin/env bash
# Installs what is missing, builds Veltrane (release) and starts the main window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target veltrane veltrane-cli
exec build/bin/veltrane "$@"
