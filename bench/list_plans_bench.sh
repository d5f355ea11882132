#!/usr/bin/env bash
# Builds and runs the list plans benchmark (bench/list_plans_bench.cpp): each
# long list's first read and its resume after a paused row, EXPLAIN ANALYZEd
# on a 200,000-row ledger and 20,000 rows of every other list, the ledger's
# resume also as lists carried on before. Runs on a throw-away PostgreSQL
# cluster on loopback, stopped when the run ends.
# Usage: bench/list_plans_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target list_plans_bench >/dev/null

bench_start_cluster veltmark-list-plans-bench
export TZ=${TZ:-Africa/Kampala}
"$build/bench/list_plans_bench"
