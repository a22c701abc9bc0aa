#!/usr/bin/env bash
# Resident memory of the program idle in the tray: the Release program starts hidden
# ("/silent") on an empty base folder under Xvfb with a tray host, and once it has settled
# (IDLE_SETTLE seconds, default 8) its VmRSS in MiB, the number of shared libraries it has
# mapped and the IDLE_TOP (12) mappings holding the most of its resident memory are printed,
# with the ratio to the target of 30 MiB; then the same with 50 scheduled sets listed (the
# sets of scheduler_idle.sh). BASELINE_BUILD=<another Release build folder> measures that
# build's program the same way first (for a before/after).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_build
settle=${IDLE_SETTLE:-8}
source "$(dirname "$0")/../tests/desktop/virtualdisplay.sh"
make_work_folder

start_virtual_display 70

# measure NAME PROGRAM [SETS]: starts PROGRAM on a new base folder, empty or with SETS
# scheduled sets, and prints its figures.
measure() {
    local name=$1 program=$2 sets=${3:-0} home=$work/home-$1
    mkdir -p "$home/data"
    local n
    for ((n = 1; n <= sets; n++)); do
        cp "$(dirname "$0")/../tests/fixtures/setfiles/after-ftp.sbd" "$home/data/Set $n.sbd"
    done
    printf '[Tarvex\\Settings]\nshowHelp=0\n' >"$home/user-settings.ini"
    QT_QPA_PLATFORM=xcb TARVEX_HOME=$home XDG_RUNTIME_DIR=$work "$program" /silent >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep "$settle"
    kill -0 "$pid" || { echo "$name: the program ended" >&2; exit 1; }
    local rss_kib libraries
    rss_kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    libraries=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u | wc -l)
    echo "${name}_idle_rss_mib $(python3 -c "import sys; print(f'{int(sys.argv[1]) / 1024:.1f}')" "$rss_kib")"
    echo "${name}_shared_libraries $libraries"
    echo "${name}_rss_per_target $(ratio "$rss_kib" $((30 * 1024)))"
    echo "${name}_largest_resident (KiB, by mapped file):"
    awk '/^[0-9a-f]+-[0-9a-f]+ / { file = (NF >= 6 ? $6 : "[anonymous]") } /^Rss:/ { rss[file] += $2 }
         END { for (f in rss) printf "  %8d %s\n", rss[f], f }' "/proc/$pid/smaps" | sort -rn | head -${IDLE_TOP:-12}
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

if [ -n "${BASELINE_BUILD:-}" ]; then
    measure before "$BASELINE_BUILD/app/tarvex"
    measure before_50_sets "$BASELINE_BUILD/app/tarvex" 50
fi
measure after "$BENCH_BUILD/app/tarvex"
measure after_50_sets "$BENCH_BUILD/app/tarvex" 50
