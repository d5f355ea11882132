#!/usr/bin/env bash
# Builds and runs the till benchmark: the till's catalogue and search against
# the real server with 100,000 stock items on the development PostgreSQL
# cluster (started by scripts/dev-db when needed). Usage: bench/till_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench-app}")
source "$root/bench/lib/app_build.sh"
bench_configure_app_build
cmake --build "$build" -j "${VELTMARK_JOBS:-$(nproc)}" --target till_bench server
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/app/till_bench"
