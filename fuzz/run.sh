#!/usr/bin/env bash
# Runs every fuzz target for a given time each, from seeds gathered at run time: the
# small seeds kept in fuzz/seeds, the input files of the command-line case tables, the
# examples, and (when it is beside the checkout) a few small real-game files. Findings
# are written to the build's fuzz/findings directory and fail the run.
# usage: fuzz/run.sh BUILD_DIR SECONDS [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
jobs=${3:-1}
work=$build/fuzz/work
mkdir -p "$work" "$build/fuzz/findings"

python3 fuzz/gather_seeds.py "$work" ../shared/corpus

status=0
for target in "$build"/fuzz/fuzz_*; do
    name=$(basename "$target")
    kind=${name#fuzz_}
    corpus=$work/corpus-$kind
    mkdir -p "$corpus"
    echo "== $name for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$target" "$corpus" "$work/seeds-$kind" -max_total_time="$seconds" \
        -max_len=8192 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -jobs="$jobs" -workers="$jobs" -artifact_prefix="$build/fuzz/findings/$name-" \
        2>"$work/$name.log"; then
        status=1
        echo "$name found a fault:"
        grep -E "ERROR|SUMMARY|Test unit written" "$work/$name.log" | head -20
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$name.log" | sed "s/^/  /" || true
    rm -f fuzz-*.log
done
exit $status
