# Sourced by the benchmarks that build the server: configures the optimised
# server build in "$build" (set by the caller), without the desktop app and
# the tests, with the benchmark programs.
bench_configure_server_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
}
