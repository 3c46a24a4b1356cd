#!/usr/bin/env bash
# A short tour: a sample of three games with faults in them, what tarnwick reports about
# them, the games it writes out cleaned and in another notation, and a compressed input.
set -euo pipefail
program=$(realpath "${1:?usage: demo.sh PROGRAM}")
cd "$(dirname "$0")/.."

section() { printf '\n== %s\n\n' "$1"; }

section "The sample: three games; one has an illegal move, one a mistyped tag, one no result"
cat examples/demo.pgn

section "What tarnwick finds:  tarnwick -r examples/demo.pgn"
"$program" -r examples/demo.pgn 2>&1 || true

section "The games it keeps, cleaned, in long algebraic notation:  tarnwick -s -Wlalg examples/demo.pgn 2>/dev/null"
"$program" -s -Wlalg examples/demo.pgn 2>/dev/null

section "Compressed input is read directly:  gzip -c examples/demo.pgn | tarnwick -s -Wuci 2>/dev/null"
gzip -c examples/demo.pgn | "$program" -s -Wuci 2>/dev/null
