#!/usr/bin/env bash
# A backup run's listing (from its start to its first copy, bench_listing) for a set of
# TARVEX_BENCH_LISTING_FILES (default 1000) files, each on a FILES line of its own, against
# one FILES line naming the folder that holds the same files (target: at most 2 x). The best
# of three runs each; prints the seconds on stderr and "name ratio" on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${TARVEX_BENCH_LISTING_FILES:-1000}
source bench/lib.sh
bench_build bench_listing
tool=$BENCH_BUILD/bench/bench_listing

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source" "$work/target"
for ((i = 0; i < files; i++)); do printf 'file %d\n' "$i" >"$work/source/file $i.txt"; done

# best MODE: the fewest seconds of three listings of the set MODE makes.
best() {
    local mode=$1 fewest="" took
    for _ in 1 2 3; do
        rm -rf "$work/home" "$work/target"; mkdir -p "$work/home" "$work/target"
        if ! took=$(TARVEX_HOME="$work/home" QT_QPA_PLATFORM=offscreen "$tool" "$work/source" "$work/target" "$mode"); then
            echo "bench_listing $mode reached no copy" >&2; exit 1
        fi
        if [[ -z $fewest ]] || (($(echo "$took < $fewest" | bc -l))); then fewest=$took; fi
    done
    echo "$fewest"
}

lines_s=$(best lines)
folder_s=$(best folder)
echo "listing_${files}_lines_s $lines_s (one folder line $folder_s)" >&2
echo "listing_${files}_lines_vs_one_folder_line $(ratio "$lines_s" "$folder_s")"
