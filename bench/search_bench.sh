#!/usr/bin/env bash
# File search against GNU find on the same generated tree, same two masks, after a warm-up.
# Prints "search_vs_find <ratio>" (our wall time / find's; best of SEARCH_BENCH_RUNS each).
# The search also reads the size of every file below the folder (the size of a source folder
# that the run keeps in the set file, so the sources are walked once): "search_vs_find_sizes"
# sets it against find reading every file's size too.
# Sizes: SEARCH_BENCH_FILES (100000) files spread over SEARCH_BENCH_FOLDERS (5000) folders.
set -euo pipefail
cd "$(dirname "$0")/.."

files=${SEARCH_BENCH_FILES:-100000}
folders=${SEARCH_BENCH_FOLDERS:-5000}
runs=${SEARCH_BENCH_RUNS:-5}
source bench/lib.sh
bench_build
driver="$BENCH_BUILD/bench/bench_search"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
# Two levels of folders, files spread evenly; mixed extensions and letter case.
python3 - "$tree" "$files" "$folders" <<'PY'
import os, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top = max(1, int(folders ** 0.5))
paths = []
for i in range(folders):
    if i < top:
        paths.append(os.path.join(root, "dir%03d" % i))
    else:
        paths.append(os.path.join(root, "dir%03d" % (i % top), "Sub Folder %05d" % i))
for p in paths:
    os.makedirs(p, exist_ok=True)
exts = [".txt", ".doc", ".JPG", ".jpg", ".log", "", ".tar.gz", ".TXT", ".pdf", ".xml"]
for n in range(files):
    folder = paths[n % len(paths)]
    name = "file %06d%s" % (n, exts[n % len(exts)])
    with open(os.path.join(folder, name), "wb"):
        pass
PY

ours() { "$driver" "$tree" '*.txt|*.JPG' >/dev/null; }
theirs() { find "$tree" -type f \( -iname '*.txt' -o -iname '*.jpg' \) >/dev/null; }
sized() { find "$tree" -type f -printf '%s %p\n' >/dev/null; }

# Same result set first, then timings.
diff <("$driver" "$tree" '*.txt|*.JPG' | sort) \
     <(find "$tree" -type f \( -iname '*.txt' -o -iname '*.jpg' \) | sort) >/dev/null \
    || { echo "search_vs_find: results differ from find" >&2; exit 1; }

best() { # best wall time in ns of $runs runs of the function $1
    local fn=$1 best_ns= t0 t1
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N); $fn; t1=$(date +%s%N)
        if [ -z "$best_ns" ] || [ $((t1 - t0)) -lt "$best_ns" ]; then best_ns=$((t1 - t0)); fi
    done
    echo "$best_ns"
}
ours; theirs; sized # warm-up: the tree is in the page cache for all
our_ns=$(best ours)
find_ns=$(best theirs)
sized_ns=$(best sized)
echo "search_ms $((our_ns / 1000000)) find_ms $((find_ns / 1000000)) find_sizes_ms $((sized_ns / 1000000))" >&2
python3 -c "print('search_vs_find %.2f' % ($our_ns / $find_ns))"
python3 -c "print('search_vs_find_sizes %.2f' % ($our_ns / $sized_ns))"
