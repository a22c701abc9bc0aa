#!/usr/bin/env bash
# A restore of a whole version from a local folder (the whole bench_restore process, its status
# shown in the restore window offscreen as a person's restore shows it) below a new folder,
# against unzip of the same archive (compression 1) and cp -a of the same tree (compression 0),
# taking turns, the median of TARVEX_BENCH_RESTORE_PAIRS (5) pairs. Trees of 4 KiB files
# (TARVEX_BENCH_RESTORE_SMALL, "1000 10000" by default; 1000 to a folder).
# Prints "name ratio" (targets: <= 1.2 against unzip, <= 2 against cp -a), the ratios against
# unzip and against cp -a each followed by a flush of the disk it wrote (target for the copies:
# <= 1.25), and the restore in its window against the same restore without a window (target:
# <= 1.1).
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=${TARVEX_BENCH_RESTORE_PAIRS:-5}
source bench/lib.sh
bench_build bench_run bench_restore
run=$BENCH_BUILD/bench/bench_run
restore=$BENCH_BUILD/bench/bench_restore

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=$(q "$work")
R=$(q "$restore")
export TARVEX_HOME=$work/home

# "restore_bench.sh partial": one archive of 100 000 small files instead. A partial restore of
# 1 100 of its entries against one of 1 000 (target: <= 1; above 1 023 chosen entries the
# whole archive was once unpacked), and the peak memory of restoring every entry against
# unzip's (printed in MiB too; target: <= 64 MiB).
if [[ ${1:-} == partial ]]; then
    python3 - "$work/src" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(100000):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file %06d.txt" % i), "w") as f:
        f.write("entry %d\n" % i)
PY
    find "$work/src" -type f | sort >"$work/list"
    awk 'NR % 100 == 0' "$work/list" >"$work/list1000"
    awk 'NR % 90 == 0 && n++ < 1100' "$work/list" >"$work/list1100"
    "$run" "$work/src" 1 folder "$work/store1" >/dev/null
    bench_pairs "restore_partial_1100_vs_1000_of_100000" "$pairs" \
        "$R $W/store1 1 $W/store1/Bench.zip $W/new1 $W/list1100" "$R $W/store1 1 $W/store1/Bench.zip $W/new2 $W/list1000" \
        "rm -rf $W/new1" "rm -rf $W/new2"
    rm -rf "$work/new1" "$work/ref1"
    ours=$(/usr/bin/time -f %M "$restore" "$work/store1" 1 "$work/store1/Bench.zip" "$work/new1" "$work/list" 2>&1 >/dev/null | tail -1)
    theirs=$(/usr/bin/time -f %M unzip -q "$work/store1/Bench.zip" -d "$work/ref1" 2>&1 >/dev/null | tail -1)
    echo "restore_100000_peak_memory_vs_unzip $(ratio "$ours" "$theirs")"
    echo "restore_100000_peak_memory_mib $(ratio "$ours" 1024)"
    exit 0
fi

for count in ${TARVEX_BENCH_RESTORE_SMALL:-1000 10000}; do
    rm -rf "$work/src" "$work/store0" "$work/store1"
    python3 - "$work/src" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(count)
words = [bytes(rnd.choice(b"abcdefghij klmnop\n") for _ in range(12)) for _ in range(500)]
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    data = os.urandom(4096) if i % 2 else b"".join(rnd.choice(words) for _ in range(342))[:4096]
    with open(os.path.join(folder, "file %05d.dat" % i), "wb") as f:
        f.write(data)
PY
    find "$work/src" -type f | sort >"$work/list"
    "$run" "$work/src" 0 folder "$work/store0" >/dev/null
    "$run" "$work/src" 1 folder "$work/store1" >/dev/null

    bench_pairs "restore_${count}x4k_compression1_vs_unzip" "$pairs" \
        "$R $W/store1 1 $W/store1/Bench.zip $W/new1 $W/list" "unzip -q $W/store1/Bench.zip -d $W/ref1" \
        "rm -rf $W/new1" "rm -rf $W/ref1"
    # The restore makes its files durable before it says "Done!"; unzip leaves them to the
    # kernel. The same comparison with the reference flushing its disk too:
    bench_pairs "restore_${count}x4k_compression1_vs_unzip_and_sync" "$pairs" \
        "$R $W/store1 1 $W/store1/Bench.zip $W/new1 $W/list" "unzip -q $W/store1/Bench.zip -d $W/ref1 && sync -f $W/ref1" \
        "rm -rf $W/new1" "rm -rf $W/ref1"
    bench_pairs "restore_${count}x4k_compression1_window_vs_none" "$pairs" \
        "$R $W/store1 1 $W/store1/Bench.zip $W/new1 $W/list" \
        "TARVEX_BENCH_QUIET=1 $R $W/store1 1 $W/store1/Bench.zip $W/new2 $W/list" \
        "rm -rf $W/new1" "rm -rf $W/new2"
    bench_pairs "restore_${count}x4k_compression0_vs_cp_a" "$pairs" \
        "$R $W/store0 0 - $W/new0 $W/list" "cp -a $W/src $W/ref0" "rm -rf $W/new0" "rm -rf $W/ref0"
    bench_pairs "restore_${count}x4k_compression0_vs_cp_a_and_sync" "$pairs" \
        "$R $W/store0 0 - $W/new0 $W/list" "cp -a $W/src $W/ref0 && sync -f $W/ref0" "rm -rf $W/new0" "rm -rf $W/ref0"
    diff -r "$work/src" "$work/new0$work/src" >/dev/null || { echo "restored tree differs" >&2; exit 1; }
    diff -r "$work/src" "$work/new1$work/src" >/dev/null || { echo "restored tree differs" >&2; exit 1; }
    diff -r "$work/src" "$work/new2$work/src" >/dev/null || { echo "restored tree differs" >&2; exit 1; }
done
