// Purchasing benchmark: one business with 20,000 purchase orders (5 lines and
// 2 payments each) and 200,000 stock movements naming serials, among other
// businesses filling the same tables, served by the real server program on
// loopback. Measures the whole order list, one order's read and the receipt
// of a 50-line order bringing 20 serial units, and prints the plans of the
// list, the read and the serial check.
//
// Run it with bench/purchasing_bench.sh, which builds the server program too.
// Figures are printed, never asserted; the exit code is 1 only when a plan
// reads a purchasing or movement table sequentially.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/purchasing/api/sql.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

// main looks up PO-10000, so this must stay at 10,000 or more. It must also stay below 100,000:
// lpad cuts longer text to five characters, so order 100000 would be named PO-10000 too.
constexpr int kOrders = 20000;
// Every business gets this many items whatever its size; only the movements per item differ. The
// measured business thus has 2,000 * 100 = 200,000 movements and each other one 2,000 * 5 =
// 10,000.
constexpr int kItems = 2000;
constexpr int kMovementsPerItem = 100;
// Other businesses share the tables, so a plan that reads them shows.
constexpr int kOtherBusinesses = 20;
// 20 businesses * 4,000 orders make 80,000 rows beside the measured 20,000, so one business's list
// is a fifth of the table.
constexpr int kOtherOrders = 4000;
constexpr int kOtherMovementsPerItem = 5;
// Each timed receipt uses up an order of its own, so this is both the number of orders created
// beforehand and the number of runs.
constexpr int kReceipts = 30;

/// Orders with 5 lines and 2 payments each, items with movements that each
/// name one serial, every statement a generate_series.
void fillBusiness(db::Pool& pool, const std::string& businessId, int orders, int movementsPerItem) {
    // Orders go in first because the lines and payments below are selected from them. Order g is
    // dated g seconds back, so higher numbers are older, and every fifth one is Ordered.
    pool.exec("INSERT INTO purchase_orders (business_id, order_number, supplier_name, reference, delivery_fee, "
              "status, payment_status, created_at, updated_at) "
              "SELECT $1, 'PO-' || lpad(g::text, 5, '0'), 'Supplier ' || (g % 40), 'REF-' || g, g % 7, "
              "CASE WHEN g % 5 = 0 THEN 'Ordered' ELSE 'Draft' END, 'Partial', "
              "now() - make_interval(secs => g), now() - make_interval(secs => g) "
              "FROM generate_series(1, $2::int) g",
              {businessId, orders});
    // Line k has quantity k at cost 10 + k, so an order's lines add up to 11 + 24 + 39 + 56 + 75 =
    // 205. The two payments below bring 20 + 40 = 60, which fits the Partial status set above.
    pool.exec("INSERT INTO purchase_order_items (business_id, purchase_order_id, item_name, brand, category, "
              "tracking_type, quantity, unit_cost, position) "
              "SELECT o.business_id, o.id, 'Part ' || k, 'Brand', 'Parts', 'bulk', k, 10 + k, k - 1 "
              "FROM purchase_orders o CROSS JOIN generate_series(1, 5) k WHERE o.business_id = $1",
              {businessId});
    pool.exec("INSERT INTO purchase_order_payments (business_id, purchase_order_id, payment_date, method, amount, "
              "position) SELECT o.business_id, o.id, current_date, 'Cash', 20 * k, k - 1 "
              "FROM purchase_orders o CROSS JOIN generate_series(1, 2) k WHERE o.business_id = $1",
              {businessId});
    pool.exec("INSERT INTO stock_items (business_id, name, brand, category, tracking_type, cost_price, selling_price) "
              "SELECT $1, 'Gadget ' || g, 'Brand', 'Gadgets', 'serial', 50, 80 FROM generate_series(1, $2::int) g",
              {businessId, kItems});
    // The serial joins the item's id and k, so no two movements of the fill share one. Each
    // movement adds one unit, matching its single serial.
    pool.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, serials, notes) "
              "SELECT i.business_id, i.id, 'restock', 1, ARRAY['SN-' || i.id || '-' || k], '' "
              "FROM stock_items i CROSS JOIN generate_series(1, $2::int) k WHERE i.business_id = $1",
              {businessId, movementsPerItem});
    // Keeps the stored quantity equal to the sum of the movements: movementsPerItem restocks of
    // one unit each.
    pool.exec("UPDATE stock_items SET quantity = $2 WHERE business_id = $1", {businessId, movementsPerItem});
}

