#!/usr/bin/env bash
# Builds the server and the sales benchmark, then posts sales of three lines
# over HTTP to the real server at 16 and 64 concurrent clients against a
# business of 20,000 items, and prints sales per second, p50 and p99.
# Compare with bench/pos_pgbench.sh, the ceiling of the same statements.
# Usage: bench/pos_bench.sh   (POS_BENCH_SECONDS, POS_BENCH_WARMUP_SECONDS,
# POS_BENCH_DB_CONNECTIONS for a server pool other than its default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=${VELTMARK_BENCH_BUILD_DIR:-$root/build/sales-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target server pos_bench >/dev/null
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/pos_bench"
