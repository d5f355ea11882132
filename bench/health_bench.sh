#!/usr/bin/env bash
# Small requests: GET /health of the real server against nginx serving a
# 40-byte file, side by side on loopback with the same load (wrk -t4 -c64),
# each for HEALTH_BENCH_SECONDS (10). nginx runs on a private config and
# port under a temporary folder; the server on a database of its own on the
# development cluster, its log written to a file as in production.
# HEALTH_BENCH_ROUNDS (6) rounds are measured, their sides taking turns to
# go first (nginx first in odd rounds, the server first in even ones), so
# that the machine's drift falls on both; each round's ratio is printed, and
# their median, and the same for the CPU time each side's processes used per
# request (user and system, from /proc). Each measurement also says how
# busy the client's cores were (and the server's, when pinned): a side whose
# cores were not all busy was waiting on the other. BENCH_SERVER_CPUS as in
# bench/pos_bench.sh pins nginx and the server (and the cluster); wrk runs
# where the script was started. HEALTH_BENCH_SERVER measures another server
# binary.
# Usage: bench/health_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/pg.sh"
eval "$("$root/scripts/dev-db")"
source "$root/bench/lib/pin.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
seconds=${HEALTH_BENCH_SECONDS:-10}
rounds=${HEALTH_BENCH_ROUNDS:-6}
source "$root/bench/lib/server_build.sh"
bench_build server

work=$(mktemp -d /tmp/health-bench.XXXXXX)
admin=$VELTMARK_TEST_DATABASE_URL
name="health_bench_$$"
nginx_pid=
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    psql "$admin" -qc "DROP DATABASE IF EXISTS $name WITH (FORCE)" >/dev/null 2>&1 || true
    rm -rf "$work"
    bench_unpin_cluster
}
trap cleanup EXIT
bench_pin_cluster "$VELTMARK_TEST_PG_DIR"

# nginx: one worker per core, the file from memory after the first read.
nginx_port=$(pg_free_port)
mkdir -p "$work/www" "$work/nginx"
printf '{"service":"veltmark-api","status":"ok"}' | head -c 40 >"$work/www/health"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    open_file_cache max=16;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        location = /health { root $work/www; default_type application/json; }
    }
}
CONF
$(bench_pinned /usr/sbin/nginx "$work/pinned-nginx") -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!

psql "$admin" -qc "CREATE DATABASE $name" >/dev/null
mkdir "$work/run"
server_bin=$(bench_pinned "${HEALTH_BENCH_SERVER:-$build/server/server}" "$work/pinned-server")
(cd "$work/run" && DATABASE_URL="${admin/\/postgres\?//$name?}" APP_ENV=production exec "$server_bin") \
    >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 600); do
    [ -s "$work/run/.port" ] && curl -sf "http://127.0.0.1:$(cat "$work/run/.port")/health" >/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
done
for _ in $(seq 1 100); do
    curl -sf "http://127.0.0.1:$nginx_port/health" >/dev/null && break
    sleep 0.1
done

# The share of the given cores (a taskset list) that was busy between two
# readings of /proc/stat: "cpu_busy_start LIST" prints a reading,
# "cpu_busy_since LIST READING" the busy percentage since it.
cpu_list() { # "4,5" or "6-7" -> "cpu4 cpu5 ..."
    local part
    for part in ${1//,/ }; do
        if [[ $part == *-* ]]; then seq -f 'cpu%g' "${part%-*}" "${part#*-}"; else echo "cpu$part"; fi
    done
}
cpu_busy_start() {
    local cpus
    cpus=$(cpu_list "$1" | paste -sd'|')
    awk -v re="^($cpus)\$" '$1 ~ re { idle += $5 + $6; for (i = 2; i <= NF; i++) all += $i } END { print idle, all }' /proc/stat
}
cpu_busy_since() {
    local now
    now=$(cpu_busy_start "$1")
    awk -v a="$2" -v b="$now" 'BEGIN { split(a, x, " "); split(b, y, " ");
        all = y[2] - x[2]; printf "%.0f%%", (all > 0 ? 100 * (1 - (y[1] - x[1]) / all) : 0) }'
}
client_cpus=$(taskset -p -c $$ | sed 's/.*: //')

# The CPU time, in clock ticks, that a process and its children (nginx's
# workers) have used so far: user and system, all threads.
proc_ticks() {
    local pid total=0 fields
    for pid in "$1" $(pgrep -P "$1"); do
        fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
        total=$((total + $(awk '{print $12 + $13}' <<<"$fields")))
    done
    echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)

measure() { # label url pid -> "req/s µs-of-CPU-per-request"
    wrk -t4 -c64 -d2s "$2" >/dev/null 2>&1 # warm-up
    local out before_client before_server="" before_ticks
    before_client=$(cpu_busy_start "$client_cpus")
    [ -n "${BENCH_SERVER_CPUS:-}" ] && before_server=$(cpu_busy_start "$BENCH_SERVER_CPUS")
    before_ticks=$(proc_ticks "$3")
    out=$(wrk -t4 -c64 -d"${seconds}s" --latency "$2")
    local rate p99 busy requests cpu
    cpu=$(($(proc_ticks "$3") - before_ticks))
    busy="client cores $(cpu_busy_since "$client_cpus" "$before_client") busy"
    [ -n "$before_server" ] && busy+=", server cores $(cpu_busy_since "$BENCH_SERVER_CPUS" "$before_server")"
    rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    cpu=$(awk -v t="$cpu" -v hz="$ticks_per_second" -v n="$requests" 'BEGIN {printf "%.2f", (n > 0 ? 1e6 * t / hz / n : 0)}')
    printf '%-22s %12s req/s   p99 %-9s %6s us CPU a request   %s\n' "$1" "$rate" "$p99" "$cpu" "$busy" >&2
    echo "$rate $cpu"
}
echo "GET /health, wrk -t4 -c64, ${seconds}s each, loopback (machine shared: compare the ratio)" >&2
ratios=()
cpu_ratios=()
for round in $(seq "$rounds"); do
    echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    if [ $((round % 2)) -eq 1 ]; then
        first="nginx first"
        read -r ceiling ceiling_cpu < <(measure "nginx (ceiling)" "http://127.0.0.1:$nginx_port/health" "$nginx_pid")
        read -r server server_cpu < <(measure "server" "http://127.0.0.1:$(cat "$work/run/.port")/health" "$server_pid")
    else
        first="server first"
        read -r server server_cpu < <(measure "server" "http://127.0.0.1:$(cat "$work/run/.port")/health" "$server_pid")
        read -r ceiling ceiling_cpu < <(measure "nginx (ceiling)" "http://127.0.0.1:$nginx_port/health" "$nginx_pid")
    fi
    ratios+=("$(awk -v s="$server" -v c="$ceiling" 'BEGIN {printf "%.2f", s / c}')")
    cpu_ratios+=("$(awk -v s="$server_cpu" -v c="$ceiling_cpu" 'BEGIN {printf "%.2f", (c > 0 ? s / c : 0)}')")
    echo "round $round ($first): ratio server/nginx ${ratios[-1]} (target 1.1 or better);" \
        "CPU a request, server/nginx ${cpu_ratios[-1]}"
done
median() {
    sort -n | awk '{r[NR] = $1} END {printf "%.2f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2}'
}
echo "median ratio server/nginx $(printf '%s\n' "${ratios[@]}" | median) of $rounds rounds;" \
    "median CPU a request, server/nginx $(printf '%s\n' "${cpu_ratios[@]}" | median)"
