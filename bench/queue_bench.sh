#!/usr/bin/env bash
# Builds the server and runs bench/queue_bench.cpp: 3,000 clients that ask
# for a list behind their business's held turns and leave at once, with
# `connections_per_address: 8`: the requests left waiting and the server's
# resident size before and after, for each build named. Runs on a throw-away
# PostgreSQL cluster on loopback, stopped when the run ends.
# Usage: bench/queue_bench.sh [NAME=PATH...]   (each a server binary to
# measure before this build's; QUEUE_BENCH_CYCLES for another number of
# cycles; BENCH_PREBUILT to take the build as it stands)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
servers=""
if [ $# -gt 0 ]; then
    servers=$(bench_baseline_entries queue_bench ';' "$@" | tr '\n' ';')
fi
export QUEUE_BENCH_SERVERS="${servers}this=$build/server/server"
bench_build queue_bench server
bench_start_cluster veltmark-queue-bench
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN="$build/server/server" "$build/bench/queue_bench"
