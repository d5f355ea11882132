#!/usr/bin/env bash
# Sales of one business over HTTP, with their ceiling in the same run.
# Builds the server and the sales benchmark, posts sales of three lines to the
# real server at 1, 16 and 64 concurrent clients (each level one business of
# 20,000 items) and prints sales per second, p50 and p99; then runs the
# ceiling, pgbench replaying the statements the server sent for a real sale,
# captured from PostgreSQL's log, in the server's own exchanges
# (bench/pos_pgbench.sh). Both run on one throw-away cluster on loopback.
# With a git ref as argument, the server of that commit is built as well
# and measured first, in the same run, on the same database cluster.
# Usage: bench/pos_bench.sh [baseline-ref]   (POS_BENCH_SECONDS,
# POS_BENCH_WARMUP_SECONDS, POS_BENCH_DB_CONNECTIONS for another pool size,
# POS_BENCH_LEVELS as "1,16" for other client counts, POS_BENCH_REFUSED=1 to also
# measure the same request refused before the database: the HTTP floor)
# POS_BENCH_ROUNDS=N instead measures one till only, N rounds that alternate
# the server and pgbench (each round's first runner alternating too), and
# prints each round's ratio and their median: on a machine whose speed
# drifts from minute to minute, the ratio of neighbouring runs is what holds;
# each round also prints the server's CPU time per sale (POS_BENCH_SERVER to
# measure another server binary in these rounds).
# BENCH_SERVER_CPUS="6,7" runs PostgreSQL and the server on those cores only
# (bench/lib/pin.sh); start the script under `taskset -c 4,5` for the clients.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/pin.sh"
source "$root/bench/lib/cluster.sh"
# One throw-away cluster for both sides: bench/pos_pgbench.sh runs on it too.
bench_stop_processes() { bench_unpin_cluster; }
bench_start_cluster veltmark-pos-bench
export POS_BENCH_PG_DIR=$work/pg
bench_pin_cluster "$POS_BENCH_PG_DIR"
jobs=${VELTMARK_JOBS:-3}
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
VELTMARK_JOBS=$jobs bench_build server pos_bench

if [ $# -ge 1 ]; then
    # The baseline's sources under the project folder, so the compiler cache
    # serves the files it shares with this tree.
    base_src="$root/build/baseline-src"
    rm -rf "$base_src"
    mkdir -p "$base_src"
    git -C "$root" archive "$1" | tar -x -C "$base_src"
    cmake -S "$base_src" -B "$base_src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$base_src/build" -j "$jobs" --target server >/dev/null
    echo "== baseline server ($1)"
    VELTMARK_SERVER_BIN=$(bench_pinned "$base_src/build/server/server" "$base_src/build/pinned-server") \
        "$build/bench/pos_bench"
fi
if [ "${POS_BENCH_ROUNDS:-0}" -gt 0 ]; then
    export POS_BENCH_LEVELS=1 POS_PGBENCH_ONLY=1
    server() {
        VELTMARK_SERVER_BIN=$(bench_pinned "${POS_BENCH_SERVER:-$build/server/server}" "$build/pinned-server") \
            "$build/bench/pos_bench" |
            awk '$1 == "http" {print $4, $8}'
    }
    ceiling() { "$root/bench/pos_pgbench.sh" | awk '$1 == "pgbench" {print $4}'; }
    ratios=()
    printf '%-6s %11s %11s %7s %12s\n' round server/s pgbench/s ratio "cpu ms/sale"
    for round in $(seq "$POS_BENCH_ROUNDS"); do
        if [ $((round % 2)) -eq 1 ]; then
            read -r ours cpu < <(server)
            theirs=$(ceiling)
        else
            theirs=$(ceiling)
            read -r ours cpu < <(server)
        fi
        ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')
        ratios+=("$ratio")
        printf '%-6s %11s %11s %7s %12s\n' "$round" "$ours" "$theirs" "$ratio" "$cpu"
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR] = $1} END {
        printf "median ratio %.2f\n", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2}'
    exit 0
fi
echo "== this server ($(git -C "$root" rev-parse --short HEAD))"
VELTMARK_SERVER_BIN=$(bench_pinned "$build/server/server" "$build/pinned-server") "$build/bench/pos_bench"
echo "== ceiling: pgbench replaying the same statements"
"$root/bench/pos_pgbench.sh"
