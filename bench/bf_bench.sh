#!/usr/bin/env bash
# ".bf" encryption against openssl's Blowfish CBC on the same data. Prints "name ratio" lines:
#   bf_encrypt_time   time of modHEX.EncryptFile / time of openssl enc -bf-cbc   (target <= 1.3)
#   bf_encrypt_memory peak resident memory encrypting the large file / 64 MiB     (target < 1)
# Sizes in MiB: BF_BENCH_MB (default 512) for the time, BF_BENCH_MEM_MB (default 2048) for
# the memory; BF_BENCH_RUNS (default 3) runs each, the best counts. The large file is also
# decrypted and compared unless BF_BENCH_VERIFY=0. Data lives in a private temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

mb=${BF_BENCH_MB:-512}
mem_mb=${BF_BENCH_MEM_MB:-2048}
runs=${BF_BENCH_RUNS:-3}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_bf

work=$(mktemp -d "${TMPDIR:-/tmp}/bf_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

password=0123456789abcdef                       # 16 bytes: openssl's Blowfish key length
hexkey=$(printf %s "$password" | od -An -tx1 | tr -d ' \n')
openssl_enc=(openssl enc -bf-cbc -provider legacy -provider default -K "$hexkey" -iv 0000000000000000)

# best_of CMD...: runs CMD $runs times; prints the shortest elapsed seconds and the largest
# peak resident size in KiB.
best_of() {
    local best="" peak=0 i e m
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
        read -r e m <"$work/time"
        if [[ -z $best ]] || awk "BEGIN{exit !($e < $best)}"; then best=$e; fi
        ((m > peak)) && peak=$m
    done
    echo "$best $peak"
}

ratio() { awk "BEGIN{printf \"%.3f\", $1 / $2}"; }

head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/data"
read -r ours _ < <(best_of "$tool" encrypt "$work/data" "$work/data.bf" "$password")
read -r theirs _ < <(best_of "${openssl_enc[@]}" -in "$work/data" -out "$work/data.ossl")
echo "bf_encrypt_time $(ratio "$ours" "$theirs")    # ${mb} MiB: ours ${ours}s, openssl ${theirs}s"
rm -f "$work"/data*

head -c $((mem_mb * 1024 * 1024)) /dev/urandom >"$work/big"
runs=1
read -r secs peak < <(best_of "$tool" encrypt "$work/big" "$work/big.bf" "$password")
echo "bf_encrypt_memory $(ratio "$peak" 65536)    # ${mem_mb} MiB in ${secs}s, peak $((peak / 1024)) MiB"
if [[ ${BF_BENCH_VERIFY:-1} != 0 ]]; then
    "$tool" decrypt "$work/big.bf" "$work/big.back" "$password"
    cmp -s "$work/big" "$work/big.back" && echo "# ${mem_mb} MiB round trip: identical" \
        || { echo "# ${mem_mb} MiB round trip: DIFFERENT" >&2; exit 1; }
fi
