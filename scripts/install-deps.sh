#!/usr/bin/env bash
# Installs the Debian 12 packages Veltrane needs that are not installed yet.
#   scripts/install-deps.sh          build and run the programs
#   scripts/install-deps.sh --tests  also what the tests and benchmarks need
set -euo pipefail

packages=(cmake g++ make pkg-config ccache qt6-base-dev fonts-liberation2 libzip-dev zipcmp zipmerge ziptool libpugixml-dev libcli11-dev libutf8proc-dev)
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 python3-openpyxl xvfb xauth libreoffice-calc-nogui)
    # The package and its check: man pages, dependencies of the .deb, validators, lintian, the completion's library.
    packages+=(help2man dpkg-dev desktop-file-utils appstream lintian file bash-completion)
    # The fuzzing harnesses (libFuzzer and the sanitizers' runtime come with clang's runtime package).
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
