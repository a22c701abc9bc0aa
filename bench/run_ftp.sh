#!/usr/bin/env bash
# A backup run of many small files to an FTP destination against `lftp mirror -R` of the
# same files, both to the same vsftpd on loopback (its own configuration in a temporary
# folder, an anonymous log-in with write rights). Each side is timed as a whole process,
# log-in included, on an empty remote folder; the two alternate which goes first. Sets of
# 4 KiB files from TARVEX_BENCH_RUN_FTP_FILES ("100 1000"); RUN_FTP_PAIRS (5) pairs each.
# Prints "name ratio" (the median of the pairs' ratios, ours / lftp's).
# Installs vsftpd and lftp when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

sets=${TARVEX_BENCH_RUN_FTP_FILES:-100 1000}
pairs=${RUN_FTP_PAIRS:-5}
missing=()
for p in vsftpd lftp; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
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

# The server: the anonymous root may not be writable, its folder "up" is.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/root/up" "$work/empty"
chmod 755 "$work"
chmod 555 "$work/root"
chmod 777 "$work/root/up"
cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
anon_root=$work/root
no_anon_password=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
local_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/empty
pasv_enable=YES
pasv_address=127.0.0.1
xferlog_enable=NO
vsftpd_log_file=$work/vsftpd.log
EOF
/usr/sbin/vsftpd "$work/vsftpd.conf" &
server=$!
for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null && break
    sleep 0.1
done

# Seconds of wall time of a whole process.
timed() { /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }; cat "$work/time"; }
ours() {
    rm -rf "$work/root/up/ours" "$work/home"
    mkdir -p "$work/root/up/ours"
    chmod 777 "$work/root/up/ours"
    TARVEX_HOME=$work/home timed "$tool" "$1" 0 ftp 127.0.0.1 "$port" anonymous x /up/ours
}
reference() {
    rm -rf "$work/root/up/lftp"
    timed lftp -e "set ftp:passive-mode on; mirror -R '$1' /up/lftp; quit" -u anonymous,x "ftp://127.0.0.1:$port"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for files in $sets; do
    src=$work/src$files
    mkdir -p "$src"
    for i in $(seq -w 1 "$files"); do head -c 4096 /dev/urandom >"$src/f$i.bin"; done
    : >"$work/ratios"
    for n in $(seq "$pairs"); do
        if [ $((n % 2)) -eq 1 ]; then o=$(ours "$src"); r=$(reference "$src")
        else r=$(reference "$src"); o=$(ours "$src"); fi
        ratio "$o" "$r" >>"$work/ratios"
        echo "# $files files, pair $n: ours $o s, lftp mirror -R $r s" >&2
    done
    diff -r "$src" "$work/root/up/ours$src" >/dev/null || { echo "our upload differs" >&2; exit 1; }
    diff -r "$src" "$work/root/up/lftp" >/dev/null || { echo "lftp's upload differs" >&2; exit 1; }
    echo "run_ftp_${files}_files_vs_lftp_mirror $(median <"$work/ratios")"
done
