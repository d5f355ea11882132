#!/usr/bin/env bash
# Builds the server and runs the hostile-clients benchmark
# (bench/hostile_bench.cpp) on a ledger of 200,000 rows: first the server's
# peak resident size above its start under 8 signed-out sign-in code requests
# of 14 MB of nested empty lists and 4 sales of 5,000,000 empty lines, each
# set at once; then another business's
# request times and the server's peak resident size while 10 and 50 clients
# hold the ledger unread; 4 HTTP/1.0 ledger lists at once; a slow reader and a
# silent one; 50 stalled 15 MB imports beside 20 silent readers of an 18 MB
# sale, until the server cuts them (a body after 30 s, an answer after
# 180 s); 20,000 connections that send nothing, from 40 addresses and from
# one, beside another business's list; one business keeping ledgers unread
# for 52 s, then another business's 18 MB sale read at 4 MB/s. Runs on a
# throw-away PostgreSQL cluster on loopback, stopped when the run ends.
# Usage: bench/hostile_bench.sh   (HOSTILE_BENCH_SECONDS: how long the other
# business is timed, 20; HOSTILE_BENCH_SLOW_SECONDS: how long the slow reader
# keeps its pace, 90, 0 for the whole ledger; HOSTILE_BENCH_ONLY: the
# scenarios to run, comma-separated, of bodies, stalled, unread, http10, slow,
# connections and spool, all when unset; HOSTILE_BENCH_SERVER to measure
# another server binary; HOSTILE_BENCH_SERVER_CPUS and
# HOSTILE_BENCH_CLIENT_CPUS, such as 6,7 and 4,5, pin the server with its
# PostgreSQL and the benchmark's clients). On a shared machine pin it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target hostile_bench server >/dev/null

bench_start_cluster veltmark-hostile-bench
export TZ=${TZ:-Africa/Kampala}
server_bin="${HOSTILE_BENCH_SERVER:-$build/server/server}"
if [ -n "${HOSTILE_BENCH_SERVER_CPUS:-}" ]; then
    # Backends started from now on inherit the postmaster's cores.
    taskset -a -p -c "$HOSTILE_BENCH_SERVER_CPUS" "$(head -1 "$work/pg/postmaster.pid")" >/dev/null
    printf '#!/bin/sh\nexec taskset -c %s %s "$@"\n' "$HOSTILE_BENCH_SERVER_CPUS" "$server_bin" >"$work/server"
    chmod +x "$work/server"
    server_bin="$work/server"
fi
clients=()
if [ -n "${HOSTILE_BENCH_CLIENT_CPUS:-}" ]; then
    clients=(taskset -c "$HOSTILE_BENCH_CLIENT_CPUS")
fi
VELTMARK_SERVER_BIN="$server_bin" "${clients[@]}" "$build/bench/hostile_bench"
