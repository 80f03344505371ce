#!/usr/bin/env bash
# Measures the engine's whole run beside openpyxl on the same generated workbook: elapsed time and peak memory
# (/usr/bin/time -v). Usage: compare_openpyxl.sh BUILD_DIR [ROWS]
set -euo pipefail
build=${1:?usage: compare_openpyxl.sh BUILD_DIR [ROWS]}
rows=${2:-200000}
program="$build/bin/xlsx_whole_run"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" generate "$work/generated.xlsx" "$rows"
cp "$work/generated.xlsx" "$work/engine.xlsx"
cp "$work/generated.xlsx" "$work/openpyxl.xlsx"
echo "workbook: $rows rows x 5 columns, $(stat -c %s "$work/generated.xlsx") bytes"

measure() { # NAME COMMAND...
    local name=$1
    shift
    /usr/bin/time -v "$@" >"$work/$name.out" 2>"$work/$name.time"
    cat "$work/$name.out"
    local elapsed rss
    elapsed=$(grep 'Elapsed (wall clock)' "$work/$name.time" | awk '{print $NF}')
    rss=$(grep 'Maximum resident set size' "$work/$name.time" | awk '{print $NF}')
    echo "$name: wall $elapsed, peak memory $((rss / 1024)) MiB"
    echo "$elapsed" >"$work/$name.elapsed"
}

echo "--- engine"
measure engine "$program" run "$work/engine.xlsx" 50
echo "--- openpyxl"
measure openpyxl /usr/bin/python3 "$here/openpyxl_whole_run.py" "$work/openpyxl.xlsx" 50

to_seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' "$1"; }
engine=$(to_seconds "$work/engine.elapsed")
python=$(to_seconds "$work/openpyxl.elapsed")
awk -v e="$engine" -v p="$python" 'BEGIN { printf "speed-up: %.1f times (engine %.2f s, openpyxl %.2f s)\n", p / e, e, p }'
