#!/usr/bin/env bash
# Builds the server and runs the hostile-clients benchmark
# (bench/hostile_bench.cpp) on a ledger of 200,000 rows: first the server's
# peak resident size above its start under 8 signed-out sign-in code requests
# of 14 MB of nested empty lists and 4 sales of 5,000,000 empty lines, each
# set at once (HOSTILE_BENCH_ONLY=bodies stops after them); then another business's
# request times and the server's peak resident size while 10 and 50 clients
# hold the ledger unread; 4 HTTP/1.0 ledger lists at once; a slow reader and a
# silent one; 50 stalled 15 MB imports beside 20 silent readers of an 18 MB
# sale, until the server cuts them (a body after 30 s, an answer after
# 180 s). Runs on a throw-away PostgreSQL cluster
# on loopback, stopped when the run ends.
# Usage: bench/hostile_bench.sh   (HOSTILE_BENCH_SECONDS: how long the other
# business is timed, 20; HOSTILE_BENCH_SLOW_SECONDS: how long the slow reader
# keeps its pace, 90, 0 for the whole ledger; HOSTILE_BENCH_SERVER to measure
# another server binary). On a shared machine run it under taskset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target hostile_bench server >/dev/null

bench_start_cluster veltmark-hostile-bench
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN="${HOSTILE_BENCH_SERVER:-$build/server/server}" "$build/bench/hostile_bench"
