#!/usr/bin/env bash
# Idle CPU of the program while its scheduler scans 50 listed sets twice a second: the
# program runs hidden in the tray (offscreen) with a fresh base folder, and its CPU time
# over the measured span (default 60 s) is printed as a percentage of one CPU.
# Target: below 0.5 %.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_build
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${IDLE_SECONDS:-60}
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home/data"
# 50 scheduled sets, each due weekly at a time that does not fall within the measurement.
for n in $(seq -w 1 50); do
    cp "$root/tests/fixtures/setfiles/after-ftp.sbd" "$home/data/Set $n.sbd"
done
TARVEX_HOME=$home QT_QPA_PLATFORM=offscreen "$BENCH_BUILD/app/tarvex" /silent >/dev/null 2>&1 &
pid=$!
sleep 5 # the start-up (splash, list of sets) is not part of the idle time
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
start=$(ticks)
sleep "$seconds"
end=$(ticks)
hz=$(getconf CLK_TCK)
cpu=$(python3 -c "import sys; print(f'{(int(sys.argv[2]) - int(sys.argv[1])) / int(sys.argv[3]):.3f}')" "$start" "$end" "$hz")
echo "scheduler_idle_cpu_seconds $cpu"
echo "scheduler_idle_cpu_percent $(python3 -c "import sys; print(f'{100 * float(sys.argv[1]) / float(sys.argv[2]):.3f}')" "$cpu" "$seconds")"
echo "scheduler_idle_percent_per_target $(ratio "$(python3 -c "import sys; print(100 * float(sys.argv[1]) / float(sys.argv[2]))" "$cpu" "$seconds")" 0.5)"
