// Sales benchmark: till sales of three lines posted over HTTP to the real
// server program (with its default settings) by 1, 16 and 64 concurrent
// clients (POS_BENCH_LEVELS to choose), each level against a business of its
// own with 20,000 items;
// prints sales per second and the p50 and p99 latencies. Run it with
// bench/pos_bench.sh.
//
// The same program prepares the ceiling that bench/pos_pgbench.sh measures:
// `pos_bench prepare <database-url> <dir>` brings the schema up, fills one
// business per level the same way, and writes pgbench scripts that run, per
// sale, the statements the server runs for one, taken from the module's own
// constants: the claim, the stock lock, one pipeline of the numbered sale
// insert, its lines, payment and ledger row, and one pipeline of the stored
// answer, the notification behind its savepoint and the commit. (The server
// sends its BEGIN, the claim and the stock lock in one exchange; pgbench
// sends them one at a time, with its values written into the statements.)
//
// Each level also prints the server's CPU time (user and system, from
// /proc) per sale counted, spent while the counted sales ran.
//
// POS_BENCH_REFUSED=1 also measures the same request without lines, refused
// before the database: the floor of the HTTP path at one till.
//
// `pos_bench notify` runs sales and restocks mixed, from 64 clients for
// NOTIFY_BENCH_SECONDS (300), against one business that enables both
// events, then counts the notifications stored against the writes that
// committed and the writes acknowledged.
//
// Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/database/migrate.hpp"
#include "lib/core/idempotency/sql.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/notifications/api/events/sql.hpp"
#include "lib/pos/api/sql.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 20000;
// One till alone measures the fixed cost of a sale on the HTTP path; 16 and
// 64 the server under load.
const std::vector<int> kDefaultLevels = {1, 16, 64};
// The ceiling is also measured at the server's own database concurrency: its
// pool holds 10 connections whatever the number of HTTP clients.
constexpr int kPoolLevel = 10;

/// The client counts to measure: POS_BENCH_LEVELS (as "1,16") or all.
std::vector<int> levels() {
    const char* env = std::getenv("POS_BENCH_LEVELS");
    if (env == nullptr || *env == '\0') {
        return kDefaultLevels;
    }
    std::vector<int> out;
    for (const char* p = env; *p != '\0';) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        if (n > 0) {
            out.push_back(static_cast<int>(n));
        }
        p = end;
    }
    return out.empty() ? kDefaultLevels : out;
}

/// The id of item `n` of business number `business`: fixed, so that pgbench
/// can name items from integers.
std::string itemId(int business, int n) {
    return fmt::format("{:08x}-0000-4000-8000-{:012d}", business, n);
}

struct BenchShop {
    int number = 0;
    authtest::SignedInOwner owner;
};

/// A business, its owner and 20,000 active items with ample stock.
BenchShop fillShop(db::Pool& pool, int number) {
    BenchShop shop{number, authtest::createOwner(pool, fmt::format("bench{}@example.com", number),
                                                 fmt::format("Bench Shop {}", number))};
    pool.exec("INSERT INTO stock_items (id, business_id, item_code, name, brand, category, selling_price, quantity) "
              "SELECT (lpad(to_hex($2::int), 8, '0') || '-0000-4000-8000-' || lpad(g::text, 12, '0'))::uuid, $1, "
              "'ITM-' || lpad(g::text, 5, '0'), 'Product ' || g, 'Brand ' || (g % 50), 'Category ' || (g % 20), "
              "150 + g % 900, 1000000000 FROM generate_series(1, $3::int) g",
              {shop.owner.businessId, number, kItems});
    pool.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta) "
              "SELECT business_id, id, 'initial', quantity FROM stock_items WHERE business_id = $1",
              {shop.owner.businessId});
    pool.exec("ANALYZE stock_items");
    pool.exec("ANALYZE stock_movements");
    return shop;
}

// ---- HTTP clients ---------------------------------------------------------------

/// The owner's headers of a JSON write; free with curl_slist_free_all.
curl_slist* jsonHeaders(const BenchShop& shop) {
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : shop.owner.headers()) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    headers = curl_slist_append(headers, "Content-Type: application/json");
    return curl_slist_append(headers, "Expect:");
}

struct Run {
    std::vector<double> latenciesMs;
    long sales = 0;
    long failures = 0;
    double seconds = 0;
    /// The server's CPU time while the counted sales ran, in milliseconds.
    double serverCpuMs = 0;
};

