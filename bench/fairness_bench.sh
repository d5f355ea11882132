#!/usr/bin/env bash
# Builds the server and runs the fairness benchmark (bench/fairness_bench.cpp)
# on twenty ledgers of 200,000 rows: a further business's sales and customer
# lists while one business holds 100 ledger requests unread, and while twenty
# businesses read three ledgers each at once. Runs on a throw-away PostgreSQL
# cluster on loopback, stopped when the run ends.
# Usage: bench/fairness_bench.sh   (FAIRNESS_BENCH_SECONDS: how long the
# further business is timed beside the unread requests, 20;
# FAIRNESS_BENCH_SERVER to measure another server binary; BENCH_SERVER_CPUS
# as in bench/pos_bench.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_build fairness_bench server

source "$root/bench/lib/pin.sh"
bench_start_cluster veltmark-fairness-bench
bench_pin_cluster "$work/pg"
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN=$(bench_pinned "${FAIRNESS_BENCH_SERVER:-$build/server/server}" "$work/pinned-server") \
    "$build/bench/fairness_bench"
