#!/usr/bin/env bash
# A backup run to a local folder (the whole bench_run process, its status shown in the run
# window offscreen as a person's run shows it) against the same work done by standard tools,
# taking turns, the median of TARVEX_BENCH_RUN_PAIRS (5) pairs:
#   compression 1 / (zip -r -6 + cp of the archive) and / (zip -r -6 && sync -f: the run flushes
#   its archive's disk too), compression 0 / cp -a and / (cp -a && sync -f:
#   the run flushes its destination's disk before it records the version), and compression 1
#   with encryption / (zip -r -6 | openssl enc -bf-cbc), and for the sets of small files also
#   copies into a timestamp folder of the run's own / (cp -a && sync -f), and copies with
#   "Enable Logging" on (the run writes status.log) / (cp -a && sync -f)
#   (targets: copies <= 1.25 x cp -a && sync -f with or without a timestamp folder, <= 1.35 with
#   logging on; one archive <= 1.2 x zip -r -6 && sync -f; encrypted <= 1.15)
# on a tree of TARVEX_BENCH_RUN_FILES (default 1000; 0 leaves that tree out) files of
# TARVEX_BENCH_RUN_KB (default 200) KiB in 50 folders (half random, half text-like), and on sets of 4 KiB files
# (TARVEX_BENCH_RUN_SMALL, "1000 10000" by default; 1000 to a folder). Run as root, it also
# copies 1000 files of 4 KiB onto a FUSE disk of a loop image (TARVEX_BENCH_RUN_FUSE: exfat,
# the default, through exfat-fuse; ntfs through ntfs-3g; none leaves it out) / (cp -a && sync -f)
# onto the same disk (target <= 1.2). Prints "name ratio".
set -euo pipefail
cd "$(dirname "$0")/.."

files=${TARVEX_BENCH_RUN_FILES:-1000}
kb=${TARVEX_BENCH_RUN_KB:-200}
pairs=${TARVEX_BENCH_RUN_PAIRS:-5}
source bench/lib.sh
bench_build bench_run
tool=$BENCH_BUILD/bench/bench_run

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=$(q "$work")
T=$(q "$tool")
export TARVEX_HOME=$work/home

password=0123456789abcdef # 16 bytes: openssl's Blowfish key length
hexkey=$(printf %s "$password" | od -An -tx1 | tr -d ' \n')
openssl_enc="openssl enc -bf-cbc -provider legacy -provider default -K $hexkey -iv 0000000000000000"