/// The CPU time (user and system) the process has used so far, in
/// milliseconds; 0 when it cannot be read.
double cpuMs(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the whole line.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// `clients` threads, each on one kept-alive connection, post sales for the
/// warm-up and then for `seconds`; only the second part is counted.
Run postSales(const std::string& base, const BenchShop& shop, int clients, int warmupSeconds, int seconds,
              int serverPid, bool refused = false) {
    std::vector<std::vector<double>> perClient(clients);
    std::vector<long> failures(clients, 0);
    const auto warmEnd = Clock::now() + std::chrono::seconds(warmupSeconds);
    const auto end = warmEnd + std::chrono::seconds(seconds);
    double cpuAtWarmEnd = 0;
    std::thread cpuReader([&] {
        std::this_thread::sleep_until(warmEnd);
        cpuAtWarmEnd = cpuMs(serverPid);
    });
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            curl_slist* headers = jsonHeaders(shop);
            CURL* curl = curl_easy_init();
            const std::string url = base + "/api/pos/sales";
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
            std::mt19937 random(static_cast<unsigned>(c * 7919 + 1));
            std::uniform_int_distribution<int> pick(1, kItems);
            for (long n = 0;; ++n) {
                const auto start = Clock::now();
                if (start >= end) {
                    break;
                }
                std::string body = fmt::format(
                    R"({{"request_id":"bench-{}-{}","device_id":"bench-{}","amount_paid":4500,)"
                    R"("items":[{{"stock_item_id":"{}","quantity":1,"unit_price":1500}},)"
                    R"({{"stock_item_id":"{}","quantity":1,"unit_price":1500}},)"
                    R"({{"stock_item_id":"{}","quantity":1,"unit_price":1500}}],)"
                    R"("payments":[{{"method":"Cash","amount":4500,"reference":""}}]}})",
                    c, n, c, itemId(shop.number, pick(random)), itemId(shop.number, pick(random)),
                    itemId(shop.number, pick(random)));
                if (refused) {
                    // The same request without lines: refused before the database.
                    body = fmt::format(R"({{"request_id":"bench-{}-{}","device_id":"bench-{}","amount_paid":4500,)"
                                       R"("items":[],"payments":[{{"method":"Cash","amount":4500,"reference":""}}]}})",
                                       c, n, c);
                }
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
                CURLcode code = curl_easy_perform(curl);
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                if (start < warmEnd) {
                    continue;
                }
                if (code != CURLE_OK || status != (refused ? 400 : 201)) {
                    ++failures[c];
                    continue;
                }
                perClient[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    cpuReader.join();
    Run run;
    run.seconds = seconds;
    run.serverCpuMs = cpuMs(serverPid) - cpuAtWarmEnd;
    for (int c = 0; c < clients; ++c) {
        run.latenciesMs.insert(run.latenciesMs.end(), perClient[c].begin(), perClient[c].end());
        run.failures += failures[c];
    }
    run.sales = static_cast<long>(run.latenciesMs.size());
    std::sort(run.latenciesMs.begin(), run.latenciesMs.end());
    return run;
}

int runHttp() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/pos_bench.sh\n");
        return 2;
    }
    const int seconds = envInt("POS_BENCH_SECONDS", 20);
    const int warmup = envInt("POS_BENCH_WARMUP_SECONDS", 3);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database(false);

    // The server program as deployed: its default settings, so its own pool
    // of database connections (10) whatever the number of clients, unless
    // POS_BENCH_DB_CONNECTIONS asks for another size.
    std::string dir = testing::makeTempDir("pos-bench");
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    options.workDir = dir;
    if (int connections = envInt("POS_BENCH_DB_CONNECTIONS", 0); connections > 0) {
        std::ofstream(dir + "/config.yaml") << fmt::format("database:\n  max_open_connections: {}\n", connections);
        options.args = {"-config", dir + "/config.yaml"};
    }
    testing::ServerProcess server(options);
    db::Pool& pool = *database.pool();

    fmt::print("{:<6} {:>7} {:>8} {:>11} {:>9} {:>9} {:>9} {:>12}\n", "level", "clients", "sales", "sales/s", "p50 ms",
               "p99 ms", "failed", "cpu ms/sale");
    int number = 1;
    for (int clients : levels()) {
        BenchShop shop = fillShop(pool, number++);
        Run run = postSales(server.baseUrl(), shop, clients, warmup, seconds, server.pid());
        fmt::print("{:<6} {:>7} {:>8} {:>11.1f} {:>9.2f} {:>9.2f} {:>9} {:>12.3f}\n", "http", clients, run.sales,
                   static_cast<double>(run.sales) / run.seconds, percentile(run.latenciesMs, 0.5),
                   percentile(run.latenciesMs, 0.99), run.failures,
                   run.serverCpuMs / static_cast<double>(std::max(1L, run.sales)));
    }
    // The floor of the HTTP path at one till: the same request refused for
    // having no lines, answered before the database is asked.
    if (envInt("POS_BENCH_REFUSED", 0) > 0) {
        BenchShop shop = fillShop(pool, number++);
        Run run = postSales(server.baseUrl(), shop, 1, warmup, seconds, server.pid(), true);
        fmt::print("{:<6} {:>7} {:>8} {:>11.1f} {:>9.2f} {:>9.2f} {:>9} {:>12.3f}\n", "refuse", 1, run.sales,
                   static_cast<double>(run.sales) / run.seconds, percentile(run.latenciesMs, 0.5),
                   percentile(run.latenciesMs, 0.99), run.failures,
                   run.serverCpuMs / static_cast<double>(std::max(1L, run.sales)));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

// ---- notifications under load -----------------------------------------------------

/// Sales and restocks mixed, one of each in turn per client, for `seconds`;
/// counts what was acknowledged (201 for a sale, 200 for a restock).
struct MixedRun {
    long sales = 0;
    long restocks = 0;
    long failures = 0;
};

MixedRun postMixed(const std::string& base, const BenchShop& shop, int clients, int seconds) {
    std::vector<MixedRun> perClient(clients);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            curl_slist* headers = jsonHeaders(shop);
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
            std::mt19937 random(static_cast<unsigned>(c * 7919 + 1));
            std::uniform_int_distribution<int> pick(1, kItems);
            for (long n = 0; Clock::now() < end; ++n) {
                const bool sale = n % 2 == 0;
                std::string url;
                std::string body;
                if (sale) {
                    url = base + "/api/pos/sales";
                    body = fmt::format(R"({{"request_id":"mix-{}-{}","device_id":"mix-{}","amount_paid":1500,)"
                                       R"("items":[{{"stock_item_id":"{}","quantity":1,"unit_price":1500}}]}})",
                                       c, n, c, itemId(shop.number, pick(random)));
                } else {
                    url = fmt::format("{}/api/stock/items/{}/restocks", base, itemId(shop.number, pick(random)));
                    body = fmt::format(R"({{"request_id":"mix-{}-{}","device_id":"mix-{}","quantity":2,)"
                                       R"("cost_price":100,"selling_price":150}})",
                                       c, n, c);
                }
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
                CURLcode code = curl_easy_perform(curl);
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                if (code == CURLE_OK && status == (sale ? 201 : 200)) {
                    ++(sale ? perClient[c].sales : perClient[c].restocks);
                } else {
                    ++perClient[c].failures;
                }
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    MixedRun run;
    for (const MixedRun& r : perClient) {
        run.sales += r.sales;
        run.restocks += r.restocks;
        run.failures += r.failures;
    }
    return run;
}

int runNotify() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/notify_bench.sh\n");
        return 2;
    }
    const int seconds = envInt("NOTIFY_BENCH_SECONDS", 300);
    const int clients = envInt("NOTIFY_BENCH_CLIENTS", 64);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database(false);
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    testing::ServerProcess server(options);
    db::Pool& pool = *database.pool();
    BenchShop shop = fillShop(pool, 1);
    pool.exec("INSERT INTO business_settings (business_id, notification_rules) VALUES ($1, $2) "
              "ON CONFLICT (business_id) DO UPDATE SET notification_rules = EXCLUDED.notification_rules",
              {shop.owner.businessId, std::vector<std::string>{"sales.created", "stock.restocked"}});
    // One active device, so that every notification also queues a delivery.
    pool.exec("INSERT INTO notification_devices (business_id, user_id, platform, device_token, status) "
              "VALUES ($1, $2, 'android', 'bench-device', 'active')",
              {shop.owner.businessId, shop.owner.user.id});

    MixedRun run = postMixed(server.baseUrl(), shop, clients, seconds);
    const std::string& b = shop.owner.businessId;
    auto count = [&](std::string_view sql) { return pool.exec(sql, {b})[0].get<std::int64_t>(0); };
    const std::int64_t sales = count("SELECT count(*) FROM sales WHERE business_id = $1");
    const std::int64_t restocks =
        count("SELECT count(*) FROM stock_movements WHERE business_id = $1 AND movement_type = 'restock'");
    const std::int64_t saleNotes =
        count("SELECT count(*) FROM notifications WHERE business_id = $1 AND event_key = 'sales.created'");
    const std::int64_t restockNotes =
        count("SELECT count(*) FROM notifications WHERE business_id = $1 AND event_key = 'stock.restocked'");
    const std::int64_t deliveries = count("SELECT count(*) FROM notification_deliveries d JOIN notifications n "
                                          "ON n.id = d.notification_id WHERE n.business_id = $1");
    const std::string log = server.log();
    std::size_t dropped = 0;
    for (std::size_t at = log.find("notification event failed"); at != std::string::npos;
         at = log.find("notification event failed", at + 1)) {
        ++dropped;
    }
    fmt::print("{} clients, {} s: acknowledged {} sales and {} restocks ({} failed requests)\n", clients, seconds,
               run.sales, run.restocks, run.failures);
    fmt::print("committed: {} sales, {} restocks; notifications: {} sales.created, {} stock.restocked, {} "
               "deliveries\n",
               sales, restocks, saleNotes, restockNotes, deliveries);
    fmt::print("events lost: {} (committed writes without their notification), {} failure lines in the log\n",
               (sales - saleNotes) + (restocks - restockNotes), dropped);
    return 0;
}

// ---- pgbench ceiling ----------------------------------------------------------------

/// A statement of the module with its $n placeholders replaced by the given
/// pgbench expressions, ended for the script.
std::string statement(std::string_view sql, const std::map<int, std::string>& args) {
    static const std::regex placeholder(R"(\$(\d+))");
    std::string text(sql);
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), placeholder);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out.append(text, last, static_cast<std::size_t>(it->position()) - last);
        out.append(args.at(std::stoi((*it)[1].str())));
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    out.append(text, last);
    // pgbench ends a command at the first semicolon; the statements hold none.
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out + ";\n";
}

