# Shared by the bench scripts: builds the Release binaries (with the bench programs) once.
bench_build() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    BENCH_BUILD=${BENCH_BUILD:-$root/build-bench}
    cmake -S "$root" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BENCH_BUILD" >/dev/null
    export BENCH_BUILD
}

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
