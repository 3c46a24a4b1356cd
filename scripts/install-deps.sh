#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# With --fuzz, also clang and its libFuzzer runtime, which only the fuzz targets need:
# the program and the tests build with g++ alone.
set -euo pipefail

packages=(g++ make cmake libgtest-dev libgmock-dev python3)
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang libclang-rt-dev)
fi
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
# python3 may come from elsewhere than Debian's package; the interpreter is what counts.
if command -v python3 >/dev/null 2>&1; then
    missing=("${missing[@]/python3/}")
fi
missing=(${missing[@]+"${missing[@]}"})
# The corpus tests check the program against an independent rules library from npm.
if ! command -v node >/dev/null 2>&1; then
    missing+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