std::string literal(std::string_view s) {
    return fmt::format("'{}'", s);
}

/// One sale of three random lines, as the server runs it.
std::string saleScript(const BenchShop& shop) {
    const std::string business = literal(shop.owner.businessId);
    const std::string user = literal(shop.owner.user.id);
    auto item = [&](const char* var) {
        return fmt::format("(lpad(to_hex({}), 8, '0') || '-0000-4000-8000-' || lpad(:{}::text, 12, '0'))::uuid",
                           shop.number, var);
    };
    // The sale's id, made up front as the server does.
    const std::string saleId = "('00000000-0000-4000-8000-' || lpad(:r::text, 12, '0'))";
    std::string s;
    s += fmt::format("\\set a random(1, {})\n\\set b random(1, {})\n\\set c random(1, {})\n", kItems, kItems, kItems);
    s += "\\set r random(1, 999999999999)\n";
    s += "BEGIN;\n";
    s += statement(idempotency::sql::kClaim, {{1, business}, {2, "'bench-' || :client_id::text"},
                                              {3, "'bench-' || :client_id::text || '-' || :r::text"}, {4, "'pos.sale.create'"}});
    s += statement(pos::sql::kLockSaleStockItems,
                   {{1, business}, {2, fmt::format("ARRAY[{}, {}, {}]", item("a"), item("b"), item("c"))}});
    s += "\\startpipeline\n";
    s += statement(pos::sql::kInsertSale, {{1, business}, {2, "''"}, {3, "''"}, {4, "''"}, {5, "4500"}, {6, "0"},
                                           {7, "0"}, {8, "false"}, {9, "4500"}, {10, "4500"}, {11, "0"},
                                           {12, "'Paid'"}, {13, user}, {14, saleId}});
    int position = 0;
    for (const char* var : {"a", "b", "c"}) {
        s += statement(pos::sql::kDeductStock, {{1, item(var)}, {2, business}, {3, "1"}});
        s += statement(pos::sql::kInsertSaleMovement, {{1, business}, {2, item(var)}, {3, user}, {4, "1"}, {5, "1500"},
                                                       {6, "'{}'"}, {7, "'POS sale ' || " + saleId}});
        s += statement(pos::sql::kInsertSaleItem,
                       {{1, business}, {2, saleId + "::uuid"}, {3, item(var)}, {4, "'Product'"}, {5, "1"},
                        {6, "1500"}, {7, "1500"}, {8, "'{}'"}, {9, std::to_string(position++)}});
    }
    s += statement(pos::sql::kInsertSalePaymentWithLedger,
                   {{1, business}, {2, saleId + "::uuid"}, {3, "'Cash'"}, {4, "4500"}, {5, "''"}, {6, "0"},
                    {7, "CURRENT_DATE::text"}, {8, "'Walk-in Customer'"}, {9, "4500"}});
    s += "\\endpipeline\n";
    // The stored answer (a sale of this shape as the server encodes it), the
    // notification behind its savepoint, and the commit, in one exchange.
    s += "\\startpipeline\n";
    s += statement(idempotency::sql::kComplete,
                   {{1, business}, {2, "'bench-' || :client_id::text"}, {3, "'bench-' || :client_id::text || '-' || :r::text"},
                    {4, "'sale'"}, {5, saleId}, {6, "(SELECT answer FROM pos_bench_answer)"}});
    s += "SAVEPOINT veltmark_guard;\n";
    s += statement(notifications::events::sql::kStoreEvent,
                   {{1, business}, {2, user}, {3, "'sales.created'"}, {4, "'pos'"}, {5, "'Sale created'"},
                    {6, "'SAL-00001 was created for 4500.00.'"}, {7, "'pos-sale-bench'"},
                    {8, "'{\"sale_id\":\"1\",\"receipt_number\":\"SAL-00001\",\"total_amount\":4500,"
                        "\"payment_status\":\"Paid\"}'"}});
    s += "RELEASE SAVEPOINT veltmark_guard;\n";
    s += "COMMIT;\n";
    s += "\\endpipeline\n";
    return s;
}

