#!/usr/bin/env bash
# Builds the server and runs the fairness benchmark (bench/fairness_bench.cpp)
# on twenty ledgers of 200,000 rows: a further business's sales and customer
# lists while one business holds 100 ledger requests unread, while twenty
# businesses read three ledgers each at once, while twenty senders send
# 1,000-line storefront orders or till sales of one business, and while one
# business holds 100 document or purchase order lists of 50,000 records
# unread; and the first lists of businesses that never listed beside twenty
# businesses' unread ledgers; then the figures, each on a server of its own:
# shop-alone, shop-imports, keys, slow, stalled-bodies, ledgers,
# refused-upload, business-lists, body-spool-share, waiting-ledgers,
# lent-body-spool, lent-spool, list-first-byte, interleaved-first-byte,
# interleaved-ledgers and leaving-reader (see the program's head and
# bench/fairness_shapes.cpp).
# Runs on a throw-away PostgreSQL cluster on loopback, stopped when the run
# ends.
# Usage: bench/fairness_bench.sh   (FAIRNESS_BENCH_ONLY: the scenarios to
# run, comma-separated, of unread, many, writers, archive, newcomers,
# shop-alone, shop-imports, keys, slow, stalled-bodies, ledgers,
# refused-upload, business-lists, body-spool-share, waiting-ledgers,
# lent-body-spool, lent-spool, list-first-byte, interleaved-first-byte,
# interleaved-ledgers and leaving-reader, all when unset, e.g.
# FAIRNESS_BENCH_ONLY=slow bench/fairness_bench.sh;
# FAIRNESS_BENCH_FIGURE_SECONDS: the timed part of each figure, 30;
# FAIRNESS_BENCH_LEDGER_ROWS: each ledger of the ledgers figure, 20000;
# FAIRNESS_BENCH_LIST_ROWS: the ledger of business-lists, 60000;
# FAIRNESS_BENCH_WAITING_ROWS: each ledger of waiting-ledgers, lent-spool and
# list-first-byte, 200000;
# FAIRNESS_BENCH_INTERLEAVED_ROWS: each of the two interleaved ledgers of
# interleaved-first-byte and interleaved-ledgers, 60000;
# FAIRNESS_BENCH_FIRST_BYTE_ROUNDS: interleaved-first-byte's rounds, 9;
# FAIRNESS_BENCH_INTERLEAVED_SECONDS: how long interleaved-ledgers runs, 60;
# FAIRNESS_BENCH_LEAVING_ROUNDS: leaving-reader's rounds, 9;
# FAIRNESS_BENCH_SECONDS: how long the
# further business is timed beside the unread requests, 20;
# FAIRNESS_BENCH_SERVER to measure another server binary; BENCH_SERVER_CPUS
# as in bench/pos_bench.sh, and FAIRNESS_BENCH_CLIENT_CPUS, e.g. 4,5, to pin
# the benchmark's clients to those cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/cluster.sh"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
source "$root/bench/lib/server_build.sh"
bench_build fairness_bench server

# The slow figure holds 15,000 connections, and the server as many.
ulimit -n "$(ulimit -Hn)"
source "$root/bench/lib/pin.sh"
bench_start_cluster veltmark-fairness-bench
bench_pin_cluster "$work/pg"
export TZ=${TZ:-Africa/Kampala}
client=("$build/bench/fairness_bench")
if [ -n "${FAIRNESS_BENCH_CLIENT_CPUS:-}" ]; then
    client=(taskset -c "$FAIRNESS_BENCH_CLIENT_CPUS" "${client[@]}")
fi
VELTMARK_SERVER_BIN=$(bench_pinned "${FAIRNESS_BENCH_SERVER:-$build/server/server}" "$work/pinned-server") \
    "${client[@]}"
