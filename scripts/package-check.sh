#!/usr/bin/env bash
# Checks the Debian package and the installed layout of a built tree: makes the .deb with CPack, unpacks it into a
# scratch root and runs both programs and a real comparison from there (as an ordinary user), validates the desktop
# entry, the AppStream metainfo, the icons, man pages and bash completion, runs lintian (any error fails), and checks
# what a plain `cmake --install` lays out.
#   scripts/package-check.sh [BUILD_DIR]    (default build-tests, built; the .deb is left in it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
app_id=com.kestrelby.Veltrane

failures=0
fail() {
    echo "package check: FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "package check: FAIL: $*" >&2
    exit 1
}
step() { echo "package check: $*"; }

[[ -f "$build/CMakeCache.txt" ]] || die "$build is not a configured build tree"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n "$version" ]] || die "no project version in $build/CMakeCache.txt"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch" # the ordinary user below reaches the unpacked programs through it

# Installed programs must work for users, not only for root: when run as root, the programs run as nobody, with a
# home and a working folder of their own.
mkdir -p "$scratch/home" "$scratch/work"
as_user() {
    if [[ $(id -u) -eq 0 ]]; then
        chown -R 65534:65534 "$scratch/home" "$scratch/work"
        env HOME="$scratch/home" setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        env HOME="$scratch/home" "$@"
    fi
}

# expect_output WHAT EXPECTED COMMAND...: the command exits 0 and prints exactly EXPECTED.
expect_output() {
    local what=$1 expected=$2 actual
    shift 2
    if ! actual=$("$@" 2>&1); then
        fail "$what exited with an error: $actual"
    elif [[ "$actual" != "$expected" ]]; then
        fail "$what printed '$actual', expected '$expected'"
    fi
}

# --- The package -------------------------------------------------------------------------------------------------
step "cpack -G DEB in $build"
deb="$build/veltrane_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log" >&2
    die "cpack -G DEB failed in $build"
}
[[ -f "$deb" ]] || die "cpack made no $deb"

[[ $(dpkg-deb -f "$deb" Package) == veltrane ]] || fail "the package is not named veltrane"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package version is not $version"

root="$scratch/root"
dpkg -x "$deb" "$root"
for program in veltrane veltrane-cli; do
    [[ -x "$root/usr/bin/$program" ]] || die "the package has no usr/bin/$program"
done