/// A sale's answer as stored, the size the server stores.
std::string sampleAnswer(const BenchShop& shop) {
    std::string items;
    for (int i = 0; i < 3; ++i) {
        items += fmt::format(R"({}{{"id":"{}","stock_item_id":"{}","item_name":"Product {}","quantity":1,)"
                             R"("unit_price":1500,"line_total":1500,"serials":[]}})",
                             i == 0 ? "" : ",", itemId(9999, i), itemId(shop.number, i + 1), i + 1);
    }
    return fmt::format(
        R"({{"id":"{}","business_id":"{}","customer_id":"","customer_name":"","customer_phone":"",)"
        R"("receipt_number":"SAL-00001","subtotal":4500,"discount_amount":0,"tax_amount":0,)"
        R"("prices_include_tax":false,"total_amount":4500,"amount_paid":4500,"change_due":0,)"
        R"("payment_status":"Paid","status":"Completed","channel":"","notes":"","shipping_address":"",)"
        R"("item_count":0,"payment_method":"","items":[{}],"payments":[{{"id":"{}","method":"Cash",)"
        R"("amount":4500,"reference":"","created_at":"2026-01-01T12:00:00.123456+03:00"}}],)"
        R"("created_at":"2026-01-01T12:00:00.123456+03:00","updated_at":"2026-01-01T12:00:00.123456+03:00"}})",
        itemId(9998, 1), shop.owner.businessId, items, itemId(9997, 1));
}

