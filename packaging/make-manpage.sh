#!/usr/bin/env bash
# Writes the compressed man page of a built program from its own --help and --version (through help2man).
#   make-manpage.sh PROGRAM SUMMARY EXTRA-SECTIONS.h2m OUTPUT.1.gz
set -euo pipefail
if [[ $# -ne 4 ]]; then
    echo "usage: $0 PROGRAM SUMMARY EXTRA-SECTIONS.h2m OUTPUT.1.gz" >&2
    exit 2
fi
program=$1 summary=$2 include=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)

page=$(MAN_HELP_PROGRAM=$program help2man --no-info --name="$summary" --include="$include" "$here/man-help.sh")
# A command's subsection is headed by its name alone, and its one-line description is a plain paragraph.
page=$(sed -e '/^\.SS ".*:"$/{s/:"$/"/;n;s/^\.IP$/.PP/}' <<<"$page")
# Maximum compression and no time stamp in the header, so the same page gives the same bytes.
gzip -9n <<<"$page" >"$output.tmp"
mv "$output.tmp" "$output"
