#!/usr/bin/env bash
# The copy of a file listed empty and written to GROWN_BENCH_MIB (default 64) MiB before its
# copy (a download, a file being written when the run began) against the copy of the same file
# already that large when listed, the same run (bench_grown) otherwise, taking turns, the
# median of GROWN_BENCH_PAIRS (7) pairs of the copies' own seconds. Prints
#   grown_copy_vs_listed_large   (target <= 1.5: reads are full-sized whatever size was listed)
set -euo pipefail
cd "$(dirname "$0")/.."

mib=${GROWN_BENCH_MIB:-64}
pairs=${GROWN_BENCH_PAIRS:-7}
source bench/lib.sh
bench_build bench_grown
tool=$BENCH_BUILD/bench/bench_grown

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVEX_HOME=$work/home

# copy_seconds KIND: one run of its own (fresh source and target), the copy's seconds.
copy_seconds() {
    rm -rf "$work/src" "$work/out" "$TARVEX_HOME"
    mkdir -p "$work/src" "$work/out"
    sync
    "$tool" "$work/src" "$work/out" "$1" "$mib"
}

times=()
for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
        grown=$(copy_seconds grown)
        large=$(copy_seconds large)
    else
        large=$(copy_seconds large)
        grown=$(copy_seconds grown)
    fi
    cmp -s "$work/out$work/src/f.dat" "$work/src/f.dat"
    times+=("$grown $large")
done
printf '%s\n' "${times[@]}" | python3 -c '
import statistics, sys
pairs = [tuple(float(v) for v in line.split()) for line in sys.stdin]
print(f"grown_copy_vs_listed_large {statistics.median(g / l for g, l in pairs):.3f}")
g = statistics.median(g for g, _ in pairs)
l = statistics.median(l for _, l in pairs)
print(f"# grown_copy: median seconds grown {g:.3f}, listed large {l:.3f} ({len(pairs)} pairs)", file=sys.stderr)
'
