#!/usr/bin/env bash
# The program help2man reads a man page from: answers --help and --version with the help and version of the program
# in MAN_HELP_PROGRAM. A command-line program with commands (veltrane-cli) gets every command's own --help as well,
# laid out so that each becomes a subsection of COMMANDS and each command's usage a line of the synopsis.
set -euo pipefail
program=${MAN_HELP_PROGRAM:?MAN_HELP_PROGRAM names the program}
# The window program answers --help and --version before it needs a display; the platform and the time limit keep
# an older build that would open its window from hanging the build.
run() { QT_QPA_PLATFORM=offscreen timeout 60 "$program" "$@"; }

case "${1:-}" in
--version) run --version ;;
--help)
    help=$(run --help)
    commands=$(sed -n '/^Subcommands:$/,/^$/{s/^  \([a-z][a-z-]*\) .*/\1/p}' <<<"$help")
    if [[ -z "$commands" ]]; then
        printf '%s\n' "$help"
        exit 0
    fi
    # Usage and "or:" lines first, then the program's own options, then one subsection per command.
    sed -n '/^Usage:/p' <<<"$help"
    for command in $commands; do
        run "$command" --help | sed -n 's/^Usage: /  or:  /p'
    done
    echo
    sed -n '1{/^Usage:/!p}' <<<"$help"
    echo
    sed -n '/^Options:$/,/^$/p' <<<"$help"
    echo
    echo '*Commands*'
    for command in $commands; do
        echo
        # The command's help without its usage line, its block headings and the help options every command has.
        run "$command" --help | awk -v name="$command" '
            NR == 1 { print name ":"; print "  " $0; print ""; next }
            /^Usage:/ || /^(Positionals|Options):$/ || /^  (-h,--help|--help-all) / { next }
            /^[^ ]/ { print "" } # each closing line its own paragraph
            { print }'
    done
    ;;
*)
    echo "usage: MAN_HELP_PROGRAM=PROGRAM $0 --help|--version" >&2
    exit 2
    ;;
esac
