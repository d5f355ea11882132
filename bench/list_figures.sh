#!/usr/bin/env bash
# The lists' figures against several server binaries in one run, on one
# throw-away PostgreSQL cluster (loopback, fsync off), each binary on a
# database of its own that it migrated itself:
# 1. bench/list_figures_bench.cpp: short (10-row) and long (1,000-row) lists
#    at 1 and 8 connections beside COPY (requests a second, time and first
#    byte, the server's and PostgreSQL's CPU per request, scans of the listed
#    table per list), quiet or, with LIST_FIGURES_WRITES=1, beside a stream
#    of one-row commits to another table (its writes a second); a 200,000-row
#    ledger read at 4 MB/s through a 2 MB spool; the cost of its first resume
#    (EXPLAIN ANALYZE of the statement the binary sent); twelve readers of it
#    at 1 MB/s each through a 2 MB spool for a minute;
# 2. bench/waiting_lists_bench.cpp, once for each binary: 50 slow readers of
#    six 60,000-row ledgers on a 32 MB spool beside a till for 60 s: the
#    longest wait for a byte, the lists unfinished after the run, the till's
#    and /health's times.
# The server and PostgreSQL run on BENCH_SERVER_CPUS (4,5), the benchmark's
# clients on LIST_FIGURES_CLIENT_CPUS (6,7); an empty value pins nothing.
# With LIST_FIGURES_BUSY=1, one busy loop (`yes`) runs on each of
# LIST_FIGURES_BUSY_CPUS (every other core) throughout.
# Usage: bench/list_figures.sh BASELINE_SERVER [BASELINE_SERVER...]
#   BASELINE_SERVER: a Release server binary to measure this build's server
#   against, as PATH or NAME=PATH (NAME heads its figures: "baseline",
#   "baseline2", ... when left out); PATH may also be a build folder, whose
#   server/server is taken. docs/benchmarks.md shows how to build one from a
#   git revision. Without arguments, LIST_FIGURES_SERVERS="name=binary,..."
#   names every binary, the first measured against the others.
# (LIST_FIGURES_ONLY: of lists, paced, resume, twelve, slow; LIST_FIGURES_ROUNDS,
# LIST_FIGURES_SHORT_REQUESTS, LIST_FIGURES_LONG_REQUESTS, LIST_FIGURES_LONG_ROWS,
# LIST_FIGURES_LEDGER_ROWS, LIST_FIGURES_TWELVE_SECONDS, LIST_FIGURES_WRITES,
# LIST_FIGURES_SETTLE_SECONDS: see the program's head; LIST_FIGURES_SLOW_SECONDS (60), LIST_FIGURES_SLOW_READERS (50) and
# LIST_FIGURES_SLOW_ROWS (60000) for the slow readers; BENCH_PREBUILT to take
# the build as it stands)
set -euo pipefail
usage() {
    cat <<'EOF'
usage: bench/list_figures.sh BASELINE_SERVER [BASELINE_SERVER...]
  BASELINE_SERVER  a server binary to measure this build's server against,
                   as PATH or NAME=PATH (PATH may be a build folder: its
                   server/server is taken)
  or, without arguments, LIST_FIGURES_SERVERS="name=binary,name=binary,..."
  (the first measured against the others). docs/benchmarks.md shows how to
  build a baseline server from a git revision.
EOF
}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")

source "$root/bench/lib/cluster.sh"
source "$root/bench/lib/server_build.sh"
bench_usage_gate list_figures LIST_FIGURES_SERVERS "$@"
bench_this_and_baselines list_figures LIST_FIGURES_SERVERS "$@"
# The baselines before the build, this build's server after it.
bench_check_servers list_figures "$build/server/server" "${entries[@]}"
bench_build list_figures_bench waiting_lists_bench server
bench_check_servers list_figures "" "${entries[@]}"

export BENCH_SERVER_CPUS=${BENCH_SERVER_CPUS-4,5}
client_cpus=${LIST_FIGURES_CLIENT_CPUS-6,7}
ulimit -n "$(ulimit -Hn)"
source "$root/bench/lib/pin.sh"

burners=()
bench_stop_processes() {
    local pid
    for pid in "${burners[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    bench_unpin_cluster
}
bench_start_cluster veltmark-list-figures
bench_pin_cluster "$work/pg"
export TZ=${TZ:-Africa/Kampala}

# Each binary behind a wrapper that runs it on the server's cores.
bench_pin_servers "$work" "$client_cpus"

mode=quiet
if [ "${LIST_FIGURES_BUSY:-}" = 1 ]; then
    mode=busy
    busy_cpus=${LIST_FIGURES_BUSY_CPUS:-}
    if [ -z "$busy_cpus" ]; then
        taken=",${BENCH_SERVER_CPUS},${client_cpus},"
        for ((cpu = 0; cpu < $(nproc); cpu++)); do
            [[ "$taken" == *",$cpu,"* ]] || busy_cpus+="${busy_cpus:+,}$cpu"
        done
    fi
    IFS=, read -r -a busy_list <<<"$busy_cpus"
    for cpu in "${busy_list[@]}"; do
        taskset -c "$cpu" yes >/dev/null &
        burners+=($!)
    done
fi
[ "${LIST_FIGURES_WRITES:-0}" != 0 ] && mode+=", lists beside a write stream"
echo "list figures, $mode ($(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)):" \
    "server and PostgreSQL on cores ${BENCH_SERVER_CPUS:-any}, clients on ${client_cpus:-any}${busy_cpus:+, busy loops on $busy_cpus}"
for entry in "${entries[@]}"; do
    echo "  ${entry%%=*}: ${entry#*=} ($(date -u -r "${entry#*=}" '+built %Y-%m-%d %H:%M UTC'))"
done

only=",${LIST_FIGURES_ONLY:-lists,paced,resume,twelve,slow},"
figures=${only//,slow,/,}
figures=${figures#,}
figures=${figures%,}
if [ -n "$figures" ]; then
    LIST_FIGURES_ONLY=$figures LIST_FIGURES_PG_DIR=$work/pg LIST_FIGURES_SERVERS=$(IFS=,; echo "${pinned[*]}") \
        "${client[@]}" "$build/bench/list_figures_bench"
fi
if [[ "$only" == *",slow,"* ]]; then
    for entry in "${pinned[@]}"; do
        echo "== slow readers: ${entry%%=*}"
        WAITING_BENCH_READERS=${LIST_FIGURES_SLOW_READERS:-50} WAITING_BENCH_SPOOL_MB=32 \
            WAITING_BENCH_ROWS=${LIST_FIGURES_SLOW_ROWS:-60000} \
            WAITING_BENCH_SECONDS=${LIST_FIGURES_SLOW_SECONDS:-60} VELTMARK_SERVER_BIN=${entry#*=} \
            "${client[@]}" "$build/bench/waiting_lists_bench"
    done
fi
