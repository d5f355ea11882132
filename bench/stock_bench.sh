#!/usr/bin/env bash
# Builds and runs the stock benchmark against the development PostgreSQL
# cluster (started by scripts/dev-db when needed). Usage: bench/stock_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target stock_bench server
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/stock_bench"
