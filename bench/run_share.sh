#!/usr/bin/env bash
# A backup run (the whole bench_run process, copies, compression 0, to a local folder) whose
# source is on a FUSE passthrough disk (bindfs over the bench's own folder), against the same
# run of the build before sources on shares were read where an end can leave them (commit
# TARVEX_BENCH_SHARE_REFERENCE, 009e9dc by default, built here once into build-bench-<commit>/build),
# taking turns, the median of TARVEX_BENCH_SHARE_PAIRS (5) pairs: 10 000 files of 4 KiB in
# folders of a thousand, and one file of 1 GiB (targets: <= 1.1 x each). Both hold the end
# request as the program does. Run as root (it mounts), after scripts/install-deps (bindfs).
# Prints "name ratio".
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=${TARVEX_BENCH_SHARE_PAIRS:-5}
reference=${TARVEX_BENCH_SHARE_REFERENCE:-009e9dc}
((EUID == 0)) || { echo "run_share.sh mounts a FUSE disk: run it as root" >&2; exit 1; }
command -v bindfs >/dev/null || { echo "run_share.sh: bindfs is missing: run scripts/install-deps" >&2; exit 1; }
source bench/lib.sh
bench_build bench_run
tool=$BENCH_BUILD/bench/bench_run

# The reference build, from the commit's own files.
refRoot=$PWD/build-bench-$reference
refBuild=$refRoot/build
if [[ ! -x $refBuild/bench/bench_run ]]; then
    rm -rf "$refRoot"
    mkdir -p "$refRoot/src"
    git archive "$reference" | tar -x -C "$refRoot/src"
    cmake -S "$refRoot/src" -B "$refBuild" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BENCH=ON \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$refBuild" --target bench_run >/dev/null
fi

work=$(mktemp -d)
mkdir "$work/real" "$work/share" "$work/home" "$work/home-ref"
trap 'umount "$work/share" 2>/dev/null; rm -rf "$work"' EXIT
W=$(q "$work")
S=$(q "$work/share")

python3 - "$work/real/small" 10000 <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(files):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file %05d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(4096))
PY
mkdir "$work/real/large"
head -c 1G /dev/urandom >"$work/real/large/one.dat"
bindfs "$work/real" "$work/share"

# ours and the reference, each with a base folder of its own, one in the program's own form.
run() {
    local source=$1 label=$2
    bench_pairs "run_share_${label}_vs_${reference}" "$pairs" \
        "TARVEX_HOME=$W/home QT_PLUGIN_PATH=$(q "$BENCH_BUILD/app") $(q "$tool") $S/$source 0 folder $W/out" \
        "TARVEX_HOME=$W/home-ref QT_PLUGIN_PATH=$(q "$refBuild/app") $(q "$refBuild/bench/bench_run") $S/$source 0 folder $W/ref" \
        "rm -rf $W/out" "rm -rf $W/ref"
    cmp -s <(cd "$work/out$work/share/$source" && find . -type f | sort) \
        <(cd "$work/real/$source" && find . -type f | sort) || { echo "the copy of $source differs" >&2; exit 1; }
}

run small 10000x4k
run large 1x1g
