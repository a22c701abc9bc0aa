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