// The times of one measured call. measure leaves ms sorted, which print relies on; bytes and
// status are those of the last run.
struct Figures {
    std::string name;
    std::vector<double> ms;
    std::size_t bytes = 0;
    long status = 0;
};

// Passes call the run's index, 0 to runs - 1, and -1 for the untimed warm-up. A call that uses the
// index to pick its data, or that changes state, must be measured with warm set to false.
Figures measure(const std::string& name, int runs, const std::function<testing::HttpResponse(int)>& call,
                bool warm = true) {
    Figures f{name, {}, 0, 0};
    if (warm) {
        call(-1); // warm the connection pool and the caches
    }
    for (int i = 0; i < runs; ++i) {
        // The clock covers all of call, so a request body built inside it is timed along with the
        // round trip.
        auto start = Clock::now();
        testing::HttpResponse r = call(i);
        f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        f.bytes = r.body.size();
        f.status = r.status;
    }
    std::sort(f.ms.begin(), f.ms.end());
    return f;
}

void print(const Figures& f) {
    // Takes the time at position q * n, held to the last one. With 30 runs p50 is index 15 and p99
    // is index 29; at 10, 30 or 100 runs p99 is therefore the same figure as max. Needs at least
    // one run, since size() - 1 wraps round on an empty vector.
    auto at = [&](double q) { return f.ms[std::min(f.ms.size() - 1, static_cast<std::size_t>(q * f.ms.size()))]; };
    fmt::print("{:<40} status={} runs={:<3} p50={:8.1f}ms p99={:8.1f}ms max={:8.1f}ms body={:.1f}KB\n", f.name,
               f.status, f.ms.size(), at(0.5), at(0.99), f.ms.back(), f.bytes / 1024.0);
}

/// A 50-line order: one serial line of 20 units, the rest bulk lines.
json::Object receiptOrder(int run) {
    json::Array lines;
    // The serial line must stay first: the receipt in main takes the purchase_item_id from the
    // order's items[0].
    lines.push_back(json::Object{{"item_name", "Handset"}, {"quantity", 20}, {"unit_cost", 90},
                                 {"tracking_type", "serial"}});
    // 49 bulk lines over 25 names: k % 25 gives Part 1 at both k = 1 and k = 26, so most names
    // appear twice in the order.
    for (int k = 1; k < 50; ++k) {
        lines.push_back(json::Object{{"item_name", fmt::format("Part {}", k % 25)}, {"brand", "Brand"},
                                     {"category", "Parts"}, {"quantity", 3}, {"unit_cost", 4}});
    }
    return {{"supplier_name", "Bench"}, {"reference", fmt::format("R{}", run)}, {"items", std::move(lines)}};
}

} // namespace

