// Stock benchmark: one business with 20,000 items and 200,000 movements (and
// other businesses around it), read over HTTP from a real server, with the
// plans of the list and per-item statements checked for sequential scans.
//
// Run it with bench/stock_bench.sh, which builds the server program too.
// Figures are printed, never asserted; the exit code is 1 only when a plan
// reads a stock table sequentially.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/stock/api/repository.hpp"
#include "lib/stock/api/sql.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Fills one large business and ten smaller ones through the pool, starts a server process on that
// same database, times each endpoint over HTTP, then hands the repository's own SQL to explain.
// The data has to be in and both tables analyzed before either half runs, because the planner
// chooses from their statistics. The plan checks use the pool directly, and their combined result
// decides between exit codes 0 and 1. Code 2 means no cluster URL was set.
constexpr int kItems = 20000;
// Per item this gives k = 1 (+20), k = 3, 6, 9 (-1 each) and six restocks (+5 each), so each item
// ends at 20 - 3 + 30 = 47.
constexpr int kMovementsPerItem = 10;
// Other businesses share the tables, so a plan that reads them shows.
constexpr int kOtherBusinesses = 10;
constexpr int kOtherItems = 10000;
// Only k = 1 and k = 2 exist here, so these items end at 20 + 5 = 25. Ten businesses add 100,000
// items and 200,000 movements to the shared tables.
constexpr int kOtherMovementsPerItem = 2;

/// Items with codes, categories, brands and a 2 KB image each, then ten
/// movements per item, with each quantity set to the sum of its movements.
void fillBusiness(db::Pool& pool, const std::string& businessId, int items, int movementsPerItem) {
    // Bound once as a parameter and reused for each row, so the text is sent to the database a
    // single time per business.
    const std::string image = "data:image/jpeg;base64," + std::string(2048, 'A');
    // Each column derives from g: item 10000 is ITM-10000, Brand 0, Category 0, serial-tracked,
    // cost 200 and price 250. Timestamps step back one second per g, so low numbers are the
    // newest. Codes hold five digits; lpad cuts longer numbers, so 100000 would repeat ITM-10000.
    // Quantity is left to the last statement.
    pool.exec("INSERT INTO stock_items (business_id, item_code, name, brand, category, tracking_type, cost_price, "
              "selling_price, low_stock_threshold, image_name, image_data, notes, created_at, updated_at) "
              "SELECT $1, 'ITM-' || lpad(g::text, 5, '0'), 'Product ' || g, 'Brand ' || (g % 50), "
              "'Category ' || (g % 20), CASE WHEN g % 10 = 0 THEN 'serial' ELSE 'bulk' END, 100 + g % 900, "
              "150 + g % 900, 5, 'p' || g || '.jpg', $2, 'bench item', now() - make_interval(secs => g), "
              "now() - make_interval(secs => g) FROM generate_series(1, $3::int) g",
              {businessId, image, items});
    // Reads the rows just inserted, so it must follow the items. The k = 1 branch is tested first,
    // which makes the opening movement +20 whatever the other rules say. A serial-tracked item
    // gets one serial per movement, such as SN-ITM-10000-3, while bulk items get an empty array.
    pool.exec(
        "INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, cost_price, "
        "selling_price, serials, notes, created_at) "
        "SELECT i.business_id, i.id, CASE WHEN k = 1 THEN 'initial' WHEN k % 3 = 0 THEN 'sale' ELSE 'restock' END, "
        "CASE WHEN k = 1 THEN 20 WHEN k % 3 = 0 THEN -1 ELSE 5 END, 100, 150, "
        "CASE WHEN i.tracking_type = 'serial' THEN ARRAY['SN-' || i.item_code || '-' || k] ELSE '{}' END, '', "
        "i.created_at + make_interval(mins => k) "
        "FROM stock_items i CROSS JOIN generate_series(1, $2::int) k WHERE i.business_id = $1",
        {businessId, movementsPerItem});
    // Runs last, since it sums the movements. The join updates only items that have movements;
    // with movementsPerItem at 0 the quantities would stay as inserted.
    pool.exec("UPDATE stock_items i SET quantity = s.total FROM (SELECT item_id, sum(quantity_delta) AS total "
              "FROM stock_movements WHERE business_id = $1 GROUP BY item_id) s "
              "WHERE i.id = s.item_id AND i.business_id = $1",
              {businessId});
}

// The times cover all timed runs, while bytes and status describe just the last one.
struct Figures {
    std::string name;
    std::vector<double> ms;
    std::size_t bytes = 0;
    long status = 0;
};

