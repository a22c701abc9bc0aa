#!/usr/bin/env bash
# CPU time of a wait in the event loop on a flag that nothing sets. Target: a 5 s wait
# uses under 0.05 s of CPU (a wait costs nothing while nothing happens).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_build
seconds=${WAIT_SECONDS:-5}
cpu=$("$BENCH_BUILD/bench/bench_waitcpu" "$seconds")
echo "wait_cpu_seconds $cpu"
echo "wait_cpu_per_wall_second $(ratio "$cpu" "$seconds")"
