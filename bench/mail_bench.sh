#!/usr/bin/env bash
# Mails one attachment of random data through the live mail path to a local aiosmtpd, at
# two sizes (MAIL_BENCH_SMALL_MB, default 20, and MAIL_BENCH_LARGE_MB, default 200), and the
# same attachment with uuencode piped into curl's SMTP upload to the same server. The
# message is sent while it is encoded, so our peak memory must not grow with the size.
# Prints "name value" lines:
#   mail_peak_rss_<n>MiB_mib           our peak resident memory in MiB (target < 64) per size
#   mail_peak_rss_large_over_small     the two peaks divided (flat: close to 1)
#   mail_time_<n>MiB_vs_uuencode_curl  our wall time / uuencode | curl's, per size
# and the reference's peaks on stderr.
set -euo pipefail
cd "$(dirname "$0")/.."

small=${MAIL_BENCH_SMALL_MB:-20}
large=${MAIL_BENCH_LARGE_MB:-200}
source bench/lib.sh
bench_build
tool=$BENCH_BUILD/bench/bench_mail
work=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir "$work/store"
/usr/bin/python3 tests/peers/smtp_server.py smtp "$work/store" user password > "$work/port" &
server_pid=$!
for _ in $(seq 100); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.1; done
port=$(cut -d' ' -f2 "$work/port")

# The message the reference sends: a header block like ours, then the UU block (curl --crlf
# ends its lines with CR LF, as ours are).
reference() {
    printf 'From: <bench@example.test>\r\nTo: owner@example.test\r\nSubject: bench\r\n\r\n'
    uuencode "$1" attachment.bin
}
export -f reference

stored=0
measure() {
    local mb=$1
    head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/attachment.bin"
    rm -f "$work/store"/*
    /usr/bin/time -f "%M %e" -o "$work/ours.time" "$tool" "$port" "$work/attachment.bin" > "$work/ours.out"
    # The server stored the message: its attachment must decode to the original bytes.
    local eml; eml=$(ls "$work/store"/*.eml)
    (cd "$work" && sed -n '/^begin 664 /,/^end/p' "$eml" | tr -d '\r' > got.uu && uudecode -o got.bin got.uu)
    cmp -s "$work/got.bin" "$work/attachment.bin" || { echo "attachment did not survive the trip" >&2; exit 1; }
    rm -f "$work/store"/* "$work/got.bin" "$work/got.uu"
    /usr/bin/time -f "%M %e" -o "$work/ref.time" bash -c "reference '$work/attachment.bin' | curl -s --crlf \
        smtp://127.0.0.1:$port --mail-from bench@example.test --mail-rcpt owner@example.test -T -"
    read -r our_kb our_s < "$work/ours.time"
    read -r ref_kb ref_s < "$work/ref.time"
    echo "$our_kb $our_s $ref_kb $ref_s"
}

read -r s_kb s_s s_rkb s_rs < <(measure "$small")
read -r l_kb l_s l_rkb l_rs < <(measure "$large")
awk -v small="$small" -v large="$large" -v skb="$s_kb" -v lkb="$l_kb" -v ss="$s_s" -v ls="$l_s" \
    -v srs="$s_rs" -v lrs="$l_rs" 'BEGIN {
    printf "mail_peak_rss_%dMiB_mib %.1f\n", small, skb / 1024
    printf "mail_peak_rss_%dMiB_mib %.1f\n", large, lkb / 1024
    printf "mail_peak_rss_large_over_small %.2f\n", lkb / skb
    printf "mail_time_%dMiB_vs_uuencode_curl %.2f\n", small, ss / (srs < 0.01 ? 0.01 : srs)
    printf "mail_time_%dMiB_vs_uuencode_curl %.2f\n", large, ls / (lrs < 0.01 ? 0.01 : lrs)
}'
echo "# reference (uuencode | curl) peak MiB: ${small} MiB $((s_rkb / 1024)), ${large} MiB $((l_rkb / 1024))" >&2
