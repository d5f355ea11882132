# Sourced by the benchmarks that build the server: configures the optimised
# server build in "$build" (set by the caller), without the desktop app and
# the tests, with the benchmark programs.
bench_configure_server_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
}

# bench_build TARGET...: builds the targets in "$build", unless
# BENCH_PREBUILT is set: then "$build" is taken as it stands (binaries put
# aside for a run while the sources change).
bench_build() {
    [ -n "${BENCH_PREBUILT:-}" ] && return 0
    bench_configure_server_build
    cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target "$@" >/dev/null
}
