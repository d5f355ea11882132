#!/usr/bin/env bash
# with_session_bus: without a session bus, the command gets one of its own
# that it reaches, and when the command ends nothing that ran on that bus is
# left: not a service the bus started on demand (as it starts the keyring
# daemon), not a process the command left behind, not the bus itself.
# With a bus there, the command is given that one. Exits 77 (skipped)
# without dbus-daemon.
set -euo pipefail
command -v dbus-daemon >/dev/null 2>&1 || exit 77
command -v dbus-send >/dev/null 2>&1 || exit 77
source "$(dirname "$0")/session_bus.sh"

work=$(mktemp -d /tmp/veltmark-bus.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$work XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
cat >"$XDG_DATA_HOME/dbus-1/services/org.veltmark.Lingering.service" <<SERVICE
[D-BUS Service]
Name=org.veltmark.Lingering
Exec=/bin/sh -c "echo \$\$ > $work/service.pid; exec sleep 300"
SERVICE

fail() {
    echo "session_bus_test: $*" >&2
    exit 1
}

with_session_bus bash -c '
    work=$1
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exit 2
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus |
        sed -n "s/.*uint32 //p" >"$work/bus.pid"
    dbus-send --session --type=method_call --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.StartServiceByName string:org.veltmark.Lingering uint32:0
    # Started on demand: seen within two minutes, however busy the machine.
    for _ in $(seq 1 1200); do
        [ -s "$work/service.pid" ] && break
        sleep 0.1
    done
    setsid sleep 300 </dev/null >/dev/null 2>&1 &
    echo $! >"$work/left.pid"
    exit 5
' _ "$work" && status=0 || status=$?
[ $status -eq 5 ] || fail "the command's exit status is $status, not 5"
for what in bus service left; do
    [ -s "$work/$what.pid" ] || fail "no $what process was seen"
    pid=$(cat "$work/$what.pid")
    if session_bus_alive "$pid"; then
        kill "$pid" 2>/dev/null || true
        fail "the $what process $pid outlived the command"
    fi
done

# A bus already there is used as it is.
seen=$(DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus with_session_bus sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS"')
[ "$seen" = unix:path=/nonexistent/bus ] || fail "an existing bus was replaced by $seen"
echo "session_bus_test: 1 passed, 0 failed"
