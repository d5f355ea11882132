#!/usr/bin/env bash
# Builds the server and runs the waiting-lists benchmark
# (bench/waiting_lists_bench.cpp): 48 readers with small receive windows ask
# six businesses' ledgers of 60,000 rows again and again, reading each at
# 256 KB to 1 MB/s with stalls of 1 to 3 s, beside a 32 MB answer spool, so
# that their lists pause and resume; meanwhile /health and another
# business's till are asked every 100 ms. Prints their p99s, the lists cut
# and the server's database connections after. Runs on a throw-away
# PostgreSQL cluster on loopback, stopped when the run ends.
# Usage: bench/waiting_lists_bench.sh   (WAITING_BENCH_READERS,
# WAITING_BENCH_BUSINESSES, WAITING_BENCH_ROWS, WAITING_BENCH_RCVBUF,
# WAITING_BENCH_SPOOL_MB, WAITING_BENCH_WAIT_SECONDS, WAITING_BENCH_SECONDS:
# see the program's head; WAITING_BENCH_SERVER to measure another server
# binary; BENCH_SERVER_CPUS as in bench/pos_bench.sh, and
# WAITING_BENCH_CLIENT_CPUS, e.g. 4,5, to pin the benchmark's clients)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_build waiting_lists_bench server

source "$root/bench/lib/pin.sh"
bench_start_cluster veltmark-waiting-lists-bench
bench_pin_cluster "$work/pg"
export TZ=${TZ:-Africa/Kampala}
client=("$build/bench/waiting_lists_bench")
if [ -n "${WAITING_BENCH_CLIENT_CPUS:-}" ]; then
    client=(taskset -c "$WAITING_BENCH_CLIENT_CPUS" "${client[@]}")
fi
VELTMARK_SERVER_BIN=$(bench_pinned "${WAITING_BENCH_SERVER:-$build/server/server}" "$work/pinned-server") \
    "${client[@]}"