// Makes runs + 1 calls one after another and leaves the first out of the figures. Pass at least
// one run, because print reads the first and last times.
Figures measure(const std::string& name, int runs, const std::function<testing::HttpResponse()>& call) {
    Figures f{name, {}, 0, 0};
    call(); // warm the connection pool and the caches
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        testing::HttpResponse r = call();
        // The clock stops once the response object is returned, so the time includes receiving the
        // body.
        f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        f.bytes = r.body.size();
        f.status = r.status;
    }
    // print takes the minimum from the front, the maximum from the back and the percentiles by
    // index, so the order matters.
    std::sort(f.ms.begin(), f.ms.end());
    return f;
}

void print(const Figures& f) {
    // The index is q times the count, rounded down and capped at the last element. With 10 runs
    // the median is ms[5], the sixth smallest, and p95 is ms[9], the maximum; with 5 runs p95 is
    // also the maximum.
    auto at = [&](double q) { return f.ms[std::min(f.ms.size() - 1, static_cast<std::size_t>(q * f.ms.size()))]; };
    fmt::print("{:<44} status={} runs={:<3} min={:8.1f}ms median={:8.1f}ms p95={:8.1f}ms max={:8.1f}ms body={:.1f}KB\n",
               f.name, f.status, f.ms.size(), f.ms.front(), at(0.5), at(0.95), f.ms.back(), f.bytes / 1024.0);
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/stock_bench.sh\n");
        return 2;
    }
    // Declared before the server, so it is destroyed after it and the database outlives the
    // process that uses it.
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();

    // The printed fill time runs from here until after the count query, so it includes creating
    // the accounts and vacuuming.
    auto start = Clock::now();
    auto owner = authtest::createOwner(*pool, "bench@example.com", "Bench Shop");
    // The storefront requests authenticate with this key; the stock requests use the owner's
    // headers instead.
    std::string key = authtest::createAPIKey(*pool, owner.businessId, "publishable");
    fillBusiness(*pool, owner.businessId, kItems, kMovementsPerItem);
    for (int i = 0; i < kOtherBusinesses; ++i) {
        fillBusiness(*pool, authtest::createBusiness(*pool, fmt::format("Other {}", i)), kOtherItems,
                     kOtherMovementsPerItem);
    }
    // Refreshes the planner's statistics after the bulk load and clears the old row versions left
    // by the quantity update. VACUUM cannot run inside a transaction block, so keep these calls
    // outside one.
    pool->exec("VACUUM ANALYZE stock_items");
    pool->exec("VACUUM ANALYZE stock_movements");
    auto counts = pool->exec("SELECT (SELECT count(*) FROM stock_items WHERE business_id = $1), "
                             "(SELECT count(*) FROM stock_movements WHERE business_id = $1), "
                             "(SELECT count(*) FROM stock_items), (SELECT count(*) FROM stock_movements)",
                             {owner.businessId});
    // With the constants above, the fill accounts for 20,000 items and 200,000 movements here, and
    // 120,000 and 400,000 over all businesses.
    fmt::print("filled in {:.1f}s: the business has {} items and {} movements; all businesses {} items and {} "
               "movements\n",
               std::chrono::duration<double>(Clock::now() - start).count(), counts[0].get<std::int64_t>(0),
               counts[0].get<std::int64_t>(1), counts[0].get<std::int64_t>(2), counts[0].get<std::int64_t>(3));

    // The real server program over the filled database.
    testing::ServerProcessOptions options;
    // Points the server at the database the pool has just filled.
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "development"}};
    testing::ServerProcess server(options);
    const std::string base = server.baseUrl();
    auto headers = owner.headers();
    auto get = [&](const std::string& path) { return testing::request("GET", base + path, {}, headers); };
    // Sends only the API key, without the owner's headers, and adds the storefront prefix to the
    // path.
    auto shop = [&](const std::string& path) {
        return testing::request("GET", base + "/api/v1/storefront" + path, {}, {{"X-API-Key", key}});
    };
    // Every other business has an ITM-10000 too, so the business id is needed to pick the right
    // one. The item exists only while kItems is at least 10000, and [0] relies on that. As a
    // multiple of ten it is serial-tracked, which gives the serials request data to work on.
    std::string itemId = pool->exec("SELECT id::text FROM stock_items WHERE business_id = $1 AND item_code = "
                                    "'ITM-10000'",
                                    {owner.businessId})[0]
                             .get<std::string>(0);

    fmt::print("\n");
    print(measure("GET /api/stock/items", 10, [&] { return get("/api/stock/items"); }));
    print(measure("GET /api/stock/items?include_images=true", 5,
                  [&] { return get("/api/stock/items?include_images=true"); }));
    // The seeded names containing this text are Product 1999 and Product 19990 to 19999, eleven in
    // all.
    print(measure("GET /api/stock/items?search=product 1999", 20,
                  [&] { return get("/api/stock/items?search=product%201999"); }));
    // One item in twenty has this category, 1,000 of the 20,000.
    print(measure("GET /api/stock/items?category=Category 7", 20,
                  [&] { return get("/api/stock/items?category=Category%207"); }));
    print(measure("GET /api/stock/items/:id", 100, [&] { return get("/api/stock/items/" + itemId); }));
    print(measure("GET /api/stock/items/:id/movements", 100,
                  [&] { return get("/api/stock/items/" + itemId + "/movements"); }));
    print(measure("GET /api/stock/items/:id/serials", 100,
                  [&] { return get("/api/stock/items/" + itemId + "/serials"); }));
    print(measure("GET /api/v1/storefront/products", 50, [&] { return shop("/products"); }));
    // Skips all but the last 50 of the 20,000 products, to show what a deep offset costs.
    print(measure("GET /api/v1/storefront/products?offset=19950", 50, [&] { return shop("/products?offset=19950"); }));
    print(measure("GET /api/v1/storefront/products?category=...", 50,
                  [&] { return shop("/products?category=Category%203"); }));
    print(measure("GET /api/v1/storefront/products/:code", 100, [&] { return shop("/products/ITM-10000"); }));
    print(measure("GET /api/v1/storefront/products/:id", 100, [&] { return shop("/products/" + itemId); }));
    print(measure("GET /api/v1/storefront/products/:id/image", 100,
                  [&] { return shop("/products/" + itemId + "/image"); }));

    fmt::print("\n");
    const std::string& b = owner.businessId;
    stock::repository::ItemListFilter all;
    stock::repository::ItemListFilter category{"", "", "Category 7", false};
    stock::repository::StorefrontFilter none;
    // The returned SQL has no ORDER BY, so the sort is appended below; without it the plan would
    // leave out the sorting work.
    auto list = stock::repository::itemListQuery(b, all);
    auto byCategory = stock::repository::itemListQuery(b, category);
    // In the list's order.
    list.sql += " ORDER BY stock_items.updated_at DESC, stock_items.created_at DESC, stock_items.id DESC";
    byCategory.sql += " ORDER BY stock_items.updated_at DESC, stock_items.created_at DESC, stock_items.id DESC";
    auto count = stock::repository::storefrontCountQuery(b, none);
    auto page = stock::repository::storefrontPageQuery(b, none, 50, 0);
    bool ok = true;
    // &= does not short-circuit, so every later plan is still checked and reported after one has
    // failed.
    ok &= explain(*pool, "item list", list.sql, list.params, {"stock_"});
    ok &= explain(*pool, "item list by category", byCategory.sql, byCategory.params, {"stock_"});
    // Parameters are positional: this statement takes the item id first, while the ones below take
    // the business id first.
    ok &= explain(*pool, "one item", stock::sql::kGetItem, {itemId, b}, {"stock_"});
    ok &= explain(*pool, "movement list",
                  std::string(stock::sql::kListMovements) +
                      " ORDER BY stock_movements.created_at DESC, stock_movements.id DESC",
                  {b, itemId}, {"stock_"});
    ok &= explain(*pool, "available serials", stock::sql::kListAvailableSerials, {b, itemId}, {"stock_"});
    // These are the lower-case name, brand and category of item 10000: 10000 % 50 and 10000 % 20
    // are both 0.
    ok &= explain(*pool, "import lookup", stock::sql::kFindMatchingItem, {b, "product 10000", "brand 0", "category 0"}, {"stock_"});
    ok &= explain(*pool, "storefront count", count.sql, count.params, {"stock_"});
    ok &= explain(*pool, "storefront page", page.sql, page.params, {"stock_"});
    // The same statement serves both lookups. By code, the third parameter is a
    // default-constructed Param; by id, the id is passed in both places.
    ok &=
        explain(*pool, "storefront product by code", stock::sql::kGetStorefrontProduct, {b, "ITM-10000", db::Param()}, {"stock_"});
    ok &= explain(*pool, "storefront product by id", stock::sql::kGetStorefrontProduct, {b, itemId, itemId}, {"stock_"});
    return ok ? 0 : 1;
}
