#!/usr/bin/env bash
# Mails one attachment of MAIL_BENCH_MB MiB (default 50) of random data to a local aiosmtpd
# through the live mail path, and compares with uuencode on the same file:
#   mail_peak_memory_ratio    peak resident memory of our process / attachment size
#   mail_time_vs_uuencode     our wall time (encode, compose and send) / uuencode's wall time
#   mail_compose_vs_uuencode  our time until the message was composed / uuencode's wall time
set -euo pipefail
cd "$(dirname "$0")/.."

mb=${MAIL_BENCH_MB:-50}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_mail
work=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/attachment.bin"
size=$(stat -c %s "$work/attachment.bin")

mkdir "$work/store"
/usr/bin/python3 tests/peers/smtp_server.py smtp "$work/store" user password > "$work/port" &
server_pid=$!
for _ in $(seq 100); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.1; done
port=$(cut -d' ' -f2 "$work/port")

/usr/bin/time -f "%M %e" -o "$work/ours.time" "$tool" "$port" "$work/attachment.bin" > "$work/ours.out" 2> "$work/ours.err"
/usr/bin/time -f "%M %e" -o "$work/ref.time" uuencode "$work/attachment.bin" attachment.bin > "$work/ref.uu"

# The server stored the message: its attachment must decode to the original bytes.
(cd "$work" && sed -n '/^begin 664 /,/^end/p' store/1.eml | tr -d '\r' > got.uu && uudecode -o got.bin got.uu)
cmp -s "$work/got.bin" "$work/attachment.bin" || { echo "attachment did not survive the trip" >&2; exit 1; }

read -r our_kb our_s < "$work/ours.time"
read -r _ ref_s < "$work/ref.time"
composed_ms=$(awk '/composed_ms/ {print $2}' "$work/ours.out")
awk -v kb="$our_kb" -v size="$size" -v ours="$our_s" -v ref="$ref_s" -v comp="$composed_ms" 'BEGIN {
    if (ref < 0.01) ref = 0.01
    printf "mail_peak_memory_ratio %.2f\n", kb * 1024 / size
    printf "mail_time_vs_uuencode %.2f\n", ours / ref
    printf "mail_compose_vs_uuencode %.2f\n", comp / 1000 / ref
}'
