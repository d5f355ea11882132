#!/usr/bin/env bash
# Builds the server and runs the hostile-clients benchmark
# (bench/hostile_bench.cpp) on a ledger of 200,000 rows: another business's
# request times and the server's peak resident size while 10 and 50 clients
# hold the ledger unread; 4 HTTP/1.0 ledger lists at once; a slow reader and a
# silent one; 50 stalled 15 MB bodies beside 20 silent readers of an 18 MB
# sale, until the server cuts them (a body after 30 s, an answer after
# 180 s); 20,000 connections that send nothing, from 40 addresses and from
# one, beside another business's list; one business keeping ledgers unread
# for 52 s, then another business's 18 MB sale read at 4 MB/s. Runs on a
# throw-away PostgreSQL cluster on loopback, stopped when the run ends.
# Usage: bench/hostile_bench.sh   (HOSTILE_BENCH_SECONDS: how long the other
# business is timed, 20; HOSTILE_BENCH_SLOW_SECONDS: how long the slow reader
# keeps its pace, 90, 0 for the whole ledger; HOSTILE_BENCH_ONLY: the
# scenarios to run, comma-separated, of stalled, unread, http10, slow,
# connections and spool, all when unset; HOSTILE_BENCH_CLIENT_CPUS: cores the
# clients move to once the cluster and the server run, e.g. "4,5";
# HOSTILE_BENCH_SERVER to measure another server binary). On a shared machine
# run it under taskset (the cluster and the server stay on its cores).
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
