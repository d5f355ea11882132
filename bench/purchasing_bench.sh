#!/usr/bin/env bash
# Builds and runs the purchasing benchmark against the development PostgreSQL
# cluster (started by scripts/dev-db when needed). Usage: bench/purchasing_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target purchasing_bench server
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/bench/purchasing_bench"
