#!/usr/bin/env bash
# Archive and extraction speed and archive size against Info-ZIP's zip and unzip, both
# deflating at level 6 (ours always does; zip is given -6), on real mixed data: a copy of
# 6000 files of /usr/include (C headers) plus ZIP_BENCH_RANDOM_MIB MiB (40) of
# incompressible files. Whole processes on both sides, taking turns, the median of
# ZIP_BENCH_PAIRS (5) pairs. Prints "name ratio" lines (ours / Info-ZIP's; lower is better):
#   zip_time_ratio    our archive time / zip -6 -r -q       (target <= 0.9)
#   zip_size_ratio    our archive size / zip's              (target <= 1.02)
#   unzip_time_ratio  our extraction time / unzip -q        (target <= 1.1)
# and, for a home folder's many small files in one archive (ZIP_BENCH_SMALL, "1000 10000
# 100000" by default: counts of files of 100 to 2000 bytes, 1000 to a folder):
#   small_files_<count>_time_ratio   our archive time / zip -r -6 -q   (target <= 1.5)
set -euo pipefail
cd "$(dirname "$0")/.."
random_mib=${ZIP_BENCH_RANDOM_MIB:-40}
pairs=${ZIP_BENCH_PAIRS:-5}

source bench/lib.sh
bench_build bench_zip
cli=$BENCH_BUILD/bench/bench_zip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
[ "$random_mib" -gt 0 ] && mkdir "$work/tree/random" # an empty folder would not be archived by us
# The first ZIP_BENCH_HEADERS (6000) files of /usr/include.
find /usr/include -type f | sort | awk -v n="${ZIP_BENCH_HEADERS:-6000}" 'NR <= n' | xargs -d '\n' cp --parents -t "$work/tree"
for i in $(seq "$random_mib"); do head -c $((1024 * 1024)) /dev/urandom > "$work/tree/random/r$i.bin"; done
find "$work/tree" -type f | sort > "$work/list"
echo "data: $(wc -l < "$work/list") files, $(du -sm "$work/tree" | cut -f1) MiB" >&2

W=$(q "$work")
bench_pairs zip_time_ratio "$pairs" "$(q "$cli") zip $W/ours.zip $W/list" "zip -6 -r -q $W/ref.zip $W/tree" \
    "rm -f $W/ours.zip" "rm -f $W/ref.zip"
bench_pairs unzip_time_ratio "$pairs" "$(q "$cli") unzip $W/ours.zip $W/out1" "unzip -q $W/ref.zip -d $W/out2" \
    "rm -rf $W/out1" "rm -rf $W/out2"
diff -r "$work/out1$work/tree" "$work/tree" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }
ours_size=$(stat -c %s "$work/ours.zip")
ref_size=$(stat -c %s "$work/ref.zip")
printf 'zip_size_ratio %.4f\n' "$(echo "$ours_size / $ref_size" | bc -l)"

# Many small files in one archive: the single-archive run of a home folder.
for count in ${ZIP_BENCH_SMALL:-1000 10000 100000}; do
    small=$work/small$count
    mkdir -p "$small"
    small_files "$small" "$count"
    find "$small" -type f | sort > "$work/small.list"
    bench_pairs "small_files_${count}_time_ratio" "$pairs" "$(q "$cli") zip $W/small.zip $W/small.list" \
        "zip -r -6 -q $W/small_ref.zip $(q "$small")" "rm -f $W/small.zip" "rm -f $W/small_ref.zip"
    [ "$(unzip -Z1 "$work/small.zip" | wc -l)" -eq "$count" ] || { echo "the archive of $count files is incomplete" >&2; exit 1; }
    rm -rf "$small" "$work/small.zip" "$work/small_ref.zip"
done
