#!/usr/bin/env bash
# Builds the server and the finance benchmark, then measures the transaction
# list over 200,000 rows, a backfill of 50,000 sale payments and 20,000
# restocks, and manual creates by 16 clients amid sales, against the real
# server, and prints the list statements' plans.
# Usage: bench/finance_bench.sh   (FINANCE_BENCH_SECONDS, FINANCE_BENCH_LIST_REPEATS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target server finance_bench >/dev/null
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/finance_bench"
