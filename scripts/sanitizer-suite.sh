#!/usr/bin/env bash
# Builds the unit, engine and command-line tests once with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# them; any report fails the run. The window tests stay in the plain build (Qt's own code is not built for the
# sanitizers), and so does the LibreOffice check, whose work is LibreOffice's, and the one test that caps the address
# space to provoke an out-of-memory error (the sanitizers' shadow memory cannot be had under that cap).
#   scripts/sanitizer-suite.sh [BUILD_FOLDER]   build-asan by default
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_BUILD_GUI=OFF -DVELTRANE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 -E '^(xlsx_libreoffice_check|SimilarityTest.TableWithoutMemoryRaisesOutOfMemory)$'
