#!/usr/bin/env bash
# Builds the server and runs the long-lists benchmark (bench/lists_bench.cpp):
# every long list against PostgreSQL copying the same rows as text, at 1 and
# 8 clients, with the server's peak resident memory, then 8 ledger lists of
# 200,000 rows at once. Runs on a throw-away PostgreSQL cluster on loopback,
# stopped when the run ends.
# Usage: bench/lists_bench.sh   (LISTS_BENCH_ROUNDS for another number of timed
# rounds; LISTS_BENCH_SERVER to measure another server binary; LISTS_BENCH_ONLY
# for a comma-separated choice of lists, as "suppliers,stock list")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/pg.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELTMARK_BUILD_APP=OFF -DVELTMARK_BUILD_TESTS=OFF -DVELTMARK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target lists_bench server >/dev/null

work=$(mktemp -d /tmp/veltmark-lists-bench.XXXXXX)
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
VELTMARK_SERVER_BIN="${LISTS_BENCH_SERVER:-$build/server/server}" "$build/bench/lists_bench"