// Besides 0 and 1 for the plans, the exit code is 2 when the database address is not set or a
// receipt order cannot be created.
int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/purchasing_bench.sh\n");
        return 2;
    }
    // Declared before the server process, so it is destroyed after it and the server does not
    // outlive its database.
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();

    auto start = Clock::now();
    auto owner = authtest::createOwner(*pool, "bench@example.com", "Bench Shop");
    fillBusiness(*pool, owner.businessId, kOrders, kMovementsPerItem);
    for (int i = 0; i < kOtherBusinesses; ++i) {
        fillBusiness(*pool, authtest::createBusiness(*pool, fmt::format("Other {}", i)), kOtherOrders,
                     kOtherMovementsPerItem);
    }
    // Refreshes the planner's statistics after the bulk load; otherwise the plans and times would
    // depend on whether autovacuum had come by. A table name cannot be a bound parameter, hence
    // the concatenation of fixed names.
    for (const char* table : {"purchase_orders", "purchase_order_items", "purchase_order_payments", "stock_items",
                              "stock_movements"}) {
        pool->exec(std::string("VACUUM ANALYZE ") + table);
    }
    auto counts = pool->exec("SELECT (SELECT count(*) FROM purchase_orders WHERE business_id = $1), "
                             "(SELECT count(*) FROM stock_movements WHERE business_id = $1), "
                             "(SELECT count(*) FROM purchase_orders), (SELECT count(*) FROM stock_movements)",
                             {owner.businessId});
    fmt::print("filled in {:.1f}s: the business has {} orders and {} movements; all businesses {} orders and {} "
               "movements\n",
               std::chrono::duration<double>(Clock::now() - start).count(), counts[0].get<std::int64_t>(0),
               counts[0].get<std::int64_t>(1), counts[0].get<std::int64_t>(2), counts[0].get<std::int64_t>(3));

    testing::ServerProcessOptions options;
    // The server works on the same database the pool has just filled, so its answers come from
    // those rows.
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "development"}};
    testing::ServerProcess server(options);
    const std::string base = server.baseUrl();
    auto headers = owner.headers();
    auto get = [&](const std::string& path) { return testing::request("GET", base + path, {}, headers); };
    // Order numbers start again at 1 in each business, so the lookup names the business as well.
    std::string orderId = pool->exec("SELECT id::text FROM purchase_orders WHERE business_id = $1 AND "
                                     "order_number = 'PO-10000'",
                                     {owner.businessId})[0]
                              .get<std::string>(0);

    // The orders to receive, created through the API beforehand.
    std::vector<json::Object> toReceive;
    for (int run = 0; run < kReceipts; ++run) {
        testing::HttpResponse r = testing::request("POST", base + "/api/purchasing",
                                                   json::stringify(receiptOrder(run)), headers);
        // Stops here because each receipt run later takes toReceive.at(run), which needs one
        // created order per run.
        if (r.status != 201) {
            fmt::print(stderr, "creating a receipt order failed: {} {}\n", r.status, r.body);
            return 2;
        }
        toReceive.push_back(r.json().as_object());
    }

    fmt::print("\n");
    print(measure("GET /api/purchasing (whole list)", 10, [&](int) { return get("/api/purchasing"); }));
    print(measure("GET /api/purchasing/:id", 100, [&](int) { return get("/api/purchasing/" + orderId); }));
    // No warm-up: run -1 would make toReceive.at throw, and a receipt changes the order it is sent
    // for.
    print(measure(
        "POST /api/purchasing/:id/receive (50 lines)", kReceipts,
        [&](int run) {
            const json::Object& order = toReceive.at(run);
            // As many serials as the first line's quantity. Run and k are both in the text, as in
            // NEW-3-0 to NEW-3-19, so no receipt repeats a serial of another.
            json::Array serials;
            for (int k = 0; k < 20; ++k) {
                serials.emplace_back(fmt::format("NEW-{}-{}", run, k));
            }
            // Only the serial line is named in the body; the 49 bulk lines have no serials to
            // give.
            json::Object body{{"items", json::Array{json::Object{{"purchase_item_id", order.at("items")
                                                                                          .as_array()[0]
                                                                                          .at("id")},
                                                                 {"serials", std::move(serials)}}}}};
            return testing::request("POST", base + "/api/purchasing/" + std::string(order.at("id").as_string()) +
                                                "/receive",
                                    json::stringify(body), headers);
        },
        false));

    fmt::print("\n");
    const std::string& b = owner.businessId;
    std::vector<std::string> incoming;
    for (int k = 0; k < 20; ++k) {
        incoming.push_back(fmt::format("CHECK-{}", k));
    }
    // Adds one serial already in the table to the 20 made-up ones, so the check has a match to
    // find as well as misses. PostgreSQL arrays count from 1, so serials[1] is the first element.
    incoming.push_back(pool->exec("SELECT serials[1] FROM stock_movements WHERE business_id = $1 LIMIT 1", {b})[0]
                           .get<std::string>(0));
    bool ok = true;
    // The &= does not short-circuit, so the later plans are still explained after one has failed,
    // and a single failure is enough for exit code 1.
    ok &= explain(*pool, "order list", purchasing::sql::kListPurchases, {b, db::Param(), db::Param(), db::Param()}, {"purchase_", "stock_movements"});
    ok &= explain(*pool, "one order", purchasing::sql::kGetPurchase, {b, orderId}, {"purchase_", "stock_movements"});
    ok &= explain(*pool, "its lines", purchasing::sql::kListItems, {b, orderId}, {"purchase_", "stock_movements"});
    ok &= explain(*pool, "its payments", purchasing::sql::kListPayments, {b, orderId}, {"purchase_", "stock_movements"});
    ok &= explain(*pool, "serial check (21 serials, one known)", purchasing::sql::kFindExistingSerials, {b, incoming}, {"purchase_", "stock_movements"});
    return ok ? 0 : 1;
}
