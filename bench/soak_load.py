#!/usr/bin/env python3
"""Mixed traffic against a running server for a fixed time, for bench/soak.sh.

Seeds signed-up owners with stock items and customers, then runs client
processes that each keep one HTTP/1.1 connection and send, in proportion:
sales, reads (the stock list, the customer list, one item, one recent sale,
the session), restocks and sign-ins (a code request and its check, each for a
new address). Meanwhile the
server's resident memory is sampled. Prints throughput, latency percentiles
per kind of request, errors and the memory figures, and exits non-zero when
requests failed or memory kept growing.
"""

import argparse
import array
import http.client
import json
import multiprocessing as mp
import os
import random
import sys
import tempfile
import time

KINDS = ("sale", "read", "restock", "sign_in")
READS = ("stock_list", "customer_list", "item", "recent_sale", "session")
MIX = [("sale", 40), ("read", 35), ("restock", 15), ("sign_in", 10)]


class Client:
    """One keep-alive connection that reconnects after a failure."""

    def __init__(self, port):
        self.port = port
        self.conn = None

    def call(self, method, path, body=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        hdrs = {"Content-Type": "application/json"} if data is not None else {}
        hdrs.update(headers or {})
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.conn.request(method, path, body=data, headers=hdrs)
                res = self.conn.getresponse()
                raw = res.read()
                return res.status, (json.loads(raw) if raw else None)
            except (http.client.HTTPException, OSError):
                self.conn.close()
                self.conn = None
                if attempt == 1:
                    return 0, None
        return 0, None


def sign_in(client, email, business):
    status, body = client.call("POST", "/api/auth/otp/request",
                               {"mode": "signup", "email": email, "full_name": "Soak Owner",
                                "business_name": business})
    if status != 200 or not body or "debug_otp" not in body:
        return status, None
    status, body = client.call("POST", "/api/auth/otp/verify", {"email": email, "code": body["debug_otp"]})
    return status, body


def seed(port, shop, items, customers):
    """Signs up the owner of one shop, stocks it and gives it customers; gives
    its headers and item ids."""
    client = Client(port)
    status, auth = sign_in(client, f"soak-owner-{shop}@example.com", f"Soak Shop {shop}")
    if status != 200:
        sys.exit(f"soak: seeding sign-in failed with {status}")
    headers = {"Authorization": "Bearer " + auth["access_token"], "X-Business-ID": auth["businesses"][0]["id"]}
    ids = []
    for i in range(items):
        status, item = client.call("POST", "/api/stock/items",
                                   {"name": f"Soak item {i}", "tracking_type": "bulk", "quantity": 1e9,
                                    "cost_price": 40, "selling_price": 100}, headers)
        if status != 201:
            sys.exit(f"soak: seeding item failed with {status}: {item}")
        ids.append(item["id"])
    for i in range(customers):
        status, customer = client.call("POST", "/api/customers",
                                       {"name": f"Soak customer {i}", "phone": f"0700 {shop:02d}{i:04d}"}, headers)
        if status != 201:
            sys.exit(f"soak: seeding customer failed with {status}: {customer}")
    return headers, ids


def worker(index, port, mix, headers, items, deadline, out_dir):
    rnd = random.Random(index)
    client = Client(port)
    kinds = [k for k, w in mix for _ in range(w)]
    latencies = {}
    errors = {}
    reads = {}
    failures = []
    recent_sales = []
    n = 0

    def record(kind, started, ok, what=None, status=None):
        latencies.setdefault(kind, array.array("d")).append((time.monotonic() - started) * 1000)
        if not ok:
            errors[kind] = errors.get(kind, 0) + 1
            if len(failures) < 20:
                failures.append(f"{kind}{'/' + what if what else ''} status {status} at {time.time():.3f}")

    while time.monotonic() < deadline:
        n += 1
        kind = rnd.choice(kinds)
        started = time.monotonic()
        if kind == "sale":
            lines, total = [], 0
            for item in rnd.sample(items, rnd.randint(1, 3)):
                qty, price = rnd.randint(1, 3), 100
                total += qty * price
                lines.append({"stock_item_id": item, "item_name": "x", "quantity": qty, "unit_price": price})
            status, body = client.call("POST", "/api/pos/sales",
                                       {"request_id": f"soak-{index}-{n}", "device_id": f"till-{index}",
                                        "items": lines, "amount_paid": total,
                                        "payments": [{"method": "Cash", "amount": total}]}, headers)
            record("sale", started, status == 201, None, status)
            if status == 201:
                recent_sales = (recent_sales + [body["id"]])[-50:]
        elif kind == "read":
            which = READS[rnd.randrange(len(READS))]
            if which == "recent_sale" and not recent_sales:
                which = "session"
            if which == "stock_list":
                status, _ = client.call("GET", "/api/stock/items", headers=headers)
            elif which == "customer_list":
                status, _ = client.call("GET", "/api/customers", headers=headers)
            elif which == "item":
                status, _ = client.call("GET", "/api/stock/items/" + rnd.choice(items), headers=headers)
            elif which == "recent_sale":
                status, _ = client.call("GET", "/api/pos/sales/" + rnd.choice(recent_sales), headers=headers)
            else:
                status, _ = client.call("GET", "/api/auth/me", headers={"Authorization": headers["Authorization"]})
            reads[which] = reads.get(which, 0) + 1
            record("read", started, status == 200, which, status)
        elif kind == "restock":
            status, _ = client.call("POST", "/api/stock/items/" + rnd.choice(items) + "/restocks",
                                    {"request_id": f"restock-{index}-{n}", "device_id": f"till-{index}",
                                     "quantity": 5, "cost_price": 40}, headers)
            record("restock", started, status == 200, None, status)
        else:
            status, body = sign_in(client, f"soak-{index}-{n}@example.com", f"Shop {index}-{n}")
            record("sign_in", started, status == 200 and body is not None, None, status)

    with open(os.path.join(out_dir, f"{index}.json"), "w") as f:
        json.dump({"errors": errors, "reads": reads, "failures": failures,
                   "latencies": {k: list(v) for k, v in latencies.items()}}, f)


def rss_kib(pid, field="VmRSS"):
    """The process's resident memory in KiB, or one part of it (RssAnon: the
    heap and stacks; RssFile: mapped files such as the program's code)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def percentile(sorted_values, p):
    if not sorted_values:
        return 0.0
    rank = max(0, min(len(sorted_values) - 1, int(round(p / 100 * len(sorted_values) + 0.5)) - 1))
    return sorted_values[rank]


def slope_kib_per_min(samples):
    """Least-squares slope of (seconds, KiB) pairs, in KiB per minute."""
    if len(samples) < 3:
        return 0.0
    n = len(samples)
    mx = sum(t for t, _ in samples) / n
    my = sum(v for _, v in samples) / n
    den = sum((t - mx) ** 2 for t, _ in samples)
    return 0.0 if den == 0 else 60 * sum((t - mx) * (v - my) for t, v in samples) / den


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--seconds", type=float, required=True)
    ap.add_argument("--clients", type=int, default=16)
    ap.add_argument("--items", type=int, default=20)
    ap.add_argument("--customers", type=int, default=50, help="customers seeded in each shop")
    # Sales of one shop take their receipt numbers one at a time; a cloud
    # server serves many shops at once.
    ap.add_argument("--shops", type=int, default=4)
    ap.add_argument("--mix", default=",".join(f"{k}={w}" for k, w in MIX),
                    help="weights of the kinds of request, as sale=40,read=35,restock=15,sign_in=10")
    args = ap.parse_args()
    mix = []
    for part in args.mix.split(","):
        kind, weight = part.split("=")
        if kind not in KINDS:
            sys.exit(f"soak: unknown kind {kind}")
        mix.append((kind, int(weight)))

    shops = [seed(args.port, s, args.items, args.customers) for s in range(args.shops)]
    out_dir = tempfile.mkdtemp(prefix="veltmark-soak-")
    start = time.monotonic()
    deadline = start + args.seconds
    procs = [mp.Process(target=worker, args=(i, args.port, mix, *shops[i % len(shops)], deadline, out_dir))
             for i in range(args.clients)]
    for p in procs:
        p.start()
    samples, anon = [], []
    while any(p.is_alive() for p in procs):
        samples.append((time.monotonic() - start, rss_kib(args.pid)))
        anon.append((samples[-1][0], rss_kib(args.pid, "RssAnon")))
        time.sleep(min(5.0, max(0.5, args.seconds / 60)))
    for p in procs:
        p.join()
    elapsed = time.monotonic() - start
    samples.append((elapsed, rss_kib(args.pid)))
    anon.append((elapsed, rss_kib(args.pid, "RssAnon")))

    latencies, errors, reads, failures = {}, {}, {}, []
    for i in range(args.clients):
        with open(os.path.join(out_dir, f"{i}.json")) as f:
            part = json.load(f)
        for k, v in part["latencies"].items():
            latencies.setdefault(k, []).extend(v)
        for k, v in part["errors"].items():
            errors[k] = errors.get(k, 0) + v
        for k, v in part["reads"].items():
            reads[k] = reads.get(k, 0) + v
        failures.extend(part["failures"])
        os.remove(os.path.join(out_dir, f"{i}.json"))
    os.rmdir(out_dir)

    total = sum(len(v) for v in latencies.values())
    everything = sorted(x for v in latencies.values() for x in v)
    print(f"soak: {elapsed:.0f} s, {args.clients} clients, {total} operations, {total / elapsed:.0f} ops/s")
    print(f"soak: all      p50 {percentile(everything, 50):7.1f} ms  p99 {percentile(everything, 99):7.1f} ms")
    for kind, _ in mix:
        values = sorted(latencies.get(kind, []))
        print(f"soak: {kind:8} {len(values):8} ops  p50 {percentile(values, 50):7.1f} ms  "
              f"p99 {percentile(values, 99):7.1f} ms  errors {errors.get(kind, 0)}  "
              f"({len(values) / elapsed:.1f}/s)")
    print("soak: reads by kind: " + ", ".join(f"{k} {reads.get(k, 0)}" for k in READS))
    for line in failures[:20]:
        print(f"soak: failed {line}")
    # Memory: the first sample after the first tenth of the run, when caches
    # and pools have filled, against the end; growth judged on the second half.
    warm = [s for s in samples if s[0] >= elapsed / 10] or samples
    second_half = [s for s in samples if s[0] >= elapsed / 2]
    slope = slope_kib_per_min(second_half)
    print(f"soak: server RSS start {samples[0][1] / 1024:.1f} MiB, after warm-up {warm[0][1] / 1024:.1f} MiB, "
          f"end {samples[-1][1] / 1024:.1f} MiB, peak {max(v for _, v in samples) / 1024:.1f} MiB, "
          f"second-half trend {slope:+.0f} KiB/min ({slope * 1024 / 1e6:+.3f} MB/min; target: under 0.02 MB/min)")
    # Each quarter's trend shows whether the growth levels off; the
    # anonymous part (heap and stacks) apart from the mapped files.
    quarters = [[s for s in samples if q * elapsed / 4 <= s[0] <= (q + 1) * elapsed / 4] for q in range(4)]
    anon_half = slope_kib_per_min([s for s in anon if s[0] >= elapsed / 2])
    print("soak: trend by quarter " + ", ".join(f"{slope_kib_per_min(q) * 1024 / 1e6:+.3f}" for q in quarters) +
          f" MB/min; anonymous memory {anon[0][1] / 1024:.1f} MiB at the start, {anon[-1][1] / 1024:.1f} MiB at "
          f"the end, second-half trend {anon_half * 1024 / 1e6:+.3f} MB/min")
    failed = sum(errors.values())
    # Bounded is judged per operation over the second half: a leak of even
    # the smallest heap block per request costs 32 bytes, so growth must stay
    # below 16 bytes an operation. Every per-key store of the server (the
    # code-request limiter included) has a cap, so sign-ins of new addresses
    # get no allowance of their own.
    half_minutes = (elapsed - elapsed / 2) / 60
    growth = max(0.0, slope) * 1024 * half_minutes
    ops_half = total / 2
    allowed = 16 * ops_half
    print(f"soak: second-half growth {growth / 1024:.0f} KiB, {growth / max(ops_half, 1):.1f} bytes an operation "
          f"(allowed {allowed / 1024:.0f} KiB)")
    growing = growth > allowed
    if growing:
        print("soak: memory kept growing through the second half", file=sys.stderr)
    if failed:
        print(f"soak: {failed} operations failed", file=sys.stderr)
    sys.exit(1 if failed or growing else 0)


if __name__ == "__main__":
    main()
