// Sales benchmark: till sales of three lines posted over HTTP to the real
// server program (with its default settings) by 1, 16 and 64 concurrent
// clients (POS_BENCH_LEVELS to choose), each level against a business of its
// own with 20,000 items;
// prints sales per second and the p50 and p99 latencies. Run it with
// bench/pos_bench.sh.
//
// The same program prepares the ceiling that bench/pos_pgbench.sh measures:
// `pos_bench prepare <database-url> <dir> <postgresql-log>` brings the
// schema up, fills one business per level the same way, makes one sale
// through the real server while PostgreSQL logs every statement, and writes
// pgbench scripts that replay, per sale, the statements the server sent for
// it, in the server's own pipelined exchanges (BEGIN with its SET LOCAL, the
// claim and the stock lock; the numbered sale insert with its lines, payment
// and ledger row; the stored answer, the notification behind its savepoint
// and the commit), with fresh values per sale where they must differ.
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
#include "bench/pg_log.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/database/migrate.hpp"
#include "lib/core/idempotency/sql.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/pos/api/sql.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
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

// ---- pgbench ceiling: the statements of one real sale ---------------------------------

/// A text literal for a pgbench script: an escape string whose colons are
/// written as \x3a, so that pgbench takes none for a variable.
std::string scriptLiteral(std::string_view s) {
    std::string out = "E'";
    for (char c : s) {
        if (c == '\\' || c == '\'') {
            out += c;
            out += c;
        } else if (c == ':') {
            out += "\\x3a";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "'";
}

/// The value as an expression of the script: its literal, with each
/// occurrence of a token replaced by the token's expression.
std::string scriptValue(const std::string& value, const std::vector<std::pair<std::string, std::string>>& tokens) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t first = std::string::npos;
        const std::pair<std::string, std::string>* found = nullptr;
        for (const auto& token : tokens) {
            const std::size_t p = value.find(token.first, at);
            if (p < first) {
                first = p;
                found = &token;
            }
        }
        if (found == nullptr) {
            parts.push_back(scriptLiteral(std::string_view(value).substr(at)));
            break;
        }
        if (first > at) {
            parts.push_back(scriptLiteral(std::string_view(value).substr(at, first - at)));
        }
        parts.push_back(found->second);
        at = first + found->first.size();
    }
    if (parts.empty()) {
        return "''";
    }
    std::string out;
    for (const std::string& part : parts) {
        out += (out.empty() ? "" : " || ") + part;
    }
    return parts.size() == 1 ? out : "(" + out + ")";
}

/// The statement with each $n written as the script's expression of its
/// value, cast to the type PostgreSQL gives the parameter.
std::string scriptStatement(const Logged& s, const std::vector<std::string>& types,
                            const std::vector<std::pair<std::string, std::string>>& tokens) {
    static const std::regex placeholder(R"(\$(\d+))");
    std::string out;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(s.sql.begin(), s.sql.end(), placeholder); it != std::sregex_iterator();
         ++it) {
        out.append(s.sql, last, static_cast<std::size_t>(it->position()) - last);
        const std::size_t n = std::stoul((*it)[1].str()) - 1;
        const std::string type = n < types.size() ? types[n] : "text";
        const auto& value = n < s.params.size() ? s.params[n] : std::optional<std::string>();
        out += fmt::format("({}::{})", value ? scriptValue(*value, tokens) : "NULL", type);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    out.append(s.sql, last);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out + ";\n";
}

