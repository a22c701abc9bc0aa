#!/usr/bin/env bash
# Load, update and save of a set file at two sizes (default 1 MB and 8 MB; override with
# SETFILE_BENCH_SMALL_MB / SETFILE_BENCH_LARGE_MB). The sources named in FILES exist, so
# every FILES line is rewritten with its date and size. Time linear in the size gives a
# large/small ratio close to the size ratio. The reference tool is sed making the same
# text changes (the Status line, a date and size appended to every FILES line) and writing
# the file anew on the same data (it reads no file facts).
# Prints "name ratio" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
small=${SETFILE_BENCH_SMALL_MB:-1}
large=${SETFILE_BENCH_LARGE_MB:-8}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_setfile

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Best of three runs: milliseconds of load+update+save for our store, and of sed's
# rewrite of the same file for the reference.
measure() {
    local mb=$1 best_ours="" best_ref=""
    for _ in 1 2 3; do
        rm -rf "$scratch/home"; mkdir -p "$scratch/home"
        read -r _ load update save < <(TARVEX_HOME="$scratch/home" "$tool" "$mb")
        local ours; ours=$(echo "$load + $update + $save" | bc -l)
        local file="$scratch/home/data/bench.sbd"
        local t0 t1; t0=$(date +%s%N)
        sed -e 's/^Status=.*\r$/Status=Success\r/' \
            -e '/^<FILES>\r$/,/^<\/FILES>\r$/ s/^\(\/[^\t\r]*\)\(\t[^\r]*\)\{0,1\}\r$/\1\t46000.5\t1\r/' \
            "$file" > "$file.tmp" && mv "$file.tmp" "$file"
        t1=$(date +%s%N)
        local ref; ref=$(echo "($t1 - $t0) / 1000000" | bc -l)
        if [ -z "$best_ours" ] || (( $(echo "$ours < $best_ours" | bc -l) )); then best_ours=$ours; fi
        if [ -z "$best_ref" ] || (( $(echo "$ref < $best_ref" | bc -l) )); then best_ref=$ref; fi
    done
    echo "$best_ours $best_ref"
}

read -r ours_small ref_small < <(measure "$small")
read -r ours_large ref_large < <(measure "$large")
printf 'setfile_%smb_ms %.2f\n' "$small" "$ours_small" >&2
printf 'setfile_%smb_ms %.2f\n' "$large" "$ours_large" >&2
printf 'setfile_%smb_vs_sed %.2f\n' "$small" "$(echo "$ours_small / $ref_small" | bc -l)"
printf 'setfile_%smb_vs_sed %.2f\n' "$large" "$(echo "$ours_large / $ref_large" | bc -l)"
printf 'setfile_%smb_over_%smb %.2f\n' "$large" "$small" "$(echo "$ours_large / $ours_small" | bc -l)"
printf 'setfile_size_ratio %.2f\n' "$(echo "$large / $small" | bc -l)"
