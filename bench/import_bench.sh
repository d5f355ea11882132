#!/usr/bin/env bash
# Builds and runs the stock import page benchmark offscreen on a generated
# catalogue of VELTMARK_BENCH_ROWS rows (10,000 by default), or on FILE.
# No database is needed. Usage: bench/import_bench.sh [FILE]
# (VELTMARK_BENCH_APP_BUILD_DIR names a build folder to use; bench/import_files.py
# writes the unusual files.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELTMARK_BENCH_APP_BUILD_DIR:-$root/build/bench-app}")
file=()
if [[ $# -gt 0 ]]; then file=("$(realpath "$1")"); fi
if [[ -n "${VELTMARK_BENCH_APP_BUILD_DIR:-}" && -f "$build/CMakeCache.txt" ]]; then
    # A build folder the caller names keeps its own build type and key.
    cmake "$build" -DVELTMARK_BUILD_APP=ON -DVELTMARK_BUILD_TESTS=ON -DVELTMARK_BUILD_BENCH=ON >/dev/null
else
    source "$root/bench/lib/app_build.sh"
    bench_configure_app_build
fi
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target import_bench
QT_QPA_PLATFORM=offscreen exec "$build/bench/import_bench" "${file[@]}"
