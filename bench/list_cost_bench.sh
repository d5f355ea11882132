#!/usr/bin/env bash
# Builds the server and runs bench/list_cost_bench.cpp: the customers list of
# 10 and of 1,000 rows at 1 and 8 clients, for several server builds side by
# side and for COPY, on a throw-away PostgreSQL cluster on loopback.
# Usage: bench/list_cost_bench.sh   (LIST_COST_SERVERS="old=/path/server;new=/path/server"
# for the builds to compare, the first the one the ratios are to; the build
# of this tree when unset; LIST_COST_ROUNDS for another number of rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_build list_cost_bench server

bench_start_cluster veltmark-list-cost-bench
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN="$build/server/server" "$build/bench/list_cost_bench"
