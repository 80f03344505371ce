#!/usr/bin/env bash
# Installs what is missing, builds everything (release, with tests and benchmarks) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BUILD_TESTS=ON -DVELTRANE_BUILD_BENCH=ON >/dev/null
cmake --build build-tests -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-tests --output-on-failure -j"$(nproc)" --timeout 600
scripts/package-check.sh build-tests
scripts/sanitizer-suite.sh
scripts/fuzz.sh 60
