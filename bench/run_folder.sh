#!/usr/bin/env bash
# A backup run of a tree to a local folder against the same work done by standard tools:
# compression 1 divided by (zip -r + cp of the archive), compression 0 divided by cp -r.
# Tree size from TARVEX_BENCH_RUN_FILES (default 5000) files of TARVEX_BENCH_RUN_KB
# (default 200) KiB each, in 50 folders (the default makes about 1 GiB). Prints "name ratio".
set -euo pipefail
cd "$(dirname "$0")/.."

files=${TARVEX_BENCH_RUN_FILES:-5000}
kb=${TARVEX_BENCH_RUN_KB:-200}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_run

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
# Half random (incompressible), half text-like (compressible) content.
python3 - "$work/src" "$files" "$kb" <<'PY'
import os, random, sys
root, files, kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghij klmnop\n") for _ in range(12)) for _ in range(500)]
for i in range(files):
    folder = os.path.join(root, "folder %02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    size = kb * 1024
    data = os.urandom(size) if i % 2 else b"".join(rnd.choice(words) for _ in range(size // 12 + 1))[:size]
    with open(os.path.join(folder, "file %05d.dat" % i), "wb") as f:
        f.write(data)
PY
sync

secs() { /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null && cat "$work/time"; }

export TARVEX_HOME=$work/home
ours1=$("$tool" "$work/src" 1 folder "$work/out1")
ref1=$(secs bash -c "cd '$work' && zip -qr '$work/ref.zip' src && mkdir -p '$work/ref1' && cp '$work/ref.zip' '$work/ref1/'")
ours0=$("$tool" "$work/src" 0 folder "$work/out0")
ref0=$(secs cp -r "$work/src" "$work/ref0")
cmp -s <(cd "$work/src" && find . -type f | sort) <(cd "$work/out0$work/src" && find . -type f | sort) \
    || { echo "compression 0 copy differs" >&2; exit 1; }
unzip -tq "$work/out1/Bench.zip" >/dev/null || { echo "archive fails unzip -t" >&2; exit 1; }

echo "run_folder_compression1_vs_zip_cp $(ratio "$ours1" "$ref1")"
echo "run_folder_compression0_vs_cp_r $(ratio "$ours0" "$ref0")"
echo "# seconds: ours c1 $ours1, zip+cp $ref1, ours c0 $ours0, cp -r $ref0 ($files files of $kb KiB)" >&2
