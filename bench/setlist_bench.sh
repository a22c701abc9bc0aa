#!/usr/bin/env bash
# The main window's set list and a set's load: listing SETLIST_BENCH_SETS set files
# (default 1000), loading one set with SETLIST_BENCH_LINES FILES lines (default 10000),
# and the growth of a load from 1 000 to 8 000 lines (linear: a ratio near 8).
# Reference tools on the same data, timed as whole commands:
#   list: awk reading the row's key=value fields out of every set file, sorted case-blind;
#   load: awk taking the FILES paths out of the set file and stat reading each file's size
#         and time into a side file.
# Prints the wall times in milliseconds on stderr and "name ratio" lines on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
sets=${SETLIST_BENCH_SETS:-1000}
lines=${SETLIST_BENCH_LINES:-10000}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_setlist

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home

ref_list() {
    LC_ALL=C awk -F= '
        FNR == 1 { name = FILENAME; sub(/.*\//, "", name); sub(/\.[sS][bB][dD]$/, "", name) }
        { sub(/\r$/, "") }
        /^(ItemType|LastRunTime|Duration|ArchiveCount|Status|CreationTime|CurrentDestination|DestCount|RotationType|Scheduler|Type)=/ {
            print name "\t" $1 "\t" substr($0, length($1) + 2)
        }' "$home"/data/*.sbd | sort -f >"$scratch/ref.out"
}

ref_load() {
    LC_ALL=C awk '
        { sub(/\r$/, "") }
        /^<\/FILES>$/ { inside = 0 }
        inside && $0 != "" { sub(/\t.*/, ""); print }
        /^<FILES>$/ { inside = 1 }' "$home/data/Big.sbd" |
        xargs -d '\n' stat -c '%n|%s|%Y' >"$scratch/ref.out"
}

# Milliseconds of one run of a shell function, as a whole command.
wall_ms() {
    local t0 t1
    t0=$(date +%s%N); "$@"; t1=$(date +%s%N)
    echo "scale=3; ($t1 - $t0) / 1000000" | bc -l
}

# Best of three of ours (the tool's own timing) and of the reference on the data the tool
# made; prints "ours_ms ref_ms". The tool checks its own result and fails on a wrong one.
measure() {
    local mode=$1 count=$2 reference=$3 best_ours="" best_ref=""
    for _ in 1 2 3; do
        rm -rf "$home"; mkdir -p "$home"
        local out
        if ! out=$(TARVEX_HOME="$home" QT_QPA_PLATFORM=offscreen "$tool" "$mode" "$count" 2>/dev/null); then
            echo "bench_setlist $mode $count failed" >&2; exit 1
        fi
        local ours; ours=$(awk '{print $2}' <<<"$out")
        local ref; ref=$(wall_ms "$reference")
        if [ -z "$best_ours" ] || (( $(echo "$ours < $best_ours" | bc -l) )); then best_ours=$ours; fi
        if [ -z "$best_ref" ] || (( $(echo "$ref < $best_ref" | bc -l) )); then best_ref=$ref; fi
    done
    echo "$best_ours $best_ref"
}

# (An assignment of its own, so that a failed measurement stops the script.)
result=$(measure list "$sets" ref_list); read -r list_ms list_ref <<<"$result"
result=$(measure load "$lines" ref_load); read -r load_ms load_ref <<<"$result"
result=$(measure load 1000 ref_load); read -r load_1k ref_1k <<<"$result"
result=$(measure load 8000 ref_load); read -r load_8k ref_8k <<<"$result"
{
    echo "setlist_list_${sets}_sets_ms $list_ms (awk+sort $list_ref)"
    echo "setlist_load_${lines}_lines_ms $load_ms (awk+stat $load_ref)"
    echo "setlist_load_1000_lines_ms $load_1k (awk+stat $ref_1k)"
    echo "setlist_load_8000_lines_ms $load_8k (awk+stat $ref_8k)"
} >&2
echo "setlist_list_${sets}_sets_vs_awk $(ratio "$list_ms" "$list_ref")"
echo "setlist_load_${lines}_lines_vs_awk_stat $(ratio "$load_ms" "$load_ref")"
echo "setlist_load_8k_over_1k $(ratio "$load_8k" "$load_1k")"
echo "setlist_reference_8k_over_1k $(ratio "$ref_8k" "$ref_1k")"
