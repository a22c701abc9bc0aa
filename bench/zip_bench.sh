#!/usr/bin/env bash
# Archive and extraction speed and archive size against Info-ZIP's zip and unzip, both
# deflating at level 6 (ours always does; zip is given -6), on real mixed data: a copy of
# 6000 files of /usr/include (C headers) plus ZIP_BENCH_RANDOM_MIB MiB (40) of
# incompressible files. Prints "name ratio" lines (ours / Info-ZIP's; lower is better):
#   zip_time_ratio    our archive time / zip -6 -r -q       (target <= 0.9)
#   zip_size_ratio    our archive size / zip's              (target <= 1.02)
#   unzip_time_ratio  our extraction time / unzip -q        (target <= 1.1)
# and, for a home folder's many small files in one archive (ZIP_BENCH_SMALL, "10000 100000"
# by default: counts of files of 100 to 2000 bytes, 1000 to a folder):
#   small_files_<count>_time_ratio   our archive time / zip -r -6 -q
set -euo pipefail
cd "$(dirname "$0")/.."
random_mib=${ZIP_BENCH_RANDOM_MIB:-40}
runs=${ZIP_BENCH_RUNS:-3}

source bench/lib.sh
bench_build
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

# Best of $runs wall-clock seconds of a command.
best() {
    local best_t=""
    for _ in $(seq "$runs"); do
        eval "$2" >/dev/null 2>&1 || true
        local s e
        s=$(date +%s.%N); eval "$1"; e=$(date +%s.%N)
        local t; t=$(echo "$e - $s" | bc -l)
        if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
    done
    echo "$best_t"
}

sync
ours_zip=$(best "'$cli' zip '$work/ours.zip' '$work/list'" "rm -f '$work/ours.zip'")
ref_zip=$(best "zip -6 -r -q '$work/ref.zip' '$work/tree'" "rm -f '$work/ref.zip'")
ours_unzip=$(best "'$cli' unzip '$work/ours.zip' '$work/out1'" "rm -rf '$work/out1'")
ref_unzip=$(best "unzip -q '$work/ref.zip' -d '$work/out2'" "rm -rf '$work/out2'")
diff -r "$work/out1$work/tree" "$work/tree" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }

ours_size=$(stat -c %s "$work/ours.zip")
ref_size=$(stat -c %s "$work/ref.zip")
printf 'zip_time_ratio %.3f\n' "$(echo "$ours_zip / $ref_zip" | bc -l)"
printf 'zip_size_ratio %.4f\n' "$(echo "$ours_size / $ref_size" | bc -l)"
printf 'unzip_time_ratio %.3f\n' "$(echo "$ours_unzip / $ref_unzip" | bc -l)"

# Many small files in one archive: the single-archive run of a home folder.
for count in ${ZIP_BENCH_SMALL:-10000 100000}; do
    small=$work/small$count
    mkdir -p "$small"
    python3 - "$small" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
words = [b"alpha", b"beta", b"gamma", b"delta", b"backup", b"note", b"2026", b"\n"]
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(rng.randint(20, 400)))[:2000])
PY
    find "$small" -type f | sort > "$work/small.list"
    sync
    ours=$(best "'$cli' zip '$work/small.zip' '$work/small.list'" "rm -f '$work/small.zip'")
    ref=$(best "zip -r -6 -q '$work/small_ref.zip' '$small'" "rm -f '$work/small_ref.zip'")
    [ "$(unzip -Z1 "$work/small.zip" | wc -l)" -eq "$count" ] || { echo "the archive of $count files is incomplete" >&2; exit 1; }
    printf 'small_files_%s_time_ratio %.3f\n' "$count" "$(echo "$ours / $ref" | bc -l)"
    rm -rf "$small" "$work/small.zip" "$work/small_ref.zip"
done
