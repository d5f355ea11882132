#!/usr/bin/env bash
# Dashboard summary benchmark. Two businesses of the same size (20,000 stock
# items, 100,000 sales of 1-3 lines and 1-2 payments over two years, 5,000
# ledger rows, 1,000 purchase orders, customers, suppliers and employees) are
# filled with SQL; the real server program answers GET
# /api/dashboard/summary over loopback to wrk at 1 and 16 clients, with the
# cache (the same month on every request) and without (a new range of days on
# every request); p50 and p95 are printed (a request slower than 30 s counts
# as an error). Then EXPLAIN ANALYZE of the 19
# queries for this month and for one day shows how each one scans.
# Usage: bench/dashboard_bench.sh   (DASHBOARD_BENCH_SECONDS, default 10)
# Figures are printed, never asserted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$("$root/scripts/dev-db")"
build=$(realpath -m "${VELTMARK_BENCH_BUILD_DIR:-$root/build/bench}")
seconds=${DASHBOARD_BENCH_SECONDS:-10}
source "$root/bench/lib/server_build.sh"
bench_configure_server_build
cmake --build "$build" -j "${VELTMARK_JOBS:-3}" --target server dashboard_explain >/dev/null

admin=$VELTMARK_TEST_DATABASE_URL
name="dashboard_bench_$$"
url="${admin/\/postgres\?//$name?}"
work=$(mktemp -d /tmp/dashboard-bench.XXXXXX)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    psql "$admin" -qc "DROP DATABASE IF EXISTS $name WITH (FORCE)" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
psql "$admin" -qc "CREATE DATABASE $name" >/dev/null

# The server creates the schema at start; it listens on loopback at a port of
# the system's choosing and names it in .port.
(cd "$work" && exec env -u PORT -u ENVIRONMENT -u HOST -u SERVER_HOST DATABASE_URL="$url" APP_ENV=production \
    LOCALAPPDATA="$work" XDG_DATA_HOME="$work" "$build/server/server" -port 0) >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
    [ -s "$work/.port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
done
port=$(cat "$work/.port")

# One business of the benchmark's size; prints "<business id> <session token>".
fill() {
    local n=$1
    psql "$url" -qtA -v ON_ERROR_STOP=1 <<SQL
\set n $n
WITH u AS (INSERT INTO users (email, full_name) VALUES ('bench' || :n || '@example.com', 'Bench') RETURNING id),
     b AS (INSERT INTO businesses (name) VALUES ('Bench Shop ' || :n) RETURNING id)
INSERT INTO business_memberships (user_id, business_id, role) SELECT u.id, b.id, 'owner' FROM u, b;
SELECT business_id AS biz, user_id AS usr FROM business_memberships ORDER BY created_at DESC LIMIT 1 \gset
INSERT INTO sessions (user_id, token_hash, expires_at)
VALUES (:'usr', encode(sha256(convert_to('bench-token-' || :n, 'UTF8')), 'hex'), now() + interval '1 day');

INSERT INTO stock_items (business_id, name, category, quantity, cost_price, selling_price, low_stock_threshold, status)
SELECT :'biz', 'Product ' || g, CASE WHEN g % 23 = 0 THEN '' ELSE 'Category ' || (g % 20) END,
       (g * 7919) % 120, 50 + g % 400, 150 + g % 900, 5, CASE WHEN g % 50 = 0 THEN 'archived' ELSE 'active' END
FROM generate_series(1, 20000) AS g;

INSERT INTO sales (business_id, receipt_number, customer_name, total_amount, payment_status, created_at)
SELECT :'biz', 'SAL-' || lpad(g::text, 6, '0'), CASE WHEN g % 3 = 0 THEN '' ELSE 'Customer ' || (g % 500) END,
       100 + (g * 37) % 5000, CASE WHEN g % 9 = 0 THEN 'Unpaid' ELSE 'Paid' END,
       now() - make_interval(secs => ((g::bigint * 2654435761) % (730 * 86400))::double precision)
FROM generate_series(1, 100000) AS g;

INSERT INTO sale_items (business_id, sale_id, stock_item_id, item_name, quantity, unit_price, line_total)
SELECT s.business_id, s.id, i.id, i.name, 1 + k % 3, i.selling_price, i.selling_price
FROM (SELECT id, business_id, row_number() OVER () AS r FROM sales WHERE business_id = :'biz') AS s
CROSS JOIN LATERAL generate_series(1, 1 + (s.r % 3)::int) AS k
JOIN (SELECT id, name, selling_price, row_number() OVER (ORDER BY id) - 1 AS r
      FROM stock_items WHERE business_id = :'biz') AS i ON i.r = (s.r * 31 + k * 7) % 20000;

INSERT INTO sale_payments (business_id, sale_id, method, amount)
SELECT s.business_id, s.id, (ARRAY['Cash', 'Mobile Money', 'Card', 'Bank'])[1 + (s.r + k) % 4], 10
FROM (SELECT id, business_id, row_number() OVER () AS r FROM sales WHERE business_id = :'biz') AS s
CROSS JOIN LATERAL generate_series(1, 1 + (s.r % 2)::int) AS k;

INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, category, account,
                                  description, amount, status)
SELECT :'biz', 'FIN-' || lpad(g::text, 6, '0'), (now() - make_interval(days => g % 730))::date,
       (ARRAY['Income', 'Expense', 'Receivable', 'Payable', 'EXPENSE'])[1 + g % 5], 'General', 'Cash', 'Bench',
       CASE WHEN g % 5 IN (1, 3, 4) THEN -(10 + g % 900) ELSE 10 + g % 900 END,
       CASE WHEN g % 40 = 0 THEN 'Deleted' ELSE 'Cleared' END
FROM generate_series(1, 5000) AS g;

INSERT INTO purchase_orders (business_id, supplier_name, reference, delivery_fee, status, created_at, updated_at)
SELECT :'biz', 'Supplier ' || (g % 200), CASE WHEN g % 4 = 0 THEN '' ELSE 'REF-' || g END, g % 50,
       (ARRAY['Draft', 'Ordered', 'Partial', 'Received', 'Deleted'])[1 + g % 5],
       now() - make_interval(days => g % 730), now() - make_interval(days => g % 700)
FROM generate_series(1, 1000) AS g;

INSERT INTO purchase_order_items (business_id, purchase_order_id, item_name, quantity, unit_cost)
SELECT po.business_id, po.id, 'Part', 1 + k, 25
FROM purchase_orders AS po CROSS JOIN LATERAL generate_series(1, 1 + (abs(hashtext(po.id::text)) % 3)) AS k
WHERE po.business_id = :'biz';

INSERT INTO customers (business_id, name, phone, customer_type, source, status, created_at)
SELECT :'biz', 'Customer ' || g, '07' || g, CASE WHEN g % 10 = 0 THEN 'VIP' ELSE 'Retail' END,
       (ARRAY['', 'Walk-in', 'Referral', 'Online Store', 'Ads', 'Social'])[1 + g % 6],
       CASE WHEN g % 15 = 0 THEN 'Archived' WHEN g % 4 = 0 THEN 'Inactive' ELSE 'Active' END,
       now() - make_interval(days => g % 730)
FROM generate_series(1, 2000) AS g;

INSERT INTO suppliers (business_id, name, phone, opening_balance, status)
SELECT :'biz', 'Supplier ' || g, '07' || g, (g * 97) % 10000, CASE WHEN g % 20 = 0 THEN 'Archived' ELSE 'Active' END
FROM generate_series(1, 200) AS g;

INSERT INTO employees (business_id, full_name, department, salary, status)
SELECT :'biz', 'Employee ' || g, (ARRAY['', 'Sales', 'Stores', 'Finance'])[1 + g % 4], 500 + g * 10,
       CASE WHEN g % 10 = 0 THEN 'Archived' WHEN g % 7 = 0 THEN 'Inactive' ELSE 'Active' END
FROM generate_series(1, 50) AS g;

SELECT :'biz' || ' bench-token-' || :n;
SQL
}

