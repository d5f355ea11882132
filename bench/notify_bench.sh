#!/usr/bin/env bash
# Notifications under load: sales and restocks mixed from 64 clients against
# the real server for 5 minutes, then the notifications stored counted
# against the writes that committed (bench/pos_bench.cpp, mode notify).
# Usage: bench/notify_bench.sh   (NOTIFY_BENCH_SECONDS, NOTIFY_BENCH_CLIENTS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target server pos_bench >/dev/null
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/pos_bench" notify
