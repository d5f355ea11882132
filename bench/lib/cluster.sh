# Sourced by the benchmarks that run on a PostgreSQL cluster of their own
# (throw-away, on loopback, fsync off), stopped and removed when the run ends.
source "$root/scripts/lib/pg.sh"

# bench_start_cluster NAME: makes the run's folder "$work" (/tmp/NAME.XXXXXX),
# starts the cluster under "$work/pg" on port "$pg_port" and exports
# VELTMARK_TEST_DATABASE_URL for it. On exit, bench_stop_processes (when the
# caller defines one) runs first, then the cluster stops and "$work" goes.
bench_start_cluster() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    chmod 0755 "$work"
    trap bench_stop_cluster EXIT
    pg_port=$(pg_free_port)
    pg_init_cluster "$work/pg"
    PG_FSYNC=off pg_start_cluster "$work/pg" "$pg_port"
    export VELTMARK_TEST_DATABASE_URL="postgres://veltmark@127.0.0.1:$pg_port/postgres?sslmode=disable"
}

bench_stop_cluster() {
    if declare -F bench_stop_processes >/dev/null; then
        bench_stop_processes
    fi
    pg_stop_cluster "$work/pg" immediate
    rm -rf "$work"
}
