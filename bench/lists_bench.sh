#!/usr/bin/env bash
# Builds the server and runs the long-lists benchmark (bench/lists_bench.cpp):
# every long list against PostgreSQL copying the same rows as text, at 1 and
# 8 clients, with the server's peak resident memory, then 8 ledger lists of
# 200,000 rows at once. Runs on a throw-away PostgreSQL cluster on loopback,
# stopped when the run ends.
# Usage: bench/lists_bench.sh   (LISTS_BENCH_ROUNDS for another number of timed
# rounds; LISTS_BENCH_SERVER to measure another server binary; LISTS_BENCH_ONLY
# for a comma-separated choice of lists, as "suppliers,stock list", and
# "8 ledgers" for the 8 ledger lists at once; LISTS_BENCH_PEAK_RUNS for more
# runs of those)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target lists_bench server >/dev/null

bench_start_cluster veltmark-lists-bench
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN="${LISTS_BENCH_SERVER:-$build/server/server}" "$build/bench/lists_bench"
