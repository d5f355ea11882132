#!/usr/bin/env bash
# The ceiling for bench/pos_bench.sh: pgbench replays, per transaction, the
# statements the server sent PostgreSQL for one real sale of three lines,
# captured from PostgreSQL's log (log_statement = 'all' on the capture's
# database) while the real server made it (`pos_bench prepare`), in the
# server's own pipelined exchanges (\startpipeline / \endpipeline) with its
# SET LOCAL plan_cache_mode, and fresh values per sale where they must
# differ (request id, sale id, items). It runs at 1, 16 and 64 clients (or
# POS_BENCH_LEVELS) against a business of 20,000 items, and prints sales per
# second, p50 and p99; then once more at 10 clients, the size of the server's
# own database pool. The statements and exchanges captured are printed
# first.
# It runs on a throw-away cluster of its own, or on the one bench/pos_bench.sh
# started (POS_BENCH_PG_DIR, with VELTMARK_TEST_DATABASE_URL), so that both
# sides of its ratio run on the same PostgreSQL.
# Usage: bench/pos_pgbench.sh   (POS_BENCH_SECONDS, POS_BENCH_WARMUP_SECONDS,
# POS_BENCH_LEVELS, POS_PGBENCH_ONLY=1 to leave out the run at the pool's size,
# POS_BENCH_SERVER for the server that makes the captured sale,
# BENCH_SERVER_CPUS as in bench/pos_bench.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/pin.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
pgbench=${PGBENCH:-/usr/lib/postgresql/15/bin/pgbench}
seconds=${POS_BENCH_SECONDS:-20}
warmup=${POS_BENCH_WARMUP_SECONDS:-3}
source "$root/bench/lib/server_build.sh"
bench_build pos_bench server

name="pos_pgbench_$$"
bench_stop_processes() {
    psql "$admin" -qc "DROP DATABASE IF EXISTS $name WITH (FORCE)" >/dev/null 2>&1 || true
    bench_unpin_cluster
}
if [ -n "${POS_BENCH_PG_DIR:-}" ]; then
    pg_dir=$POS_BENCH_PG_DIR
    work=$(mktemp -d /tmp/pos-pgbench.XXXXXX)
    trap 'bench_stop_processes; rm -rf "$work"' EXIT
else
    source "$root/bench/lib/cluster.sh"
    bench_start_cluster veltmark-pos-pgbench
    pg_dir=$work/pg
    bench_pin_cluster "$pg_dir"
fi
admin=$VELTMARK_TEST_DATABASE_URL
url="${admin/\/postgres\?//$name?}"
psql "$admin" -qc "CREATE DATABASE $name" >/dev/null
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN=$(bench_pinned "${POS_BENCH_SERVER:-$build/server/server}" "$work/pinned-server") \
    "$build/bench/pos_bench" prepare "$url" "$work" "$pg_dir/server.log" >"$work/scripts"

printf '%-6s %7s %8s %11s %9s %9s %9s\n' level clients sales sales/s "p50 ms" "p99 ms" failed
while read -r clients script; do
    if [ -n "${POS_PGBENCH_ONLY:-}" ] && ! [[ ",${POS_BENCH_LEVELS:-}," == *",$clients,"* ]]; then
        continue
    fi
    threads=$((clients < 8 ? clients : 8))
    if ! "$pgbench" -n -M prepared -c "$clients" -j "$threads" -T "$warmup" -f "$script" "$url" \
        >/dev/null 2>"$work/warm-$clients"; then
        head -5 "$work/warm-$clients" >&2
    fi
    "$pgbench" -n -M prepared -c "$clients" -j "$threads" -T "$seconds" -f "$script" \
        -l --log-prefix="$work/log-$clients" "$url" >"$work/out-$clients" 2>"$work/err-$clients" || true
    sales=$(sed -n 's/^number of transactions actually processed: \([0-9]*\).*/\1/p' "$work/out-$clients")
    failed=$(sed -n 's/^number of failed transactions: \([0-9]*\).*/\1/p' "$work/out-$clients")
    cat "$work"/log-"$clients".* | awk '{print $3 / 1000}' | sort -n >"$work/latency-$clients"
    count=$(wc -l <"$work/latency-$clients")
    p50=$(awk -v n="$count" 'NR == int(n * 0.50) + 1 {print; exit}' "$work/latency-$clients")
    p99=$(awk -v n="$count" 'NR == int(n * 0.99) + 1 {print; exit}' "$work/latency-$clients")
    rate=$(awk -v s="${sales:-0}" -v t="$seconds" 'BEGIN {printf "%.1f", s / t}')
    printf '%-6s %7s %8s %11s %9.2f %9.2f %9s\n' pgbench "$clients" "${sales:-0}" "$rate" "${p50:-0}" "${p99:-0}" \
        "${failed:-0}"
    if [ -s "$work/err-$clients" ]; then
        head -5 "$work/err-$clients" >&2
    fi
done <"$work/scripts"
