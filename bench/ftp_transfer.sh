#!/usr/bin/env bash
# Upload and download of one file on loopback against the same pyftpdlib server: the FTP
# client against curl (curl -T / curl -o, passive both), each timed as a whole process from
# start to exit, connection and login included. The two alternate which goes first, and
# FTP_BENCH_SAMPLES (default 10) samples are taken of each direction; the median of the
# per-sample ratios (ours / curl's) is printed. Size in MiB from TARVEX_BENCH_FTP_MB (256).
# Prints "name ratio" lines for wall time and CPU time (user + system) of each direction.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mb=${TARVEX_BENCH_FTP_MB:-256}
samples=${FTP_BENCH_SAMPLES:-10}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_ftp

work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/root"
head -c $((size_mb << 20)) /dev/urandom >"$work/data.bin"

bench_ftp_server "$work/root" "$work/server.out"
url="ftp://bench:benchpw@127.0.0.1:$port"

# "wall cpu" seconds of a whole process.
timed() { /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null && awk '{print $1, $2 + $3}' "$work/time"; }
ours_up() { timed "$tool" 127.0.0.1 "$port" bench benchpw up "$work/data.bin" ours.bin; }
curl_up() { timed curl -s -T "$work/data.bin" "$url/curl.bin"; }
ours_down() { rm -f "$work/ours.down"; timed "$tool" 127.0.0.1 "$port" bench benchpw down "$work/ours.down" ours.bin; }
curl_down() { rm -f "$work/curl.down"; timed curl -s -o "$work/curl.down" "$url/curl.bin"; }

# One sample of a direction: both sides, the one named first by the sample's parity going first.
# Appends "wall_ratio cpu_ratio" to the direction's file.
sample() {
    local dir=$1 n=$2 ours curl
    if [ $((n % 2)) -eq 0 ]; then ours=$("ours_$dir"); curl=$("curl_$dir")
    else curl=$("curl_$dir"); ours=$("ours_$dir"); fi
    awk -v o="$ours" -v c="$curl" 'BEGIN { split(o, a, " "); split(c, b, " ");
        printf "%.4f %.4f\n", a[1] / (b[1] > 0 ? b[1] : 0.001), a[2] / (b[2] > 0 ? b[2] : 0.001) }' >> "$work/$dir.ratios"
    echo "# $dir sample $n: ours $ours, curl $curl (wall cpu seconds)" >&2
}

for n in $(seq "$samples"); do sample up "$n"; done
cmp -s "$work/data.bin" "$work/root/ours.bin" || { echo "upload differs" >&2; exit 1; }
for n in $(seq "$samples"); do sample down "$n"; done
cmp -s "$work/data.bin" "$work/ours.down" || { echo "download differs" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
for dir in up down; do
    name=$([ "$dir" = up ] && echo upload || echo download)
    printf 'ftp_%s_%sMiB_time %.2f\n' "$name" "$size_mb" "$(cut -d' ' -f1 "$work/$dir.ratios" | median)"
    printf 'ftp_%s_%sMiB_cpu %.2f\n' "$name" "$size_mb" "$(cut -d' ' -f2 "$work/$dir.ratios" | median)"
done
