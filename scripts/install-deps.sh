#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
#   install-deps.sh             everything: the program, the tests and the corpus tests
#   install-deps.sh --program   only what building the program needs
#   install-deps.sh --fuzz      also clang and its libFuzzer runtime, which only the fuzz
#                               targets need: the program and the tests build with g++ alone
set -euo pipefail

# The program: a compiler, CMake, and the libraries that read compressed input.
packages=(g++ make cmake zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)
tests=yes
if [ "${1:-}" = "--program" ]; then
    tests=no
else
    # The tests: GoogleTest, Python for the command-line and corpus tests, the four
    # compressors for the compressed corpus runs, and groff to check the manual page.
    packages+=(libgtest-dev libgmock-dev python3 gzip bzip2 xz-utils zstd groff-base)
fi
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
if [ "$tests" = yes ]; then
    # The corpus tests check the program against an independent rules library from npm.
    if ! command -v node >/dev/null 2>&1; then
        missing+=(nodejs)
    fi
    if ! command -v npm >/dev/null 2>&1; then
        missing+=(npm)
    fi
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
