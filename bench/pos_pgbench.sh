#!/usr/bin/env bash
# The ceiling for bench/pos_bench.sh: pgbench runs, per transaction, the
# statements the server runs for one sale of three lines (written from the
# module's own SQL by `pos_bench prepare`), at 1, 16 and 64 clients (or
# POS_BENCH_LEVELS) against a business of 20,000 items, and prints sales per
# second, p50 and p99; then once more at 10 clients, the size of the server's
# own database pool.
# Usage: bench/pos_pgbench.sh   (POS_BENCH_SECONDS, POS_BENCH_WARMUP_SECONDS,
# POS_BENCH_LEVELS, POS_PGBENCH_ONLY=1 to leave out the run at the pool's size,
# BENCH_SERVER_CPUS as in bench/pos_bench.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
source "$root/bench/lib/pin.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
pgbench=${PGBENCH:-/usr/lib/postgresql/15/bin/pgbench}
seconds=${POS_BENCH_SECONDS:-20}
warmup=${POS_BENCH_WARMUP_SECONDS:-3}
source "$root/bench/lib/server_build.sh"
bench_build pos_bench

admin=$VELTMARK_TEST_DATABASE_URL
name="pos_pgbench_$$"
url="${admin/\/postgres\?//$name?}"
work=$(mktemp -d /tmp/pos-pgbench.XXXXXX)
cleanup() {
    psql "$admin" -qc "DROP DATABASE IF EXISTS $name WITH (FORCE)" >/dev/null 2>&1 || true
    rm -rf "$work"
    bench_unpin_cluster
}
trap cleanup EXIT
bench_pin_cluster "$VELTMARK_TEST_PG_DIR"
psql "$admin" -qc "CREATE DATABASE $name" >/dev/null
"$build/bench/pos_bench" prepare "$url" "$work" >"$work/scripts"

printf '%-6s %7s %8s %11s %9s %9s %9s\n' level clients sales sales/s "p50 ms" "p99 ms" failed
while read -r clients script; do
    if [ -n "${POS_PGBENCH_ONLY:-}" ] && ! [[ ",${POS_BENCH_LEVELS:-}," == *",$clients,"* ]]; then
        continue
    fi
    threads=$((clients < 8 ? clients : 8))
    "$pgbench" -n -M prepared -c "$clients" -j "$threads" -T "$warmup" -f "$script" "$url" >/dev/null 2>&1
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
