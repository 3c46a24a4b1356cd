#!/usr/bin/env bash
# Installs the peer tools the benchmark compares against, by package name:
# Scid (Debian package scid, driven through tkscid) and chessops (npm); also zstd, which
# compresses the input for the compressed-input job.
set -euo pipefail
work=${1:?usage: setup-peers.sh WORKDIR}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
if ! command -v tkscid >/dev/null 2>&1 && [ ! -x /usr/games/tkscid ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq scid >/dev/null
fi
if [ ! -x /usr/bin/time ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq time >/dev/null
fi
if ! command -v zstd >/dev/null 2>&1; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq zstd >/dev/null
fi
if ! command -v node >/dev/null 2>&1; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm >/dev/null
fi
mkdir -p "$work/node"
cp "$here/package.json" "$work/node/package.json"
if [ ! -d "$work/node/node_modules/chessops" ]; then
    (cd "$work/node" && npm install --no-audit --no-fund --silent)
fi
