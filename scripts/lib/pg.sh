# Starts and stops PostgreSQL 15 clusters of the project's own, as root or not.
# PostgreSQL refuses to run as root, so root runs the cluster as "postgres".

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}

pg_as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# pg_free_port: prints a TCP port on 127.0.0.1 that nothing listens on.
pg_free_port() {
    python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

# pg_init_cluster DIR: creates a cluster in DIR (trust on loopback only) unless one is there.
pg_init_cluster() {
    local dir=$1
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres:postgres "$dir"
        chmod 0700 "$dir"
        # The owner must be able to reach the folder through its parents.
        local parent
        parent=$(dirname "$dir")
        while [ "$parent" != "/" ]; do
            chmod o+x "$parent" 2>/dev/null || true
            parent=$(dirname "$parent")
        done
    fi
    if [ ! -f "$dir/PG_VERSION" ]; then
        pg_as_owner "$PG_BIN/initdb" -D "$dir" -U veltmark --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
    fi
}

# pg_start_cluster DIR PORT: starts the cluster on 127.0.0.1:PORT, its socket in DIR.
pg_start_cluster() {
    local dir=$1 port=$2
    pg_as_owner "$PG_BIN/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c max_connections=400 -c fsync=${PG_FSYNC:-on} -c shared_buffers=256MB" \
        start >/dev/null
}

# pg_stop_cluster DIR [MODE]
pg_stop_cluster() {
    local dir=$1 mode=${2:-fast}
    pg_as_owner "$PG_BIN/pg_ctl" -D "$dir" -m "$mode" -w stop >/dev/null 2>&1 || true
}

pg_cluster_running() {
    pg_as_owner "$PG_BIN/pg_ctl" -D "$1" status >/dev/null 2>&1
}
