#!/usr/bin/env bash
# Builds and runs the purchasing screens benchmark offscreen: the order list
# with 20,000 orders and the order form with 20,000 stock items and 20 lines.
# No database is needed. Usage: bench/purchasing_screens_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELTMARK_BENCH_APP_BUILD_DIR:-$root/build/bench-app}")
source "$root/bench/lib/app_build.sh"
bench_configure_app_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target purchasing_screens_bench
QT_QPA_PLATFORM=offscreen exec "$build/bench/purchasing_screens_bench"
