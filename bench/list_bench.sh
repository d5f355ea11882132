#!/usr/bin/env bash
# Builds the server and runs the large-read benchmark (bench/list_bench.cpp):
# the 20,000-item stock list against PostgreSQL producing the same rows in the
# same run, and the server's resident memory after 200 list requests.
# Usage: bench/list_bench.sh   (LIST_BENCH_REQUESTS for another count)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target list_bench server >/dev/null
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/list_bench"
