#!/usr/bin/env bash
# scripts/run without a display (the server alone), its output going into a
# pipe that closes, as `scripts/run | tee run.log` when Ctrl-C ends tee too:
# after Ctrl-C the server it started and its PostgreSQL cluster are gone.
# scripts/run runs from a copy of the scripts in a checkout of its own, whose
# build makes nothing but a link to the server already built (the first
# argument) and whose setup installs nothing.
# Usage: run_test.sh SERVER. Exits 77 (skipped) without PostgreSQL 15.
set -euo pipefail
server=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/pg.sh"
[ -x "$PG_BIN/initdb" ] || exit 77
command -v cmake >/dev/null && command -v ninja >/dev/null || exit 77

work=$(mktemp -d /tmp/veltmark-run.XXXXXX)
checkout="$work/checkout"
cluster="$checkout/.local/pg"
cleanup() {
    # Only what this test started: left behind when scripts/run failed.
    if [ -s "$work/server.pid" ]; then
        kill "$(cat "$work/server.pid")" 2>/dev/null || true
    fi
    pg_stop_cluster "$cluster" immediate
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "run_test: $*" >&2
    echo "run_test: scripts/run wrote:" >&2
    cat "$work/seen.log" >&2 2>/dev/null || true
    exit 1
}

mkdir -p "$checkout/scripts/lib"
cp "$root/scripts/run" "$checkout/scripts/"
cp "$root/scripts/lib/pg.sh" "$root/scripts/lib/session_bus.sh" "$checkout/scripts/lib/"
printf '#!/bin/sh\n' >"$checkout/scripts/setup"
chmod +x "$checkout/scripts/setup"
# The server under test says which process it is, then becomes the server.
printf '#!/bin/sh\necho $$ > "%s"\nexec "%s" "$@"\n' "$work/server.pid" "$server" >"$work/server"
chmod +x "$work/server"
cat >"$checkout/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(veltmark_run_test NONE)
add_custom_target(server
    COMMAND \${CMAKE_COMMAND} -E make_directory \${CMAKE_BINARY_DIR}/server
    COMMAND \${CMAKE_COMMAND} -E create_symlink "$work/server" \${CMAKE_BINARY_DIR}/server/server)
CMAKE

mkfifo "$work/out"
# Its own process group, as a terminal's foreground job, so that Ctrl-C
# (SIGINT to the group) reaches it with the default disposition.
set -m
# A throw-away cluster need not reach the disk.
env -u DISPLAY -u WAYLAND_DISPLAY -u DATABASE_URL -u PGURL -u PORT -u APP_ENV -u ENVIRONMENT PG_FSYNC=off \
    "$checkout/scripts/run" >"$work/out" 2>&1 &
run_pid=$!
set +m

# Read as the terminal's pipe would until the server is ready, then close it.
exec 3<"$work/out"
ready=0
while IFS= read -r line <&3; do
    printf '%s\n' "$line" >>"$work/seen.log"
    case $line in
    *"Engine fully ready"*) ready=1 && break ;;
    esac
done
[ $ready -eq 1 ] || fail "the server did not get ready"
pg_cluster_running "$cluster" || fail "no cluster runs in $cluster"
exec 3<&-

kill -INT -- "-$run_pid"
status=0
wait "$run_pid" || status=$?
if kill -0 "$(cat "$work/server.pid")" 2>/dev/null; then
    fail "the server outlived scripts/run"
fi
if pg_cluster_running "$cluster"; then
    fail "the PostgreSQL cluster outlived scripts/run"
fi
[ ! -e "$checkout/.local/run/.port" ] || fail "the port file outlived scripts/run"
[ $status -eq 130 ] || fail "scripts/run ended with $status, not 130 (Ctrl-C)"
echo "run_test: 1 passed, 0 failed"
