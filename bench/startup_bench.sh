#!/usr/bin/env bash
# Builds the server and the start-up benchmark (Release), then measures the
# schema pass of a start on a database of 4,000,000 ledger rows: the first
# start, the second (the figure) and its slowest statements, and the server's
# whole start on that database.
# Usage: bench/startup_bench.sh   (STARTUP_BENCH_ROWS, STARTUP_BENCH_BUSINESSES, STARTUP_BENCH_REPEATS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target server startup_bench >/dev/null
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/startup_bench"
