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

# bench_check_servers WHO SKIP NAME=PATH...: every server binary named is
# there, but SKIP (this build's, before it is built); else WHO says which is
# missing and the script ends.
bench_check_servers() {
    local who=$1 skip=$2 entry
    shift 2
    for entry in "$@"; do
        if [ "${entry#*=}" != "$skip" ] && [ ! -x "${entry#*=}" ]; then
            echo "$who: no server binary at ${entry#*=} (for ${entry%%=*})" >&2
            exit 2
        fi
    done
}
