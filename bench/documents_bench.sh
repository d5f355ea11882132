#!/usr/bin/env bash
# Builds the server and the customers and documents benchmark, fills two
# businesses of 20,000 customers and 20,000 documents each, prints the plans
# of the lists and reads, and measures the lists, the read and the create at
# 16 concurrent clients (requests per second, p50, p99).
# Usage: bench/documents_bench.sh   (DOCUMENTS_BENCH_SECONDS,
# DOCUMENTS_BENCH_WARMUP_SECONDS, DOCUMENTS_BENCH_CLIENTS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=${VELTMARK_BENCH_BUILD_DIR:-$root/build/documents-bench}
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-$(nproc)}" --target server documents_bench >/dev/null
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/documents_bench"
