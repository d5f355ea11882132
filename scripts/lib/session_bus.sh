# Sourced by scripts that start the desktop app.
#
# with_session_bus COMMAND [ARGS...]
#   Runs COMMAND and gives its exit status. With a D-Bus session bus already
#   there (DBUS_SESSION_BUS_ADDRESS set, or the user's bus socket in
#   XDG_RUNTIME_DIR), COMMAND uses it. Without one, COMMAND gets a session bus
#   of its own, and when COMMAND ends, so does everything that bus brought
#   up (the keyring daemon, the accessibility bus, whatever COMMAND left
#   running on it) and the bus itself: nothing of it outlives the app.
#   A script that may end while COMMAND runs (a signal) calls
#   session_bus_cleanup from its exit trap.

session_bus_address=""
session_bus_pid=""

with_session_bus() {
    if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
        "$@"
        return
    fi
    if ! command -v dbus-daemon >/dev/null 2>&1; then
        "$@"
        return
    fi
    local started address bus_pid status=0
    # Read from a file: the daemon keeps what it was given as its output open.
    started=$(mktemp)
    if ! dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null >"$started" 2>/dev/null; then
        rm -f "$started"
        echo "session bus: dbus-daemon did not start; running without a bus of its own" >&2
        "$@"
        return
    fi
    address=$(sed -n 1p "$started")
    bus_pid=$(sed -n 2p "$started")
    rm -f "$started"
    session_bus_address=$address
    session_bus_pid=$bus_pid
    # Only COMMAND and what it starts see the address, never this shell.
    DBUS_SESSION_BUS_ADDRESS=$address "$@" || status=$?
    session_bus_cleanup
    return $status
}

# Whether the process PID still runs: a process that has ended but whose
# parent has not collected it yet (a zombie) has ended.
session_bus_alive() {
    local state
    state=$(sed -n 's/^[0-9]* (.*) \([A-Za-z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Ends the bus that with_session_bus started, if it still runs.
session_bus_cleanup() {
    if [ -n "$session_bus_pid" ]; then
        session_bus_end "$session_bus_address" "$session_bus_pid"
        session_bus_address=""
        session_bus_pid=""
    fi
}

# session_bus_end ADDRESS BUS_PID: ends every process that runs on the bus
# at ADDRESS (its address in their environment, as the bus gives it to the
# services it starts and a process passes it to its children), then the bus.
# The processes are looked for again until a look finds none still running,
# and at least twice: a process caught in the middle of starting a program
# shows no environment for that instant, and one may start another as it ends.
session_bus_end() {
    local address=$1 bus_pid=$2 entry pid left="" found pass
    kill "$bus_pid" 2>/dev/null || true
    for pass in $(seq 1 30); do
        found=""
        for entry in $(grep -lsazxF -e "DBUS_SESSION_BUS_ADDRESS=$address" -e "DBUS_STARTER_ADDRESS=$address" \
            /proc/[0-9]*/environ); do
            pid=${entry#/proc/}
            pid=${pid%/environ}
            [ "$pid" = "$bus_pid" ] && continue
            session_bus_alive "$pid" || continue
            kill "$pid" 2>/dev/null || continue
            found="$found $pid"
            case " $left " in *" $pid "*) ;; *) left="$left $pid" ;; esac
        done
        session_bus_alive "$bus_pid" && found="$found $bus_pid"
        [ -z "$found" ] && [ "$pass" -ge 2 ] && return 0
        sleep 0.1
    done
    # What would not end on its own ends now.
    for pid in $left $bus_pid; do
        kill -KILL "$pid" 2>/dev/null || true
    done
}