# Depends names the Debian package of every library the programs link directly.
owner() { # the package that installed a library file, trying the /usr path of a /lib path too (merged /usr)
    local path=$1
    dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null
}
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(sed -e 's/ *([^)]*)//g' -e 's/ *[,|] */\n/g' <<<"$depends")
for program in veltrane veltrane-cli; do
    needed=$(objdump -p "$root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }')
    while read -r library arrow path _; do
        [[ "$arrow" == "=>" ]] && grep -qxF "$library" <<<"$needed" || continue
        package=$(owner "$path" | head -n1 | cut -d: -f1) || true
        if [[ -z "$package" ]]; then
            fail "no installed package holds $path, which $program links"
        elif ! grep -qxF "$package" <<<"$depends_names"; then
            fail "Depends lacks $package, the package of $library that $program links (Depends: $depends)"
        fi
    done < <(ldd "$root/usr/bin/$program")
done

step "running the unpacked programs"
expect_output "veltrane-cli --version" "veltrane-cli $version" as_user "$root/usr/bin/veltrane-cli" --version
expect_output "veltrane --version" "veltrane $version" as_user env QT_QPA_PLATFORM=offscreen "$root/usr/bin/veltrane" --version

# A real comparison on a copy of an installed sample: it exits 0, changes the copy, and reports the known pair.
sample="$root/usr/share/veltrane/Samples/Company-Names.xlsx"
if [[ ! -f "$sample" ]]; then
    fail "the package has no usr/share/veltrane/Samples/Company-Names.xlsx"
else
    cp "$sample" "$scratch/work/companies.xlsx"
    if ! output=$(as_user "$root/usr/bin/veltrane-cli" compare --range A:A --quiet --report "$scratch/work/report.csv" \
        "$scratch/work/companies.xlsx" 2>&1); then
        fail "veltrane-cli compare on a copy of Company-Names.xlsx failed: $output"
    elif cmp -s "$sample" "$scratch/work/companies.xlsx"; then
        fail "veltrane-cli compare left the copy of Company-Names.xlsx unchanged"
    elif ! grep -q '/companies.xlsx,Suppliers,A2,Brightwater Logistics,' "$scratch/work/report.csv"; then
        fail "the comparison's report does not mark A2 (Brightwater Logistics): $(cat "$scratch/work/report.csv")"
    fi
fi

# --- Desktop integration -----------------------------------------------------------------------------------------
step "desktop entry, metainfo, icons"
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
if ! output=$(desktop-file-validate "$desktop" 2>&1); then
    fail "desktop-file-validate: $output"
elif [[ -n "$output" ]]; then
    echo "$output"
fi
grep -q '^Exec=veltrane %F$' "$desktop" || fail "the desktop entry does not start veltrane with the chosen files"
for type in application/vnd.openxmlformats-officedocument.spreadsheetml.sheet \
    application/vnd.ms-excel.sheet.macroEnabled.12 \
    application/vnd.openxmlformats-officedocument.spreadsheetml.template \
    application/vnd.ms-excel.template.macroEnabled.12; do
    grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not offer to open $type"
done
# validate checks the file; validate-tree also that its launchable desktop entry is installed beside it.
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 &&
    appstreamcli validate-tree --no-net "$root" >>"$scratch/appstream.log" 2>&1 ||
    fail "appstreamcli: $(cat "$scratch/appstream.log")"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[[ "$release" == "$version" ]] || fail "the metainfo's newest release is '$release', the programs are $version"
changelog=$(zcat "$root/usr/share/doc/veltrane/changelog.gz" | sed -n '1s/^veltrane (\([^)]*\)).*/\1/p')
[[ "$changelog" == "$version" ]] || fail "the changelog's newest entry is '$changelog', the programs are $version"
[[ -f "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ]] || fail "no scalable icon"
file "$root/usr/share/icons/hicolor/256x256/apps/$app_id.png" | grep -q 'PNG image data, 256 x 256' ||
    fail "no 256x256 PNG icon"

step "man pages, bash completion"
for program in veltrane veltrane-cli; do
    page="$root/usr/share/man/man1/$program.1.gz"
    [[ -f "$page" ]] || {
        fail "no man page for $program"
        continue
    }
    zcat "$page" | grep -q "^\\.TH ${program^^} \"1\"" || fail "the man page of $program has no heading"
done
# Every command of veltrane-cli (as its --help lists them) gets its own subsection.
commands=$("$root/usr/bin/veltrane-cli" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[[ -n "$commands" ]] || fail "veltrane-cli --help lists no commands"
for command in $commands; do
    zcat "$root/usr/share/man/man1/veltrane-cli.1.gz" | grep -q "^\\.SS \"\\?$command\"\\?$" ||
        fail "the man page of veltrane-cli has no subsection for $command"
done

completion="$root/usr/share/bash-completion/completions/veltrane-cli"
if [[ ! -f /usr/share/bash-completion/bash_completion ]]; then
    fail "bash-completion is not installed: the completion cannot be tried (scripts/install-deps.sh --tests)"
else
    mkdir -p "$scratch/complete/folder"
    touch "$scratch/complete/a.xlsx" "$scratch/complete/B.XLSM" "$scratch/complete/notes.txt" \
        "$scratch/complete/report.csv"
    # completion_list WORD...: what bash offers for the last word of the line "veltrane-cli WORD...", sorted; the
    # completion asks the unpacked veltrane-cli for its commands and options.
    completion_list() {
        (cd "$scratch/complete" && PATH="$root/usr/bin:$PATH" bash -c '
            source /usr/share/bash-completion/bash_completion
            source "$1"
            shift
            COMP_WORDS=(veltrane-cli "$@")
            COMP_CWORD=$#
            COMP_LINE="${COMP_WORDS[*]}"
            COMP_POINT=${#COMP_LINE}
            _veltrane_cli veltrane-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd" "' _ "$completion" "$@" 2>&1)
    }
    expect_completion() {
        local expected=$1 actual
        shift
        actual=$(completion_list "$@")
        [[ "$actual" == "$expected" ]] || fail "completing 'veltrane-cli $*' offered '$actual', expected '$expected'"
    }
    expect_completion "$(LC_ALL=C sort <<<"$commands" | paste -sd' ')" ""
    expect_completion "compare" co
    expect_completion "--help --help-all --version" --
    expect_completion "--mode" compare --mo
    expect_completion "between within" compare --mode ""
    expect_completion "B.XLSM a.xlsx folder" compare --range A:A ""
    expect_completion "folder report.csv" compare --report ""
    expect_completion "B.XLSM a.xlsx folder notes.txt report.csv" files ""
    expect_completion "" score a
    expect_completion "folder" compare --out-dir ""
    # Every option a command's --help names is offered.
    for command in $commands; do
        offered=" $(completion_list "$command" --) "
        for option in $("$root/usr/bin/veltrane-cli" "$command" --help | grep -oE '^  --[a-z0-9-]+'); do
            [[ "$offered" == *" $option "* ]] || fail "completing 'veltrane-cli $command --' does not offer $option"
        done
    done
fi

# --- lintian -----------------------------------------------------------------------------------------------------
step "lintian"
lintian --display-info "$deb" 2>&1 | grep -v 'running with root privileges' >"$scratch/lintian.log" || true
grep -E '^[WIP]: ' "$scratch/lintian.log" || true
if grep -q '^E: ' "$scratch/lintian.log"; then
    grep '^E: ' "$scratch/lintian.log" >&2
    fail "lintian reports errors on $deb"
fi

# --- cmake --install ---------------------------------------------------------------------------------------------
step "cmake --install $build"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    die "cmake --install $build failed"
}
for file in bin/veltrane bin/veltrane-cli share/veltrane/drag.ico share/applications/$app_id.desktop \
    share/metainfo/$app_id.metainfo.xml share/man/man1/veltrane.1.gz share/man/man1/veltrane-cli.1.gz \
    share/bash-completion/completions/veltrane-cli share/doc/veltrane/copyright; do
    [[ -f "$prefix/$file" ]] || fail "cmake --install put no $file"
done
compgen -G "$prefix/share/veltrane/Samples/*.xlsx" >/dev/null || fail "cmake --install put no share/veltrane/Samples/*.xlsx"
# Only the programs go into bin/; their data lives below share/veltrane.
extra=$(ls -A "$prefix/bin" | grep -Ev '^veltrane(-cli)?$' || true)
[[ -z "$extra" ]] || fail "cmake --install put more than the programs into bin/: $extra"

if [[ $failures -gt 0 ]]; then
    echo "package check: $failures check(s) failed" >&2
    exit 1
fi
echo "package check: $deb is good"
