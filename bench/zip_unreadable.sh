#!/usr/bin/env bash
# The cost of unreadable files to the single archive: ZIP_UNREADABLE_FILES (10000) files of
# 4 KiB served by the test suite's FUSE file system (tests/peers/shortreads_fs.py, run as
# root), of which 0, 1, 10 and 50 fail every read with EIO, spread over the list. Whole
# archive processes, taking turns with the same list where no file fails, the median of
# ZIP_UNREADABLE_PAIRS (5) pairs. Prints "name ratio" lines (with bad files / without; lower
# is better):
#   unreadable_<n>_time_ratio   archive time with n unreadable files / with none   (target <= 2 at 50)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${ZIP_UNREADABLE_FILES:-10000}
pairs=${ZIP_UNREADABLE_PAIRS:-5}

source bench/lib.sh
bench_build bench_zip
cli=$BENCH_BUILD/bench/bench_zip

work=$(mktemp -d)
served=$work/served
mkdir -p "$work/real" "$served"
python3 - "$work/real" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    data = bytes(rng.choice(b"abcdefgh backup note\n") for _ in range(4096))
    for name in ("f%05d.txt" % i, "f%05d-eio.txt" % i): # the file system fails every read of the second
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
PY
/usr/bin/python3 tests/peers/shortreads_fs.py "$work/real" "$served" 65536 >"$work/fs.log" 2>&1 &
fs=$!
trap 'umount "$served" 2>/dev/null; wait "$fs" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 150); do grep -q READY "$work/fs.log" && break; sleep 0.1; done
grep -q READY "$work/fs.log" || { echo "no FUSE file system: $(cat "$work/fs.log")" >&2; exit 1; }

# list BAD: the files in order, every (files / BAD)-th the unreadable one of its pair.
list() {
    python3 - "$served" "$files" "$1" <<'PY'
import sys
served, count, bad = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
step = count // bad if bad else 0
for i in range(count):
    eio = bad and i % step == step // 2 and i // step < bad
    print("%s/d%02d/f%05d%s.txt" % (served, i // 1000, i, "-eio" if eio else ""))
PY
}
list 0 > "$work/list0"
W=$(q "$work")
for bad in 0 1 10 50; do
    list "$bad" > "$work/list$bad"
    # The archive names the unreadable files and answers "not read": that is no failure here.
    bench_pairs "unreadable_${bad}_time_ratio" "$pairs" "$(q "$cli") zip $W/bad.zip $W/list$bad 2>/dev/null || true" \
        "$(q "$cli") zip $W/none.zip $W/list0" "rm -f $W/bad.zip" "rm -f $W/none.zip"
    held=$(unzip -Z1 "$work/bad.zip" | wc -l)
    [ "$held" -eq $((files - bad)) ] || { echo "the archive with $bad unreadable files holds $held entries" >&2; exit 1; }
done
