#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, by hand:
#   fuzz/run.sh SECONDS [target...]
# Builds the targets with clang into build-fuzz/ (TARVEX_FUZZ=ON), starts each from a copy
# of its checked-in corpus in build-fuzz/corpus/<target>/ (new inputs stay there), and
# prints "target exec/s runs" per target. FUZZ_PARALLEL=n runs n targets at once (default 1);
# the build runs as many jobs as the machine has cores, or CMAKE_BUILD_PARALLEL_LEVEL.
# A finding stops its target; the input is written to build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [target...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ftp_reply ftp_listing smtp_reply setfile masks formats zip_extract bf_decrypt)
parallel=${FUZZ_PARALLEL:-1}

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_FUZZ=ON \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]/#/fuzz_}" >/dev/null
mkdir -p "$build/findings" "$build/logs"

# The reply parsers need lines beyond their 8192 and 4096 byte limits.
max_len() { case $1 in ftp_reply | smtp_reply) echo 20000 ;; zip_extract | bf_decrypt) echo 65536 ;; *) echo 4096 ;; esac; }

run_one() {
    local t=$1 corpus=$build/corpus/$1
    mkdir -p "$corpus"
    cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
    local rc=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/app" \
        "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "$corpus" \
        > "$build/logs/$t.log" 2>&1 || rc=$?
    local execs rate
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$build/logs/$t.log")
    rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$build/logs/$t.log")
    if [ $rc -eq 0 ]; then
        echo "$t ${rate:-?} exec/s ${execs:-?} runs, no finding"
    else
        echo "$t FINDING (exit $rc), see $build/logs/$t.log and $build/findings/"
    fi
    return $rc
}

status=0
pids=()
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