echo "dashboard bench: filling two businesses" >&2
read -r business token < <(fill 1 | tail -1)
fill 2 >/dev/null
psql "$url" -qc "VACUUM ANALYZE" >/dev/null

# wrk scripts: the same month on every request (cached), or a new range of
# 1 to 31 days on every request of every connection (never cached).
cat >"$work/report.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("%d %d %.2f %.2f\n", summary.requests, summary.errors.status + summary.errors.connect
        + summary.errors.read + summary.errors.write + summary.errors.timeout,
        latency:percentile(50) / 1000, latency:percentile(95) / 1000))
end
LUA
cat "$work/report.lua" >"$work/cached.lua"
cat >>"$work/cached.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["X-Business-ID"] = "$business"
wrk.path = "/api/dashboard/summary?period=this_month"
LUA
cat "$work/report.lua" >"$work/uncached.lua"
cat >>"$work/uncached.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["X-Business-ID"] = "$business"
local counter = 0
local offset = 0
setup = function(thread)
    offset = offset + 1
    thread:set("offset", offset)
end
request = function()
    counter = counter + 1
    local n = counter * 64 + offset
    local first = os.time() - (n % 700 + 1) * 86400
    local last = first + (n % 31) * 86400
    local path = "/api/dashboard/summary?period=date_range&start=" .. os.date("!%Y-%m-%d", first)
        .. "&end=" .. os.date("!%Y-%m-%d", last) .. "&n=" .. n
    return wrk.format("GET", path)
end
LUA

printf '%-9s %7s %9s %9s %9s %7s\n' cache clients requests "p50 ms" "p95 ms" errors
for mode in cached uncached; do
    for clients in 1 16; do
        threads=$((clients < 4 ? clients : 4))
        wrk -t "$threads" -c "$clients" --timeout 30s -d 2s -s "$work/$mode.lua" "http://127.0.0.1:$port" >/dev/null 2>&1 || true
        out=$(wrk -t "$threads" -c "$clients" --timeout 30s -d "${seconds}s" -s "$work/$mode.lua" "http://127.0.0.1:$port" \
            2>&1 | tail -1) || true
        read -r requests errors p50 p95 <<<"$out"
        printf '%-9s %7s %9s %9s %9s %7s\n' "$mode" "$clients" "$requests" "$p50" "$p95" "$errors"
    done
done

echo
echo "EXPLAIN ANALYZE, this month:"
"$build/bench/dashboard_explain" "$url" "$business" this_month
echo "EXPLAIN ANALYZE, one day:"
"$build/bench/dashboard_explain" "$url" "$business" specific_date "$(date -u -d '40 days ago' +%F)"