/// The types PostgreSQL gives the statement's parameters, from its own
/// description of the prepared statement.
std::vector<std::string> parameterTypes(PGconn* pg, const std::string& sql, int n) {
    std::vector<std::string> types;
    PGresult* prepared = PQprepare(pg, "", sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    if (!ok) {
        throw std::runtime_error(fmt::format("cannot describe the captured statement {}: {}", sql, PQerrorMessage(pg)));
    }
    PGresult* described = PQdescribePrepared(pg, "");
    for (int i = 0; i < PQnparams(described) && i < n; ++i) {
        const std::string oid = std::to_string(PQparamtype(described, i));
        const char* values[] = {oid.c_str()};
        PGresult* name = PQexecParams(pg, "SELECT format_type($1::oid, NULL)", 1, nullptr, values, nullptr, nullptr, 0);
        types.push_back(PQntuples(name) == 1 ? PQgetvalue(name, 0, 0) : "text");
        PQclear(name);
    }
    PQclear(described);
    return types;
}

/// The body of a sale of three lines of the items, as the benchmark posts.
std::string saleBody(const std::string& requestId, const std::string& deviceId,
                     const std::array<std::string, 3>& items) {
    return fmt::format(R"({{"request_id":"{}","device_id":"{}","amount_paid":4500,)"
                       R"("items":[{{"stock_item_id":"{}","quantity":1,"unit_price":1500}},)"
                       R"({{"stock_item_id":"{}","quantity":1,"unit_price":1500}},)"
                       R"({{"stock_item_id":"{}","quantity":1,"unit_price":1500}}],)"
                       R"("payments":[{{"method":"Cash","amount":4500,"reference":""}}]}})",
                       requestId, deviceId, items[0], items[1], items[2]);
}

/// `pos_bench prepare <database-url> <dir> <postgresql-log>`: brings the
/// schema up and fills one business per level, then makes one sale (after
/// one to warm up) through the real server (VELTMARK_SERVER_BIN) while
/// PostgreSQL logs every statement of the database into its log, and writes
/// per level a pgbench script that replays the statements the server sent
/// for that sale, in its exchanges: from BEGIN (with its SET LOCAL, the claim
/// and the stock lock), from the numbered sale insert, and from the stored
/// answer to COMMIT, each a pipeline. Values that must differ between sales
/// are made per transaction: the request id and device (from the client and
/// a random number), the sale's id, and the three items (random ones of the
/// level's business); the business and its owner are the level's. Prints
/// "CLIENTS SCRIPT" per level; the exchanges go to standard error.
int prepare(const std::string& url, const std::string& dir, const std::string& logPath) {
    db::PoolOptions options;
    options.connectionString = url;
    options.maxConns = 2;
    options.minConns = 1;
    auto pool = db::Pool::open(options, std::chrono::seconds(25));
    db::migrate(*pool, std::chrono::seconds(120));
    std::vector<std::pair<int, BenchShop>> shops;
    int number = 1;
    std::vector<int> ceilingLevels = levels();
    ceilingLevels.push_back(kPoolLevel);
    for (int clients : ceilingLevels) {
        shops.emplace_back(clients, fillShop(*pool, number++));
    }
    const BenchShop& captured = shops.front().second;

    // One real sale, every statement of this database logged.
    const std::string database = pool->exec("SELECT current_database()")[0].get<std::string>(0);
    pool->exec(fmt::format("ALTER DATABASE \"{}\" SET log_statement = 'all'", database));
    const std::string requestId = "capture-request-7c1f";
    const std::string deviceId = "capture-device-7c1f";
    const std::array<std::string, 3> items{itemId(captured.number, 11), itemId(captured.number, 12),
                                           itemId(captured.number, 13)};
    std::string saleId;
    std::uintmax_t offset = 0;
    {
        testing::ServerProcessOptions serverOptions;
        serverOptions.env = {{"DATABASE_URL", url}, {"APP_ENV", "production"}};
        testing::ServerProcess server(serverOptions);
        auto headers = captured.owner.headers();
        headers["Content-Type"] = "application/json";
        const std::string salesUrl = server.baseUrl() + "/api/pos/sales";
        auto warm = testing::request(
            "POST", salesUrl,
            saleBody("capture-warm", deviceId, {itemId(captured.number, 1), itemId(captured.number, 2),
                                                itemId(captured.number, 3)}),
            headers);
        if (warm.status != 201) {
            throw std::runtime_error(fmt::format("the warm-up sale answered {}: {}", warm.status, warm.body));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        offset = std::filesystem::file_size(logPath);
        auto sale = testing::request("POST", salesUrl, saleBody(requestId, deviceId, items), headers);
        if (sale.status != 201) {
            throw std::runtime_error(fmt::format("the captured sale answered {}: {}", sale.status, sale.body));
        }
        saleId = std::string(sale.json().at("id").as_string());
        // PostgreSQL writes its log a little after the answer.
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(logPath);
            in.seekg(static_cast<std::streamoff>(offset));
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("COMMIT") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    pool->exec(fmt::format("ALTER DATABASE \"{}\" RESET log_statement", database));
    std::ifstream in(logPath);
    in.seekg(static_cast<std::streamoff>(offset));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Logged> all = loggedStatements(log);

    // The sale's backend: the one that inserted it.
    int salePid = 0;
    for (const Logged& s : all) {
        if (s.sql == pos::sql::kInsertSale) {
            salePid = s.pid;
        }
    }
    if (salePid == 0) {
        throw std::runtime_error("the sale's insert is not in PostgreSQL's log: is log_statement allowed?");
    }
    std::vector<Logged> statements;
    int elsewhere = 0;
    for (Logged& s : all) {
        if (s.pid == salePid) {
            statements.push_back(std::move(s));
        } else {
            ++elsewhere;
        }
    }
    // The exchanges: one from BEGIN, one from the sale's insert, one from
    // the stored answer to COMMIT; any statement outside the transaction is
    // one of its own.
    const std::size_t count = statements.size();
    std::vector<std::vector<Logged>> exchanges;
    bool inTransaction = false;
    for (Logged& s : statements) {
        const bool opens = s.sql == "BEGIN" || s.sql == pos::sql::kInsertSale || s.sql == idempotency::sql::kComplete;
        if (opens || !inTransaction || exchanges.empty()) {
            exchanges.emplace_back();
        }
        inTransaction = (inTransaction || s.sql == "BEGIN") && s.sql != "COMMIT" && s.sql != "ROLLBACK";
        exchanges.back().push_back(std::move(s));
    }
    fmt::print(stderr, "captured sale {}: {} statements in {} exchanges ({} statements of other backends left out)\n",
               saleId, count, exchanges.size(), elsewhere);
    for (std::size_t e = 0; e < exchanges.size(); ++e) {
        std::string names;
        for (const Logged& s : exchanges[e]) {
            std::string words;
            for (char c : s.sql) {
                if (std::isspace(static_cast<unsigned char>(c)) == 0) {
                    words += c;
                } else if (!words.empty() && words.back() != ' ') {
                    words += ' ';
                }
            }
            names += (names.empty() ? "" : " | ") + words.substr(0, 32);
        }
        fmt::print(stderr, "  exchange {}: {}\n", e + 1, names);
    }

    PGconn* pg = PQconnectdb(url.c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(pg));
    }
    std::map<std::string, std::vector<std::string>> types;
    for (const auto& exchange : exchanges) {
        for (const Logged& s : exchange) {
            if (!s.params.empty() && !types.contains(s.sql)) {
                types[s.sql] = parameterTypes(pg, s.sql, static_cast<int>(s.params.size()));
            }
        }
    }
    PQfinish(pg);

    for (const auto& [clients, shop] : shops) {
        const std::string sale = "('00000000-' || lpad(:client_id::text, 4, '0') || '-4000-8000-' || "
                                 "lpad(:r::text, 12, '0'))";
        auto item = [&](const char* var) {
            return fmt::format("('{:08x}-0000-4000-8000-' || lpad(:{}::text, 12, '0'))", shop.number, var);
        };
        const std::vector<std::pair<std::string, std::string>> tokens = {
            {saleId, sale},
            {requestId, "('bench-' || :client_id::text || '-' || :r::text)"},
            {deviceId, "('bench-' || :client_id::text)"},
            {items[0], item("a")},
            {items[1], item("b")},
            {items[2], item("c")},
            {captured.owner.businessId, scriptLiteral(shop.owner.businessId)},
            {captured.owner.user.id, scriptLiteral(shop.owner.user.id)},
        };
        std::string script = fmt::format("\\set a random(1, {})\n\\set b random(1, {})\n\\set c random(1, {})\n"
                                          "\\set r random(1, 999999999999)\n",
                                          kItems, kItems, kItems);
        for (const auto& exchange : exchanges) {
            const bool pipelined = exchange.size() > 1;
            script += pipelined ? "\\startpipeline\n" : "";
            for (const Logged& s : exchange) {
                script += scriptStatement(s, types[s.sql], tokens);
            }
            script += pipelined ? "\\endpipeline\n" : "";
        }
        const std::string path = fmt::format("{}/sale-{}.pgbench", dir, clients);
        std::ofstream(path) << script;
        fmt::print("{} {}\n", clients, path);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::string(argv[1]) == "prepare") {
            return prepare(argv[2], argv[3], argv[4]);
        }
        if (argc == 1) {
            return runHttp();
        }
        if (argc == 2 && std::string(argv[1]) == "notify") {
            return runNotify();
        }
        fmt::print(stderr, "usage: pos_bench | pos_bench notify | "
                           "pos_bench prepare <database-url> <dir> <postgresql-log>\n");
        return 2;
    } catch (const std::exception& e) {
        fmt::print(stderr, "pos_bench: {}\n", e.what());
        return 1;
    }
}
