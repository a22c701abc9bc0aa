#!/usr/bin/env bash
# Archive and extraction speed and archive size against Info-ZIP's zip and unzip.
# Prints "name ratio" lines (ours / Info-ZIP's; lower is better):
#   zip_time_ratio    our archive time / zip -r -q          (target <= 1.1)
#   zip_size_ratio    our archive size / zip's              (target <= 1.02)
#   unzip_time_ratio  our extraction time / unzip -q        (target <= 1.1)
# Data: ZIP_BENCH_FILES files (2000) of ZIP_BENCH_MIB MiB in all (300), half text, half random.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${ZIP_BENCH_FILES:-2000}
mib=${ZIP_BENCH_MIB:-300}
runs=${ZIP_BENCH_RUNS:-3}

source bench/lib.sh
bench_build
cli=$BENCH_BUILD/bench/bench_zip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/tree" "$files" "$mib" <<'PY'
import os, random, sys
root, files, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 10))) for _ in range(5000)]
per = mib * 1024 * 1024 // files
for i in range(files):
    folder = os.path.join(root, "d%02d" % (i % 40), "s%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    size = max(1, int(per * rnd.uniform(0.2, 1.8)))
    if i % 2:
        data = os.urandom(size)
    else:
        out = bytearray()
        while len(out) < size:
            out += b" ".join(rnd.choice(words) for _ in range(12)) + b"\n"
        data = bytes(out[:size])
    with open(os.path.join(folder, "f%05d.%s" % (i, "bin" if i % 2 else "txt")), "wb") as f:
        f.write(data)
PY
find "$work/tree" -type f | sort > "$work/list"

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
ref_zip=$(best "zip -r -q '$work/ref.zip' '$work/tree'" "rm -f '$work/ref.zip'")
ours_unzip=$(best "'$cli' unzip '$work/ours.zip' '$work/out1'" "rm -rf '$work/out1'")
ref_unzip=$(best "unzip -q '$work/ref.zip' -d '$work/out2'" "rm -rf '$work/out2'")
diff -r "$work/out1$work/tree" "$work/tree" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }

ours_size=$(stat -c %s "$work/ours.zip")
ref_size=$(stat -c %s "$work/ref.zip")
printf 'zip_time_ratio %.3f\n' "$(echo "$ours_zip / $ref_zip" | bc -l)"
printf 'zip_size_ratio %.4f\n' "$(echo "$ours_size / $ref_size" | bc -l)"
printf 'unzip_time_ratio %.3f\n' "$(echo "$ours_unzip / $ref_unzip" | bc -l)"
