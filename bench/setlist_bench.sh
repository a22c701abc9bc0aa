#!/usr/bin/env bash
# The main window's set list and a set's load: listing SETLIST_BENCH_SETS set files
# (default 1000), loading one set with SETLIST_BENCH_LINES FILES lines (default 10000),
# and the growth of a load from 1 000 to 8 000 lines (linear: a ratio near 8).
# Prints wall times in milliseconds and "name ratio" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
sets=${SETLIST_BENCH_SETS:-1000}
lines=${SETLIST_BENCH_LINES:-10000}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_setlist

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Best of three runs of one measurement; prints the milliseconds.
best() {
    local best_ms=""
    for _ in 1 2 3; do
        rm -rf "$scratch/home"; mkdir -p "$scratch/home"
        local ms; ms=$(TARVEX_HOME="$scratch/home" QT_QPA_PLATFORM=offscreen "$tool" "$@" 2>/dev/null | awk '{print $2}')
        if [ -z "$best_ms" ] || (( $(echo "$ms < $best_ms" | bc -l) )); then best_ms=$ms; fi
    done
    echo "$best_ms"
}

list_ms=$(best list "$sets")
load_ms=$(best load "$lines")
load_1k=$(best load 1000)
load_8k=$(best load 8000)
echo "setlist_list_${sets}_sets_ms $list_ms"
echo "setlist_load_${lines}_lines_ms $load_ms"
echo "setlist_load_1000_lines_ms $load_1k"
echo "setlist_load_8000_lines_ms $load_8k"
echo "setlist_load_8k_vs_1k $(ratio "$load_8k" "$load_1k")"
