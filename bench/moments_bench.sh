#!/usr/bin/env bash
# Builds and runs the benchmark of keeping a list's moment (Release build).
# Usage: bench/moments_bench.sh   (MOMENTS_BENCH_LISTS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target moments_bench >/dev/null
exec "$build/bench/moments_bench"
