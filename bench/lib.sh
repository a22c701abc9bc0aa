# Shared by the bench scripts: builds the Release binaries (with the bench programs) once;
# with target names, only those (and the modules they load). With $TARVEX_BENCH_BUILT set it
# builds nothing and runs the binaries $BENCH_BUILD holds as they are (an older build kept to
# time before and after a change side by side).
bench_build() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    BENCH_BUILD=${BENCH_BUILD:-$root/build-bench}
    if [[ -z ${TARVEX_BENCH_BUILT:-} ]]; then
        cmake -S "$root" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$BENCH_BUILD" ${1:+--target "$@"} >/dev/null
    fi
    export BENCH_BUILD
    # The bench programs find the program's modules (the ZIP layer's among them) where the
    # program has them.
    export QT_PLUGIN_PATH=$BENCH_BUILD/app${QT_PLUGIN_PATH:+:$QT_PLUGIN_PATH}
}

# q WORD: WORD quoted for the shell, to build the command strings bench_pairs runs.
q() { printf '%q' "$1"; }

# ratio A B: A divided by B with three decimals.
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.3f}')" "$1" "$2"; }

# bench_ftp_server ROOT LOG: starts the test FTP server (user "bench", password "benchpw") on
# ROOT in the background, its output in LOG; sets server (its pid, for the caller to kill)
# and port once it listens.
bench_ftp_server() {
    /usr/bin/python3 tests/peers/ftp_server.py "$1" bench benchpw >"$2" 2>/dev/null &
    server=$!
    for _ in $(seq 100); do grep -q '^PORT ' "$2" 2>/dev/null && break; sleep 0.1; done
    port=$(sed -n 's/^PORT //p' "$2")
}

# bench_pairs NAME PAIRS OURS THEIRS [OURS_RESET THEIRS_RESET]: times the shell commands OURS
# and THEIRS as whole processes, PAIRS times each (at least 5), taking turns which runs first;
# a side's RESET (untimed, then a sync) runs before each of its timed commands, so that both
# sides' last results are there afterwards. Prints "NAME ratio", the median of the pairs'
# ratios OURS / THEIRS in wall time, and "NAME_cpu ratio", the same in CPU time (user and
# system, the command's processes together); on stderr the median seconds of each side.
bench_pairs() {
    local name=$1 pairs=$2 ours=$3 theirs=$4
    local -A reset=([ours]=${5:-:} [theirs]=${6:-:})
    ((pairs >= 5)) || pairs=5
    local i first second times=() cpuFile
    cpuFile=$(mktemp)
    for ((i = 0; i < pairs; i++)); do
        if ((i % 2 == 0)); then first=ours; second=theirs; else first=theirs; second=ours; fi
        local -A took=() cpu=()
        for side in "$first" "$second"; do
            bash -c "${reset[$side]}" >/dev/null 2>&1
            sync
            local start end command
            if [[ $side == ours ]]; then command=$ours; else command=$theirs; fi
            start=$(date +%s%N)
            /usr/bin/time -f "%U %S" -o "$cpuFile" bash -c "$command" >/dev/null
            end=$(date +%s%N)
            took[$side]=$((end - start))
            cpu[$side]=$(awk '{ printf "%.0f", ($1 + $2) * 1e9 }' "$cpuFile")
        done
        times+=("${took[ours]} ${took[theirs]} ${cpu[ours]} ${cpu[theirs]}")
    done
    rm -f "$cpuFile"
    printf '%s\n' "${times[@]}" | python3 -c '
import statistics, sys
name = sys.argv[1]
pairs = [tuple(int(v) for v in line.split()) for line in sys.stdin]
print(f"{name} {statistics.median(o / t for o, t, _, _ in pairs):.3f}")
print(f"{name}_cpu {statistics.median(o / max(t, 1) for _, _, o, t in pairs):.3f}")
for label, side in (("", 0), (" cpu", 2)):
    ours = statistics.median(p[side] for p in pairs) / 1e9
    theirs = statistics.median(p[side + 1] for p in pairs) / 1e9
    print(f"# {name}:{label} median seconds ours {ours:.3f}, reference {theirs:.3f} ({len(pairs)} pairs)", file=sys.stderr)
' "$name"
}

# small_files DIR COUNT: COUNT small text files of 100 to 2000 bytes in folders of a thousand,
# the same for the same count (a home folder's many small files).
small_files() {
    python3 - "$1" "$2" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
words = [b"alpha", b"beta", b"gamma", b"delta", b"backup", b"note", b"2026", b"\n"]
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(rng.randint(20, 400)))[:2000])
PY
}
