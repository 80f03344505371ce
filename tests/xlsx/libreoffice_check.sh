#!/usr/bin/env bash
# Opens every saved copy of the corpus round trip in LibreOffice (headless) and checks that it reads the same
# cells as from the original: each sheet of both is converted to CSV and the two must be equal.
# Usage: libreoffice_check.sh ROUND_TRIP_TEST_PROGRAM
# Exits 77 (skipped) when soffice is not installed.
set -u
program=${1:?usage: libreoffice_check.sh ROUND_TRIP_TEST_PROGRAM}
if ! command -v soffice >/dev/null 2>&1; then
    echo "SKIP: soffice (libreoffice-calc-nogui) is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
VELTRANE_KEEP_SAVED="$work/saved" "$program" --gtest_filter='CorpusIndependentReaderTest.*' >"$work/roundtrip.log" 2>&1
if [ ! -d "$work/saved" ]; then
    cat "$work/roundtrip.log"
    echo "the round trip left no saved copies"
    exit 1
fi

# Formulas keep their stored results where LibreOffice allows it (no recalculation on load).
mkdir -p "$work/profile/user"
cat >"$work/profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>1</value></prop></item>
</oor:items>
XCU

# Every sheet to OUTDIR/NAME-SHEET.csv, cells as shown, formula cells as their formulas (volatile ones such as
# NOW and RAND would give new values on every load).
convert() { # FILE OUTDIR
    mkdir -p "$2"
    timeout 300 soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
        --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,true,false,-1' \
        --outdir "$2" "$1" >>"$work/soffice.log" 2>&1
}

passed=0
failed=0
for saved in "$work"/saved/*; do
    name=$(basename "$saved")
    case "$name" in original-*) continue ;; esac
    # The original goes under the same file name, since the CSV files are named after the workbook.
    mkdir -p "$work/originals"
    cp "$work/saved/original-$name" "$work/originals/$name"
    convert "$work/originals/$name" "$work/csv/original/$name"
    convert "$saved" "$work/csv/saved/$name"
    if [ -z "$(ls -A "$work/csv/saved/$name" 2>/dev/null)" ]; then
        echo "FAIL $name: LibreOffice could not open the saved copy"
        failed=$((failed + 1))
    elif ! diff -r "$work/csv/original/$name" "$work/csv/saved/$name" >"$work/diff.txt" 2>&1; then
        echo "FAIL $name: LibreOffice reads different values"
        head -20 "$work/diff.txt"
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
done
echo "libreoffice: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
