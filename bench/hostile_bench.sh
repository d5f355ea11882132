#!/usr/bin/env bash
# Builds the server and runs the hostile-clients benchmark
# (bench/hostile_bench.cpp) on a ledger of 200,000 rows: another business's
# request times and the server's peak resident size while 10 and 50 clients
# hold the ledger unread; 4 HTTP/1.0 ledger lists at once; a slow reader and a
# silent one. Runs on a throw-away PostgreSQL cluster on loopback, stopped
# when the run ends.
# Usage: bench/hostile_bench.sh   (HOSTILE_BENCH_SECONDS: how long the other
# business is timed, 20; HOSTILE_BENCH_SLOW_SECONDS: how long the slow reader
# keeps its pace, 90, 0 for the whole ledger; HOSTILE_BENCH_SERVER to measure
# another server binary). On a shared machine run it under taskset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/pg.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target hostile_bench server >/dev/null

work=$(mktemp -d /tmp/veltmark-hostile-bench.XXXXXX)
chmod 0755 "$work"
cleanup() {
    pg_stop_cluster "$work/pg" immediate
    rm -rf "$work"
}
trap cleanup EXIT
port=$(pg_free_port)
pg_init_cluster "$work/pg"
PG_FSYNC=off pg_start_cluster "$work/pg" "$port"

export VELTMARK_TEST_DATABASE_URL="postgres://veltmark@127.0.0.1:$port/postgres?sslmode=disable"
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN="${HOSTILE_BENCH_SERVER:-$build/server/server}" "$build/bench/hostile_bench"
