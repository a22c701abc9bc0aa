#!/usr/bin/env bash
# A backup run of many small files to a local FTP server (one connection per file, as the
# run does) against curl uploading the same files one by one (one process and connection
# per file) to the same server. Files from TARVEX_BENCH_RUN_FTP_FILES (default 1000) of
# 4 KiB. Prints "name ratio".
set -euo pipefail
cd "$(dirname "$0")/.."

files=${TARVEX_BENCH_RUN_FTP_FILES:-1000}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_run

work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/src" "$work/root/ours" "$work/root/curl"
for i in $(seq -w 1 "$files"); do head -c 4096 /dev/urandom >"$work/src/f$i.bin"; done

bench_ftp_server "$work/root" "$work/server.out"

export TARVEX_HOME=$work/home
ours=$("$tool" "$work/src" 0 ftp 127.0.0.1 "$port" bench benchpw)
start=$(date +%s.%N)
for f in "$work"/src/*; do
    curl -s --ftp-pasv -T "$f" "ftp://bench:benchpw@127.0.0.1:$port/curl/"
done
end=$(date +%s.%N)
ref=$(python3 -c "print($end - $start)")
[ "$(find "$work/root$work/src" -type f | wc -l)" -eq "$files" ] || { echo "not every file arrived" >&2; exit 1; }

echo "run_ftp_${files}_files_vs_curl_per_file $(ratio "$ours" "$ref")"
echo "# seconds: ours $ours, curl per file $ref" >&2