# make_tree FOLDER FILES KB SPREAD: FILES files of KB KiB, spread over SPREAD folders or 1000 to a folder.
make_tree() {
    python3 - "$@" <<'PY'
import os, random, sys
root, files, kb, spread = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghij klmnop\n") for _ in range(12)) for _ in range(500)]
for i in range(files):
    folder = os.path.join(root, "folder %02d" % (i % 50) if spread == "spread" else "d%03d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    size = kb * 1024
    data = os.urandom(size) if i % 2 else b"".join(rnd.choice(words) for _ in range(size // 12 + 1))[:size]
    with open(os.path.join(folder, "file %05d.dat" % i), "wb") as f:
        f.write(data)
PY
}

# cases LABEL: the copy and archive cases on $work/src.
cases() {
    local label=$1
    bench_pairs "run_folder_${label}_compression0_vs_cp_a" "$pairs" "$T $W/src 0 folder $W/out0" \
        "cp -a $W/src $W/ref0" "rm -rf $W/out0" "rm -rf $W/ref0"
    bench_pairs "run_folder_${label}_compression0_vs_cp_a_and_sync" "$pairs" "$T $W/src 0 folder $W/out0" \
        "cp -a $W/src $W/ref0 && sync -f $W/ref0" "rm -rf $W/out0" "rm -rf $W/ref0"
    bench_pairs "run_folder_${label}_compression1_vs_zip_cp" "$pairs" "$T $W/src 1 folder $W/out1" \
        "cd $W && zip -qr6 $W/ref.zip src && mkdir -p $W/ref1 && cp $W/ref.zip $W/ref1/" \
        "rm -rf $W/out1" "rm -rf $W/ref1 $W/ref.zip"
    bench_pairs "run_folder_${label}_compression1_vs_zip_and_sync" "$pairs" "$T $W/src 1 folder $W/out1" \
        "mkdir -p $W/ref1 && cd $W && zip -qr6 $W/ref1/ref.zip src && sync -f $W/ref1/ref.zip" \
        "rm -rf $W/out1" "rm -rf $W/ref1"
    cmp -s <(cd "$work/src" && find . -type f | sort) <(cd "$work/out0$work/src" && find . -type f | sort) \
        || { echo "compression 0 copy differs" >&2; exit 1; }
    unzip -tq "$work/out1/Bench.zip" >/dev/null || { echo "archive fails unzip -t" >&2; exit 1; }
}

if ((files > 0)); then
    make_tree "$work/src" "$files" "$kb" spread
    cases "${files}x${kb}k"
    bench_pairs "run_folder_${files}x${kb}k_encrypted_vs_zip_openssl" "$pairs" \
        "TARVEX_BENCH_PASSWORD=$password $T $W/src 1 folder $W/outbf" \
        "mkdir -p $W/refbf && cd $W && zip -qr6 - src | $openssl_enc > $W/refbf/ref.zip.bf" \
        "rm -rf $W/outbf" "rm -rf $W/refbf"
    [ -s "$work/outbf/Bench.zip.bf" ] || { echo "no encrypted archive" >&2; exit 1; }
fi

for count in ${TARVEX_BENCH_RUN_SMALL:-1000 10000}; do
    rm -rf "$work/src"
    make_tree "$work/src" "$count" 4 per1000
    cases "${count}x4k"
    bench_pairs "run_folder_${count}x4k_compression0_timestamped_vs_cp_a_and_sync" "$pairs" \
        "TARVEX_BENCH_TIMESTAMPS=1 $T $W/src 0 folder $W/out0" "cp -a $W/src $W/ref0 && sync -f $W/ref0" \
        "rm -rf $W/out0" "rm -rf $W/ref0"
    bench_pairs "run_folder_${count}x4k_compression0_logging_vs_cp_a_and_sync" "$pairs" \
        "TARVEX_BENCH_LOG=1 $T $W/src 0 folder $W/out0" "cp -a $W/src $W/ref0 && sync -f $W/ref0" \
        "rm -rf $W/out0" "rm -rf $W/ref0"
    [ -s "$work/home/status.log" ] || { echo "the run wrote no log" >&2; exit 1; }
done

fuse=${TARVEX_BENCH_RUN_FUSE:-exfat}
if [[ $fuse != none ]] && ((EUID == 0)); then
    truncate -s 1G "$work/disk.img"
    case $fuse in
    exfat) mkfs.exfat "$work/disk.img" >/dev/null; mount=mount.exfat-fuse ;;
    ntfs) mkntfs -q -F -f "$work/disk.img"; mount=ntfs-3g ;;
    *) echo "TARVEX_BENCH_RUN_FUSE: exfat, ntfs or none" >&2; exit 1 ;;
    esac
    loop=$(losetup -f --show "$work/disk.img")
    mkdir "$work/disk"
    trap 'umount "$work/disk" 2>/dev/null; losetup -d "$loop"; rm -rf "$work"' EXIT
    "$mount" "$loop" "$work/disk"
    D=$(q "$work/disk")
    rm -rf "$work/src"
    make_tree "$work/src" 1000 4 per1000
    bench_pairs "run_folder_1000x4k_compression0_${fuse}_fuse_vs_cp_a_and_sync" "$pairs" \
        "$T $W/src 0 folder $D/out0" "cp -a $W/src $D/ref0 && sync -f $D/ref0" "rm -rf $D/out0" "rm -rf $D/ref0"
    cmp -s <(cd "$work/src" && find . -type f | sort) <(cd "$work/disk/out0$work/src" && find . -type f | sort) \
        || { echo "the copy onto the FUSE disk differs" >&2; exit 1; }
fi
