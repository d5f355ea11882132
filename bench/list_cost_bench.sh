#!/usr/bin/env bash
# Builds the server and runs bench/list_cost_bench.cpp: the customers list of
# 10 and of 1,000 rows at 1 and 8 clients, for several server builds side by
# side and for COPY, on a throw-away PostgreSQL cluster on loopback.
# Usage: bench/list_cost_bench.sh BASELINE_SERVER [BASELINE_SERVER...]
#   BASELINE_SERVER: a Release server binary to compare this build's server
#   with, as PATH or NAME=PATH (NAME heads its column: "baseline",
#   "baseline2", ... when left out); PATH may also be a build folder, whose
#   server/server is taken. The ratios are to the first baseline; this build
#   comes last. docs/benchmarks.md shows how to build one from a git revision.
#   Without arguments, LIST_COST_SERVERS="name=/path/server;name=/path/server"
#   names every build, the first the one the ratios are to (one entry alone
#   measures that build beside COPY).
# (LIST_COST_ROUNDS for another number of rounds; BENCH_PREBUILT to take the
# build as it stands)
set -euo pipefail
usage() {
    cat <<'EOF'
usage: bench/list_cost_bench.sh BASELINE_SERVER [BASELINE_SERVER...]
  BASELINE_SERVER  a server binary to compare this build's server with, as
                   PATH or NAME=PATH (PATH may be a build folder: its
                   server/server is taken); the ratios are to the first
  or, without arguments, LIST_COST_SERVERS="name=/path/server;name=/path/server"
  (the first the one the ratios are to). docs/benchmarks.md shows how to
  build a baseline server from a git revision.
EOF
}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")

source "$root/bench/lib/cluster.sh"
source "$root/bench/lib/server_build.sh"
bench_usage_gate list_cost_bench LIST_COST_SERVERS "$@"
if [ $# -gt 0 ]; then
    baselines=$(bench_baseline_entries list_cost_bench ';' "$@") || { usage >&2; exit 2; }
    export LIST_COST_SERVERS="$(tr '\n' ';' <<<"$baselines")this=$build/server/server"
fi
IFS=';' read -r -a entries <<<"$LIST_COST_SERVERS"
# The baselines before the build, this build's server after it.
bench_check_servers list_cost_bench "$build/server/server" "${entries[@]}"
bench_build list_cost_bench server
bench_check_servers list_cost_bench "" "${entries[@]}"

bench_start_cluster veltmark-list-cost-bench
export TZ=${TZ:-Africa/Kampala}
VELTMARK_SERVER_BIN="$build/server/server" "$build/bench/list_cost_bench"
