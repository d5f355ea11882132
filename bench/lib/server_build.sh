# Sourced by the benchmarks that build the server: configures the optimised
# server build in "$build" (set by the caller), without the desktop app and
# the tests, with the benchmark programs. It is built as a baseline is
# (docs/benchmarks.md): one source a unit, the default linker, whatever an
# earlier configuration of the folder chose, since a unity build or another
# linker lays the code out otherwise and moves the figures by several percent.
bench_configure_server_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=OFF \
        -DCMAKE_EXE_LINKER_FLAGS= -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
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

# bench_baseline_entries WHO SEP ARG...: each baseline argument, PATH or
# NAME=PATH (PATH may be a build folder: its server/server is taken), as one
# NAME=ABSOLUTE_PATH line; unnamed ones are "baseline", "baseline2", ...
# An argument that is neither, or holds SEP, is refused (status 2).
bench_baseline_entries() {
    local who=$1 sep=$2 arg name path n=0
    shift 2
    for arg in "$@"; do
        n=$((n + 1))
        case "$arg" in
        *=*) name=${arg%%=*} path=${arg#*=} ;;
        *) name=baseline path=$arg ;;
        esac
        if [ "$name" = baseline ] && [ "$n" -gt 1 ]; then
            name=baseline$n
        fi
        if [ -z "$name" ] || [ -z "$path" ] || [[ "$name$path" == *"$sep"* ]]; then
            echo "$who: '$arg' is not PATH or NAME=PATH (without '$sep')" >&2
            return 2
        fi
        [ -d "$path" ] && path=$path/server/server
        echo "$name=$(realpath -m "$path")"
    done
}

# bench_usage_gate WHO SERVERS "$@": prints the caller's `usage` and ends the
# script (0) on -h or --help; ends it (2) with its usage when it is given no
# baseline server and the variable named SERVERS is empty.
bench_usage_gate() {
    local who=$1 servers=$2
    shift 2
    case "${1:-}" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
    if [ $# -eq 0 ] && [ -z "${!servers:-}" ]; then
        echo "$who: no baseline server to compare with" >&2
        usage >&2
        exit 2
    fi
}

# bench_this_and_baselines WHO SERVERS "$@": sets `entries` to the servers
# to measure, NAME=PATH each: this build's ("this") first, then the baselines
# the arguments name, or without arguments those of the variable named
# SERVERS ("name=binary,..."). An argument that is not a baseline ends the
# script (2) with the caller's `usage`.
bench_this_and_baselines() {
    local who=$1 servers=$2 baselines
    shift 2
    if [ $# -gt 0 ]; then
        baselines=$(bench_baseline_entries "$who" ',' "$@") || {
            usage >&2
            exit 2
        }
        IFS=, read -r -a entries <<<"this=$build/server/server,$(paste -sd, <<<"$baselines")"
    else
        IFS=, read -r -a entries <<<"${!servers}"
    fi
}
