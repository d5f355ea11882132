#!/usr/bin/env bash
# A soak run, not part of CI: the server under mixed traffic (sales, reads,
# restocks, sign-ins) for a long time, on a PostgreSQL cluster of its own.
# Reports throughput, latency percentiles and the server's resident memory
# at the start and the end, with its trend over the second half of the run
# and by quarter (and that of its anonymous memory); fails when requests
# failed or memory kept growing through the second half.
#
#   bench/soak.sh            # 30 minutes
#   bench/soak.sh 3m         # or 180s, 1h
# Environment: SOAK_CLIENTS (16), SOAK_SHOPS (4), SOAK_MIX (weights, as
# sale=40,read=35,restock=15,sign_in=10), VELTMARK_SOAK_BUILD_DIR, or
# VELTMARK_SERVER_BIN to run a server binary already built; SOAK_KEEP_LOG, a
# file to copy the server's log to when the run ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"

duration=${1:-30m}
case "$duration" in
    *h) seconds=$(( ${duration%h} * 3600 )) ;;
    *m) seconds=$(( ${duration%m} * 60 )) ;;
    *s) seconds=${duration%s} ;;
    *) seconds=$duration ;;
esac

server_bin=${VELTMARK_SERVER_BIN:-}
if [ -z "$server_bin" ]; then
    build=${VELTMARK_SOAK_BUILD_DIR:-$root/build/soak}
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTMARK_BUILD_APP=OFF \
        -DVELTMARK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target server -j "${VELTMARK_JOBS:-$(nproc)}" >/dev/null
    server_bin=$build/server/server
fi

server_pid=
bench_stop_processes() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
bench_start_cluster veltmark-soak

mkdir "$work/run"
# The per-request profile and access lines would fill the disk; failures,
# slow requests and slow statements are kept.
(cd "$work/run" && DATABASE_URL="$VELTMARK_TEST_DATABASE_URL" \
    APP_ENV=development AUTH_OTP_HASH_SECRET=soak-secret exec "$server_bin") \
    >/dev/null 2> >(grep --line-buffered -v ' profile request ' >"$work/server.log") &
server_pid=$!
for _ in $(seq 1 600); do
    [ -s "$work/run/.port" ] && curl -sf "http://127.0.0.1:$(cat "$work/run/.port")/health" >/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
done
echo "soak: server pid $server_pid on port $(cat "$work/run/.port"), PostgreSQL on $pg_port (fsync off), ${seconds}s"

status=0
python3 "$root/bench/soak_load.py" --port "$(cat "$work/run/.port")" --pid "$server_pid" --seconds "$seconds" \
    --clients "${SOAK_CLIENTS:-16}" --shops "${SOAK_SHOPS:-4}" ${SOAK_MIX:+--mix "$SOAK_MIX"} || status=$?
echo "soak: $(grep -c 'failed status=' "$work/server.log" || true) failure lines and" \
     "$(grep -c -E 'slow_request|slow_query' "$work/server.log" || true) slow lines in the server log"
grep -m 5 'failed status=' "$work/server.log" || true
echo "soak: $(grep -c -F '[Recovery]' "$work/server.log" || true) [Recovery] lines and" \
     "$(grep -c 'query_error' "$work/server.log" || true) query_error lines in the server log"
grep -m 5 -F -e '[Recovery]' -e 'query_error' "$work/server.log" || true
if [ -n "${SOAK_KEEP_LOG:-}" ]; then
    cp "$work/server.log" "$SOAK_KEEP_LOG"
fi
exit $status
