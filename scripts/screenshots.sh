#!/usr/bin/env bash
# Takes the screenshots in docs/ on a real X display (Xvfb): the main window with its menu bar and during a run with
# its progress bar, the range prompt docked in the workbook window, the "Which Percentage?" chart, the results panel
# of a run waiting for review, and the workbook window after the save, over a copy of a sample workbook.
#   scripts/screenshots.sh [build folder]     (default: build-screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-screenshots}"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: apt-get install xvfb xauth" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BUILD_TESTS=ON -DVELTRANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ui_screenshots
# A desktop-sized screen; the platform plugin is the real X one, not offscreen.
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/ui_screenshots" docs resources/Samples
