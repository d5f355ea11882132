# Sourced by the benchmarks that can run their server side on cores of its
# own: with BENCH_SERVER_CPUS set (a taskset list such as "6,7"), PostgreSQL,
# the server and nginx run on those cores only, as on a small machine, while
# the clients run wherever the benchmark itself was started (for example
# under `taskset -c 4,5`). Unset, nothing is pinned.

# bench_pin_cluster DIR: moves the running cluster under DIR (its postmaster
# and every backend) onto BENCH_SERVER_CPUS; new backends inherit it. The
# cluster's previous cores are given back when the run ends.
bench_pin_cluster() {
    [ -n "${BENCH_SERVER_CPUS:-}" ] || return 0
    local postmaster
    postmaster=$(head -1 "$1/postmaster.pid")
    bench_cluster_cpus_before=$(taskset -p -c "$postmaster" | sed 's/.*: //')
    bench_pinned_postmaster=$postmaster
    bench_pin_tree "$postmaster" "$BENCH_SERVER_CPUS"
}

# bench_unpin_cluster: gives the cluster pinned by bench_pin_cluster its
# previous cores back.
bench_unpin_cluster() {
    [ -n "${bench_pinned_postmaster:-}" ] || return 0
    bench_pin_tree "$bench_pinned_postmaster" "$bench_cluster_cpus_before"
}

# bench_pin_tree PID CPUS: the process and its children.
bench_pin_tree() {
    local pid
    for pid in "$1" $(pgrep -P "$1"); do
        taskset -a -p -c "$2" "$pid" >/dev/null 2>&1 || true
    done
}

# bench_pinned BIN WRAPPER: prints a program that runs BIN on
# BENCH_SERVER_CPUS, written to WRAPPER (BIN itself when unset); the wrapper
# execs, so the process keeps its id.
bench_pinned() {
    if [ -z "${BENCH_SERVER_CPUS:-}" ]; then
        echo "$1"
        return
    fi
    printf '#!/bin/sh\nexec taskset -c %s %q "$@"\n' "$BENCH_SERVER_CPUS" "$1" >"$2"
    chmod +x "$2"
    echo "$2"
}

# bench_pin_servers DIR CLIENT_CPUS: sets `pinned` to the NAME=PATH entries
# of `entries`, each binary behind a wrapper in DIR that runs it on
# BENCH_SERVER_CPUS, and `client` to the words that run a client on
# CLIENT_CPUS (none when it is empty).
bench_pin_servers() {
    local dir=$1 cpus=$2 entry name
    pinned=()
    for entry in "${entries[@]}"; do
        name=${entry%%=*}
        pinned+=("$name=$(bench_pinned "${entry#*=}" "$dir/pinned-$name")")
    done
    client=()
    if [ -n "$cpus" ]; then
        client=(taskset -c "$cpus")
    fi
}
