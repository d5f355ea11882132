#!/usr/bin/env bash
# Builds the server and runs bench/picture_list_bench.cpp: the stock list
# with its pictures (1,100 items of 512,000-byte pictures) read at full
# speed, this build's server against each baseline server binary in one run,
# on a throw-away PostgreSQL cluster on loopback: the server's peak resident
# memory for one reader and for three at once, and the first byte.
# Usage: bench/picture_list_bench.sh BASELINE_SERVER [BASELINE_SERVER...]
#   BASELINE_SERVER: a Release server binary, as PATH or NAME=PATH (PATH may
#   be a build folder, whose server/server is taken); docs/benchmarks.md
#   shows how to build one from a git revision. Without arguments,
#   PICTURE_BENCH_SERVERS="name=binary,..." names every binary.
# The server and PostgreSQL run on BENCH_SERVER_CPUS (4,5), the clients on
# PICTURE_BENCH_CLIENT_CPUS (6,7); an empty value pins nothing.
# (PICTURE_BENCH_ITEMS, PICTURE_BENCH_PICTURE_BYTES, PICTURE_BENCH_READS,
# PICTURE_BENCH_ROUNDS: see the program's head; BENCH_PREBUILT to take the
# build as it stands)
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: bench/picture_list_bench.sh BASELINE_SERVER [BASELINE_SERVER...]
  BASELINE_SERVER  a server binary to measure this build's server against,
                   as PATH or NAME=PATH (PATH may be a build folder: its
                   server/server is taken)
  or, without arguments, PICTURE_BENCH_SERVERS="name=binary,name=binary,..."
USAGE
}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")

source "$root/bench/lib/cluster.sh"
source "$root/bench/lib/server_build.sh"
bench_usage_gate picture_list_bench PICTURE_BENCH_SERVERS "$@"
bench_this_and_baselines picture_list_bench PICTURE_BENCH_SERVERS "$@"
bench_check_servers picture_list_bench "$build/server/server" "${entries[@]}"
bench_build picture_list_bench server
bench_check_servers picture_list_bench "" "${entries[@]}"

export BENCH_SERVER_CPUS=${BENCH_SERVER_CPUS-4,5}
client_cpus=${PICTURE_BENCH_CLIENT_CPUS-6,7}
source "$root/bench/lib/pin.sh"
bench_stop_processes() {
    bench_unpin_cluster
}
bench_start_cluster veltmark-picture-list
bench_pin_cluster "$work/pg"
export TZ=${TZ:-Africa/Kampala}

bench_pin_servers "$work" "$client_cpus"
echo "stock list with pictures ($(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)):" \
    "server and PostgreSQL on cores ${BENCH_SERVER_CPUS:-any}, clients on ${client_cpus:-any}"
for entry in "${entries[@]}"; do
    echo "  ${entry%%=*}: ${entry#*=}"
done
PICTURE_BENCH_SERVERS=$(IFS=,; echo "${pinned[*]}") "${client[@]}" "$build/bench/picture_list_bench"
