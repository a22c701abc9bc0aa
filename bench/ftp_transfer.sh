#!/usr/bin/env bash
# Upload and download of one large file on loopback against the same pyftpdlib server:
# the FTP client's time and CPU time divided by curl's (curl -T / curl -o, passive both).
# Size in MiB from TARVEX_BENCH_FTP_MB (default 256). Prints "name ratio" lines.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mb=${TARVEX_BENCH_FTP_MB:-256}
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

/usr/bin/python3 tests/peers/ftp_server.py "$work/root" bench benchpw >"$work/server.out" 2>/dev/null &
server=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$work/server.out")
url="ftp://bench:benchpw@127.0.0.1:$port"

# curl: wall, user + system seconds of the whole process
curl_time() { /usr/bin/time -f "%e %U %S" -o "$work/time" curl -s "$@" && awk '{print $1, $2 + $3}' "$work/time"; }

ours_up=$("$tool" 127.0.0.1 "$port" bench benchpw up "$work/data.bin" ours.bin)
curl_up=$(curl_time -T "$work/data.bin" "$url/curl.bin")
cmp -s "$work/data.bin" "$work/root/ours.bin" || { echo "upload differs" >&2; exit 1; }

ours_down=$("$tool" 127.0.0.1 "$port" bench benchpw down "$work/ours.down" ours.bin)
curl_down=$(curl_time -o "$work/curl.down" "$url/curl.bin")
cmp -s "$work/data.bin" "$work/ours.down" || { echo "download differs" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
read -r ou_w ou_c <<<"$ours_up"; read -r cu_w cu_c <<<"$curl_up"
read -r od_w od_c <<<"$ours_down"; read -r cd_w cd_c <<<"$curl_down"
echo "ftp_upload_${size_mb}MiB_time $(ratio "$ou_w" "$cu_w")"
echo "ftp_upload_${size_mb}MiB_cpu $(ratio "$ou_c" "$cu_c")"
echo "ftp_download_${size_mb}MiB_time $(ratio "$od_w" "$cd_w")"
echo "ftp_download_${size_mb}MiB_cpu $(ratio "$od_c" "$cd_c")"
echo "# seconds (wall cpu): ours up $ours_up, curl up $curl_up, ours down $ours_down, curl down $curl_down" >&2
