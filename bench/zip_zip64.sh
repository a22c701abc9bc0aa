#!/usr/bin/env bash
# ZIP64: one entry over 4 GiB (a sparse file with a few data blocks) packed by the
# program, tested by Info-ZIP's unzip, extracted by the program and compared.
# Slow (it reads and writes several GiB), so run by hand. Prints "zip64_ok 1" on success.
# ZIP64_MIB sets the file size in MiB (4700; below 4096 it only checks the script runs).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${ZIP64_MIB:-4700}

source bench/lib.sh
bench_build
cli=$BENCH_BUILD/bench/bench_zip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
big=$work/src/big.bin
mkdir -p "$work/src"
truncate -s "${mib}M" "$big"
for at in 0 1000 4095 $((mib - 1)); do   # some data at the start, across 4 GiB and at the end
    ((at < mib)) || continue                # a small ZIP64_MIB stays small
    head -c 65536 /dev/urandom | dd of="$big" bs=1M seek="$at" conv=notrunc status=none
done
echo "$big" > "$work/list"

"$cli" zip "$work/big.zip" "$work/list"
unzip -tq "$work/big.zip" >/dev/null
unzip -Zv "$work/big.zip" | grep -q "uncompressed size:.* $(stat -c %s "$big") bytes"
"$cli" unzip "$work/big.zip" "$work/out"
cmp "$big" "$work/out$big"
echo "zip64_ok 1"
