#!/usr/bin/env bash
# Builds and runs the till benchmark: the till's catalogue and search against
# the real server with 100,000 stock items on the development PostgreSQL
# cluster (started by scripts/dev-db when needed). Usage: bench/till_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench-app}")
# A release build refuses the development update key; this build is never
# shipped, so it gets a public key whose private half was thrown away.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELTMARK_UPDATE_PUBLIC_KEY=uY/6Tgaf9rThXjyb7W4oJn/FmklNrQA/Ep/JAhoP2iM= \
    -DVELTMARK_BUILD_TESTS=ON -DVELTMARK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${VELTMARK_JOBS:-$(nproc)}" --target till_bench server
VELTMARK_SERVER_BIN="$build/server/server" exec "$build/app/till_bench"