int prepare(const std::string& url, const std::string& dir) {
    db::PoolOptions options;
    options.connectionString = url;
    options.maxConns = 2;
    options.minConns = 1;
    auto pool = db::Pool::open(options, std::chrono::seconds(25));
    db::migrate(*pool, std::chrono::seconds(120));
    pool->exec("CREATE TABLE IF NOT EXISTS pos_bench_answer (answer text NOT NULL)");
    int number = 1;
    std::vector<int> ceilingLevels = levels();
    ceilingLevels.push_back(kPoolLevel);
    for (int clients : ceilingLevels) {
        BenchShop shop = fillShop(*pool, number++);
        if (shop.number == 1) {
            pool->exec("INSERT INTO pos_bench_answer (answer) VALUES ($1)", {sampleAnswer(shop)});
        }
        std::string path = fmt::format("{}/sale-{}.pgbench", dir, clients);
        std::ofstream(path) << saleScript(shop);
        fmt::print("{} {}\n", clients, path);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "prepare") {
            return prepare(argv[2], argv[3]);
        }
        if (argc == 1) {
            return runHttp();
        }
        if (argc == 2 && std::string(argv[1]) == "notify") {
            return runNotify();
        }
        fmt::print(stderr, "usage: pos_bench | pos_bench notify | pos_bench prepare <database-url> <dir>\n");
        return 2;
    } catch (const std::exception& e) {
        fmt::print(stderr, "pos_bench: {}\n", e.what());
        return 1;
    }
}
