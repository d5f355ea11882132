// One business against many, with the real server program and twenty
// businesses of 200,000 ledger rows each:
// - one business's 100 ledger requests whose clients read nothing, while a
//   further business rings up sales and lists its customers, one request
//   started every 50 ms: that business's request times (p50, p99, max, how
//   many over 1 s and 2 s) and statuses;
// - twenty businesses asking for three ledgers each at once and reading them
//   whole, while the further business does the same: its request times and
//   statuses, and the statuses of the sixty lists;
// - twenty senders of 1,000-line storefront orders with one publishable key,
//   then twenty senders of 1,000-line till sales of one business, while the
//   further business rings up sales and lists its customers: its request
//   times and statuses, and the senders' statuses;
// - 100 document lists, then 100 purchase order lists, of one business of
//   50,000 records each, whose clients read nothing, beside the further
//   business's sales and lists;
// - twenty businesses with three unread ledgers each, beside five businesses
//   that have never listed before: the times of their first customer,
//   supplier, item and employee lists, asked after the session is read, as
//   the app does once signed in.
// And the figures, each on a server of its own, bounded in count and time
// (FAIRNESS_BENCH_FIGURE_SECONDS, 30, the timed part of each), printed on a
// line that begins "FIGURE":
// - shop-alone: one shop alone, two of its senders importing 1,000
//   serialized rows each (the next import as soon as the last is answered):
//   its till's sale p99 and 503s; then, after a restart, two imports first
//   and five signed-in shops' first requests (and the pages that need no
//   session) beside them, all at once: their longest time;
// - shop-imports: one shop alone with 8, then 9, senders importing 1,000
//   serialized rows each: its till's sale p99 and 503s;
// - keys: twenty senders of 1,000-line storefront orders over one business's
//   five publishable keys, then over five shops' keys: another business's
//   sale p99 and 503s;
// - slow: 2,000 connections from 40 loopback addresses (127.0.0.2 to
//   127.0.0.41; max_connections 2000) sending a sign-in code request's body one byte every 10 s, then
//   2,000 asking for the API reference's script four times and reading
//   nothing, then 15,000 slow bodies at the default settings: a till on a
//   kept connection and one on new connections, how many were served and
//   their p99;
// - stalled-bodies: 200 unauthenticated imports of Content-Length 16000000
//   sent but for the last byte: the server's resident size above its start
//   and the spool files it holds (deleted files open under /proc/PID/fd);
// - ledgers: 50 businesses reading their ledgers at 100 KB/s while another
//   reads its own whole: its statuses and whether each came whole;
// - refused-upload, business-lists, body-spool-share, waiting-ledgers,
//   lent-body-spool, lent-spool, list-first-byte, interleaved-first-byte,
//   interleaved-ledgers and leaving-reader: see bench/fairness_shapes.cpp.
// FAIRNESS_BENCH_ONLY picks scenarios by name, comma-separated ("unread",
// "many", "writers", "archive", "newcomers", "shop-alone", "shop-imports", "keys", "slow",
// "stalled-bodies", "ledgers", "refused-upload", "business-lists",
// "body-spool-share", "waiting-ledgers", "lent-body-spool", "lent-spool",
// "list-first-byte", "interleaved-first-byte", "interleaved-ledgers",
// "leaving-reader"); all
// when unset. A request that failed in libcurl is
// counted under its error code, negated (-56: the connection was reset).
// Run it with bench/fairness_bench.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/fairness_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/testing.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLedgerRows = 200000;
constexpr int kBusinesses = 20;
constexpr int kRecords = 50000;
constexpr int kLines = 1000;
constexpr int kSenders = 20;

/// A loopback connection that sends one request and reads nothing.
class UnreadClient {
public:
    UnreadClient(int port, const std::string& request) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("cannot send to the server");
        }
    }
    UnreadClient(const UnreadClient&) = delete;
    ~UnreadClient() { ::close(m_fd); }

    /// The status of the answer, from its first line (0 when none came
    /// within 15 s).
    int status() {
        std::string head;
        char buf[16];
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (head.size() < 12 && Clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = ::recv(m_fd, buf, 12 - head.size(), 0);
            if (n <= 0) {
                break;
            }
            head.append(buf, static_cast<std::size_t>(n));
        }
        return head.size() >= 12 ? std::atoi(head.c_str() + 9) : 0;
    }

private:
    int m_fd;
};

/// One request on a connection of its own; its status (when it failed,
/// libcurl's error code, negated: -7 could not connect, -28 timed out, -52
/// no answer, -55 and -56 send and receive failed) and milliseconds. The
/// answer is read whole and dropped.
std::pair<long, double> timedRequest(const std::string& method, const std::string& url, const std::string& body,
                                     const std::map<std::string, std::string>& headers) {
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_slist* list = curlHeaders(headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300000L);
    long status = 0;
    if (const CURLcode code = curl_easy_perform(curl); code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    } else {
        status = -static_cast<long>(code);
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return {status, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

/// The further business's till: a sale or its customer list, one request
/// started every 50 ms, each on a thread of its own so that a stalled server
/// counts for the whole time it stalls.
class Till {
public:
    Till(std::string base, const authtest::SignedInOwner& owner, std::string itemId)
        : m_base(std::move(base)), m_headers(owner.headers()), m_itemId(std::move(itemId)) {
        m_headers["Content-Type"] = "application/json";
    }

    /// Runs until `done` gives true, at least `minSeconds`.
    void run(const std::function<bool()>& done, int minSeconds) {
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int i = 0; Clock::now() - start < std::chrono::seconds(minSeconds) || !done(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * i));
            threads.emplace_back([this, i] { i % 2 == 0 ? sell() : list(); });
        }
        for (auto& t : threads) {
            t.join();
        }
    }

    /// The sales' count, p99 and max in ms, and how many were answered 503
    /// and how many 2xx, since the last print.
    struct Sales {
        std::size_t count = 0;
        double p99 = 0;
        double max = 0;
        int busy = 0;
        int served = 0;
    };
    Sales sales() {
        std::lock_guard lock(m_mutex);
        Sales out;
        const std::vector<double>& times = m_times["POST /api/pos/sales"];
        out.count = times.size();
        out.p99 = percentile(times, 0.99);
        out.max = percentile(times, 1.0);
        for (const auto& [status, count] : m_statuses["POST /api/pos/sales"]) {
            out.busy += status == 503 ? count : 0;
            out.served += status >= 200 && status < 300 ? count : 0;
        }
        return out;
    }

    void print(const char* what) {
        for (const auto& [kind, times] : m_times) {
            int over1 = 0;
            int over2 = 0;
            for (double ms : times) {
                over1 += ms > 1000 ? 1 : 0;
                over2 += ms > 2000 ? 1 : 0;
            }
            fmt::print("  {} {} x{}: p50 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms, over 1 s: {}, over 2 s: {}; "
                       "statuses {}\n",
                       what, kind, times.size(), percentile(times, 0.5), percentile(times, 0.99),
                       percentile(times, 1.0), over1, over2, statusText(m_statuses[kind]));
        }
        std::fflush(stdout);
        m_times.clear();
        m_statuses.clear();
    }

private:
    void sell() {
        const int n = ++m_sales;
        const std::string body = fmt::format(
            R"({{"request_id":"fair-{}-{}","device_id":"till","items":[{{"stock_item_id":"{}","quantity":1,)"
            R"("unit_price":10}}],"payments":[{{"method":"Cash","amount":10}}],"amount_paid":10}})",
            m_round, n, m_itemId);
        record("POST /api/pos/sales", timedRequest("POST", m_base + "/api/pos/sales", body, m_headers));
    }
    void list() { record("GET /api/customers", timedRequest("GET", m_base + "/api/customers", {}, m_headers)); }
    void record(const std::string& kind, std::pair<long, double> result) {
        std::lock_guard lock(m_mutex);
        m_times[kind].push_back(result.second);
        ++m_statuses[kind][result.first];
    }

    std::string m_base;
    std::map<std::string, std::string> m_headers;
    std::string m_itemId;
    std::atomic<int> m_sales{0};
    long m_round = std::chrono::system_clock::now().time_since_epoch().count();
    std::mutex m_mutex;
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, std::map<long, int>> m_statuses;
};

/// One business's 100 list requests whose clients read nothing.
void unreadBurst(testing::ServerProcess& server, const authtest::SignedInOwner& hog, Till& till, int seconds,
                 const std::string& path = "/api/finance/transactions",
                 const std::string& what = fmt::format("ledger requests of one business ({} rows)", kLedgerRows)) {
    const auto before = residentMb(server.pid());
    PeakResident peak(server.pid());
    std::vector<std::unique_ptr<UnreadClient>> unread;
    const std::string request = rawGet(path, hog.headers());
    for (int i = 0; i < 100; ++i) {
        unread.push_back(std::make_unique<UnreadClient>(server.port(), request));
    }
    till.run([] { return true; }, seconds);
    fmt::print("100 unread {}, {} s; server resident {:.0f} MB before, "
               "{:.0f} MB peak (targets: another business's p99 under 1 s, none over 2 s, no 500):\n",
               what, seconds, before, peak.stop());
    till.print("another business's");
    std::map<long, int> statuses;
    for (auto& client : unread) {
        ++statuses[client->status()];
    }
    fmt::print("  the 100 unread requests were answered {}\n", statusText(statuses));
    std::fflush(stdout);
    unread.clear();
    // The files of the answers that were never read go with their connections.
    std::this_thread::sleep_for(std::chrono::seconds(5));
}

/// Twenty businesses read three ledgers each, all at once.
void manyBusinesses(testing::ServerProcess& server, const std::vector<authtest::SignedInOwner>& readers, Till& till) {
    std::atomic<int> left{static_cast<int>(readers.size()) * 3};
    std::mutex mutex;
    std::map<long, int> statuses;
    std::vector<double> times;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (const auto& reader : readers) {
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&] {
                auto [status, ms] =
                    timedRequest("GET", server.baseUrl() + "/api/finance/transactions", {}, reader.headers());
                std::lock_guard lock(mutex);
                ++statuses[status];
                times.push_back(ms);
                --left;
            });
        }
    }
    till.run([&] { return left == 0; }, 5);
    for (auto& t : threads) {
        t.join();
    }
    fmt::print("{} businesses x 3 ledger lists of {} rows at once, read whole: all done in {:.1f} s, each p50 "
               "{:.1f} s, max {:.1f} s, statuses {} (targets: a further business's sale and list p99 under 1 s; "
               "no 500):\n",
               readers.size(), kLedgerRows, std::chrono::duration<double>(Clock::now() - start).count(),
               percentile(times, 0.5) / 1000, percentile(times, 1.0) / 1000, statusText(statuses));
    till.print("the further business's");
}

/// Twenty senders of one kind of 1,000-line write, each sending the next as
/// soon as the last is answered, beside the further business's till.
using Sender = std::pair<std::map<std::string, std::string>, std::string>;

Till::Sales writeSenders(const std::string& what, const std::string& url, const std::vector<Sender>& kinds, Till& till,
                         int seconds) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<long, int> statuses;
    std::vector<double> times;
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            const auto& [headers, body] = kinds[static_cast<std::size_t>(i) % kinds.size()];
            while (!stop) {
                auto [status, ms] = timedRequest("POST", url, body, headers);
                std::lock_guard lock(mutex);
                ++statuses[status];
                times.push_back(ms);
            }
        });
    }
    till.run([] { return true; }, seconds);
    stop = true;
    for (auto& t : senders) {
        t.join();
    }
    fmt::print("{} senders of {}-line {}, {} s: {} sent, each p50 {:.1f} ms, max {:.1f} ms, statuses {} "
               "(targets: another business's sales p99 under 1 s, none answered 503):\n",
               kSenders, kLines, what, seconds, times.size(), percentile(times, 0.5), percentile(times, 1.0),
               statusText(statuses));
    const Till::Sales sales = till.sales();
    till.print("another business's");
    return sales;
}

/// Twenty businesses keep three ledgers each unread while businesses that
/// have never listed ask for their first lists, one after another.
void newcomers(testing::ServerProcess& server, const std::vector<authtest::SignedInOwner>& readers,
               const std::vector<authtest::SignedInOwner>& fresh, Till& till) {
    std::vector<std::unique_ptr<UnreadClient>> unread;
    for (const auto& reader : readers) {
        const std::string request = rawGet("/api/finance/transactions", reader.headers());
        for (int i = 0; i < 3; ++i) {
            unread.push_back(std::make_unique<UnreadClient>(server.port(), request));
        }
    }
    // The ledgers have taken their turns and fill the rest of the line.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::map<std::string, std::vector<double>> times;
    std::map<long, int> statuses;
    std::vector<double> all;
    std::thread tillThread([&] { till.run([] { return true; }, 5); });
    for (const auto& shop : fresh) {
        // Signed in, the app reads the session before any list.
        timedRequest("GET", server.baseUrl() + "/api/auth/context", {}, shop.headers());
        for (const char* path : {"/api/customers", "/api/suppliers", "/api/stock/items", "/api/employee"}) {
            auto [status, ms] = timedRequest("GET", server.baseUrl() + path, {}, shop.headers());
            times[path].push_back(ms);
            all.push_back(ms);
            ++statuses[status];
        }
    }
    tillThread.join();
    fmt::print("{} businesses x 3 unread ledgers of {} rows; {} businesses that never listed, their first four "
               "lists each: p50 {:.1f} ms, max {:.1f} ms, statuses {} (target: each under 1 s):\n",
               readers.size(), kLedgerRows, fresh.size(), percentile(all, 0.5), percentile(all, 1.0),
               statusText(statuses));
    for (const auto& [path, ms] : times) {
        std::string each;
        for (double m : ms) {
            each += fmt::format("{}{:.0f}", each.empty() ? "" : ", ", m);
        }
        fmt::print("  GET {}: {} ms\n", path, each);
    }
    till.print("another business's");
    std::map<long, int> ledgers;
    for (auto& client : unread) {
        ++ledgers[client->status()];
    }
    fmt::print("  the {} unread ledgers were answered {}\n", unread.size(), statusText(ledgers));
    std::fflush(stdout);
    unread.clear();
    std::this_thread::sleep_for(std::chrono::seconds(5));
}

/// The ids of 1,000 items of the business, each with plenty to sell.
std::vector<std::string> seedItems(db::Pool& pool, const std::string& b) {
    std::vector<std::string> ids;
    for (const auto& row : pool.exec("INSERT INTO stock_items (business_id, name, quantity, selling_price, "
                                     "cost_price) SELECT $1, 'Part ' || g, 100000000, 2.5, 1 "
                                     "FROM generate_series(1, $2::int) g RETURNING id::text",
                                     {b, std::to_string(kLines)})) {
        ids.push_back(row.get<std::string>(0));
    }
    return ids;
}


// The figures: each scenario on a server of its own, bounded in count and
// time.

/// The business's till on the server, with an item of its own, warmed up.
std::unique_ptr<Till> makeTill(testing::ServerProcess& server, const authtest::SignedInOwner& owner) {
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    auto item = testing::request("POST", server.baseUrl() + "/api/stock/items",
                                 R"({"name":"Till item","tracking_type":"bulk","quantity":1000000,"cost_price":4})",
                                 headers);
    if (item.status != 201) {
        throw std::runtime_error(fmt::format("cannot create the till's item: {} {}", item.status, item.body));
    }
    auto till = std::make_unique<Till>(server.baseUrl(), owner, std::string(item.json().at("id").as_string()));
    till->run([] { return true; }, 1);
    till->print("warm-up");
    return till;
}

/// A stock import of 1,000 serialized rows of two serials each, all new.
std::string serializedImport() {
    static std::atomic<int> imports{0};
    const std::string tag = fmt::format("{}-{}", ::getpid(), ++imports);
    std::string rows;
    for (int i = 0; i < kLines; ++i) {
        rows += fmt::format(R"({}{{"index":{},"name":"Handset {}-{}","tracking_type":"serialized","cost_price":50,)"
                            R"("selling_price":80,"serials":["SN-{}-{}-A","SN-{}-{}-B"]}})",
                            i == 0 ? "" : ",", i, tag, i, tag, i, tag, i);
    }
    return R"({"rows":[)" + rows + "]}";
}

/// `count` senders of serialized imports of one business, each sending the
/// next as soon as the last is answered, at most `each` imports.
class Importers {
public:
    Importers(const std::string& base, const authtest::SignedInOwner& owner, int count, int each) {
        auto headers = owner.headers();
        headers["Content-Type"] = "application/json";
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, base, headers, each] {
                for (int k = 0; k < each && !m_stop; ++k) {
                    auto [status, ms] = timedRequest("POST", base + "/api/stock/import", serializedImport(), headers);
                    std::lock_guard lock(m_mutex);
                    ++m_statuses[status];
                    m_ms.push_back(ms);
                }
            });
        }
    }
    ~Importers() { stop(); }
    /// Stops after the imports under way; what they were answered.
    std::string stop() {
        m_stop = true;
        for (auto& t : m_threads) {
            if (t.joinable()) {
                t.join();
            }
        }
        return fmt::format("{} imports of {} serialized rows, p50 {:.1f} s, max {:.1f} s, statuses {}", m_ms.size(),
                           kLines, percentile(m_ms, 0.5) / 1000, percentile(m_ms, 1.0) / 1000,
                           statusText(m_statuses));
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<long, int> m_statuses;
    std::vector<double> m_ms;
    std::vector<std::thread> m_threads;
};

/// One shop alone with two serialized imports running: its till's sales;
/// then, after a restart, five signed-in shops' first requests beside two
/// imports.
void figureShopAlone(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    auto shop = authtest::createOwner(pool, "alone@example.com", "Lone Shop");
    std::vector<authtest::SignedInOwner> shops;
    for (int i = 0; i < 5; ++i) {
        shops.push_back(
            authtest::createOwner(pool, fmt::format("signed{}@example.com", i), fmt::format("Signed {}", i)));
    }
    {
        auto server = startServer(database.url());
        auto till = makeTill(*server, shop);
        Importers imports(server->baseUrl(), shop, 2, 1000);
        till->run([] { return true; }, seconds);
        const Till::Sales sales = till->sales();
        const std::string importText = imports.stop();
        fmt::print("FIGURE shop-alone: one shop alone, two serialized imports running, {} s: its till's sales x{}: "
                   "p99 {:.1f} ms, max {:.1f} ms, 503: {}, served {} (target: p99 under 1 s, none 503); {}\n",
                   seconds, sales.count, sales.p99, sales.max, sales.busy, sales.served, importText);
        till->print("the shop's own");
    }
    // After a restart no session is cached: two imports come first, then
    // five signed-in shops' first requests and the pages that need no one.
    auto server = startServer(database.url());
    Importers imports(server->baseUrl(), shop, 2, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::mutex mutex;
    std::map<std::string, std::vector<double>> times;
    std::map<long, int> statuses;
    std::vector<double> all;
    auto record = [&](const std::string& path, std::pair<long, double> result) {
        std::lock_guard lock(mutex);
        times[path].push_back(result.second);
        all.push_back(result.second);
        ++statuses[result.first];
    };
    // Each at once, as the app asks for them once signed in.
    std::vector<std::thread> threads;
    for (const auto& other : shops) {
        for (const char* path : {"/api/auth/me", "/api/settings", "/api/customers"}) {
            threads.emplace_back([&, path] {
                record(path, timedRequest("GET", server->baseUrl() + path, {}, other.headers()));
            });
        }
    }
    for (const char* path : {"/docs", "/api/openapi.json"}) {
        threads.emplace_back([&, path] { record(path, timedRequest("GET", server->baseUrl() + path, {}, {})); });
    }
    for (auto& t : threads) {
        t.join();
    }
    fmt::print("FIGURE shop-alone after a restart: five signed-in shops' first requests beside two imports: x{}, "
               "max {:.1f} ms, statuses {} (target: all under 1 s); {}\n",
               all.size(), percentile(all, 1.0), statusText(statuses), imports.stop());
    for (const auto& [path, ms] : times) {
        fmt::print("  GET {}: max {:.1f} ms\n", path, percentile(ms, 1.0));
    }
    std::fflush(stdout);
}

/// The body of a 1,000-line storefront order of the items.
std::string storefrontOrder(const std::vector<std::string>& items) {
    std::string lines;
    for (const std::string& id : items) {
        lines += fmt::format(R"({}{{"product_id":"{}","quantity":1}})", lines.empty() ? "" : ",", id);
    }
    return R"({"customer_name":"Web buyer","customer_phone":"0700000000","items":[)" + lines + "]}";
}

/// One shop alone with 8, then 9, serialized imports running (past its
/// share, 8 of them all the pool but the reserve), each on a server of its
/// own: its till's sales.
void figureShopImports(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    for (const int count : {8, 9}) {
        auto shop = authtest::createOwner(pool, fmt::format("imports{}@example.com", count), "Importing Shop");
        auto server = startServer(database.url());
        auto till = makeTill(*server, shop);
        Importers imports(server->baseUrl(), shop, count, 1000);
        // Every import under way before the till is timed.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        till->run([] { return true; }, seconds);
        const Till::Sales sales = till->sales();
        const std::string importText = imports.stop();
        fmt::print("FIGURE shop-imports: one shop alone, {} serialized imports running, {} s: its till's sales x{}: "
                   "p99 {:.1f} ms, max {:.1f} ms, 503: {}, served {} (target: p99 under 1 s, none 503); {}\n",
                   count, seconds, sales.count, sales.p99, sales.max, sales.busy, sales.served, importText);
        std::fflush(stdout);
    }
}

/// Twenty senders of 1,000-line storefront orders over one business's five
/// publishable keys, then over five shops' keys, beside another business's
/// till.
void figureKeys(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    auto server = startServer(database.url());
    auto other = authtest::createOwner(pool, "keys-till@example.com", "Keys Till");
    auto till = makeTill(*server, other);
    const std::string url = server->baseUrl() + "/api/v1/storefront/orders";
    auto busy = authtest::createOwner(pool, "keys@example.com", "Keys Shop");
    const std::string order = storefrontOrder(seedItems(pool, busy.businessId));
    std::vector<Sender> oneBusiness;
    for (int i = 0; i < 5; ++i) {
        oneBusiness.push_back({{{"X-Publishable-Key", authtest::createAPIKey(pool, busy.businessId, "publishable")},
                                {"Content-Type", "application/json"}},
                               order});
    }
    std::vector<Sender> fiveShops;
    for (int i = 0; i < 5; ++i) {
        auto shop = authtest::createOwner(pool, fmt::format("keys{}@example.com", i), fmt::format("Keys {}", i));
        fiveShops.push_back({{{"X-Publishable-Key", authtest::createAPIKey(pool, shop.businessId, "publishable")},
                              {"Content-Type", "application/json"}},
                             storefrontOrder(seedItems(pool, shop.businessId))});
    }
    pool.exec("VACUUM ANALYZE stock_items");
    for (const auto& [what, senders] : {std::pair{"one business's 5 keys", &oneBusiness},
                                        std::pair{"5 shops' keys", &fiveShops}}) {
        const Till::Sales sales =
            writeSenders(fmt::format("storefront orders over {}", what), url, *senders, *till, seconds);
        fmt::print("FIGURE keys, over {}: another business's sales x{}: p99 {:.1f} ms, max {:.1f} ms, 503: {}, "
                   "served {} (target: p99 under 1 s, none 503)\n",
                   what, sales.count, sales.p99, sales.max, sales.busy, sales.served);
        std::fflush(stdout);
    }
}

/// A till on one kept connection: a sale every 100 ms, each after the last
/// was answered, for the time given.
class KeptTill {
public:
    KeptTill(const std::string& base, const authtest::SignedInOwner& owner, std::string itemId)
        : m_curl(curl_easy_init()), m_itemId(std::move(itemId)) {
        for (const auto& [name, value] : owner.headers()) {
            m_headers = curl_slist_append(m_headers, (name + ": " + value).c_str());
        }
        m_headers = curl_slist_append(m_headers, "Content-Type: application/json");
        curl_easy_setopt(m_curl, CURLOPT_URL, (base + "/api/pos/sales").c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 10000L);
        sell(); // the connection is made and kept
        m_ms.clear();
        m_statuses.clear();
    }
    KeptTill(const KeptTill&) = delete;
    ~KeptTill() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }

    void run(int seconds) {
        const auto start = Clock::now();
        for (int i = 0; Clock::now() - start < std::chrono::seconds(seconds); ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
            sell();
        }
    }
    std::string text() const {
        int served = 0;
        for (const auto& [status, count] : m_statuses) {
            served += status >= 200 && status < 300 ? count : 0;
        }
        return fmt::format("served {} of {}, p99 {:.1f} ms, max {:.1f} ms, statuses {}", served, m_ms.size(),
                           percentile(m_ms, 0.99), percentile(m_ms, 1.0), statusText(m_statuses));
    }

private:
    void sell() {
        const std::string body = fmt::format(
            R"({{"request_id":"kept-{}-{}","device_id":"kept","items":[{{"stock_item_id":"{}","quantity":1,)"
            R"("unit_price":10}}],"payments":[{{"method":"Cash","amount":10}}],"amount_paid":10}})",
            ::getpid(), ++m_sales, m_itemId);
        curl_easy_setopt(m_curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        const auto start = Clock::now();
        long status = 0;
        if (const CURLcode code = curl_easy_perform(m_curl); code == CURLE_OK) {
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        } else {
            status = -static_cast<long>(code);
        }
        m_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++m_statuses[status];
    }

    CURL* m_curl;
    curl_slist* m_headers = nullptr;
    std::string m_itemId;
    int m_sales = 0;
    std::vector<double> m_ms;
    std::map<long, int> m_statuses;
};

/// Connections from 40 loopback addresses that send a sign-in code
/// request's body one byte every 10 s, or ask for a long answer and read
/// nothing, beside a till on a kept connection and one on new connections.
void figureSlow(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    const std::string unreadPath = "/docs/api-reference.js";
    struct Run {
        const char* what;
        const char* settings;
        int count;
        bool unread;
    };
    int runNumber = 0;
    for (const Run run : {Run{"slow bodies", "server:\n  max_connections: 2000\n", 2000, false},
                          Run{"unread answers of GET /docs/api-reference.js", "server:\n  max_connections: 2000\n",
                              2000, true},
                          Run{"slow bodies", "", 15000, false}}) {
        auto server = startServer(database.url(), run.settings);
        auto owner = authtest::createOwner(pool, fmt::format("slow{}@example.com", ++runNumber), "Slow Till");
        auto fresh = makeTill(*server, owner);
        const std::string itemId(
            pool.exec("SELECT id::text FROM stock_items WHERE business_id = $1 LIMIT 1", {owner.businessId})[0]
                .get<std::string>(0));
        KeptTill kept(server->baseUrl(), owner, itemId);
        std::size_t answerBytes = 0;
        if (run.unread) {
            answerBytes = curlGet(server->baseUrl() + unreadPath).second;
        }

        const std::string slowHead = "POST /api/auth/otp/request HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
        std::string unreadRequests;
        for (int i = 0; i < 4; ++i) {
            unreadRequests += "GET " + unreadPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        }
        const auto openStart = Clock::now();
        std::vector<int> fds;
        int refused = 0;
        for (int i = 0; i < run.count && Clock::now() - openStart < std::chrono::seconds(60); ++i) {
            const int fd = connectFrom(2 + i % 40, server->port(), run.unread ? 4096 : 0);
            std::size_t sent = 0;
            if (fd < 0 || !sendSome(fd, run.unread ? unreadRequests : slowHead, sent)) {
                ++refused;
                if (fd >= 0) {
                    ::close(fd);
                }
                continue;
            }
            fds.push_back(fd);
        }
        const double openedAfter = std::chrono::duration<double>(Clock::now() - openStart).count();
        // One more byte of each slow body every 10 s.
        std::atomic<bool> stop{false};
        std::thread drip([&] {
            for (int tick = 1; !stop && !run.unread; ++tick) {
                while (!stop && Clock::now() < openStart + std::chrono::seconds(10 * tick)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                for (int fd : fds) {
                    std::size_t sent = 0;
                    sendSome(fd, " ", sent);
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::thread keptThread([&] { kept.run(seconds); });
        fresh->run([] { return true; }, seconds);
        keptThread.join();
        const Till::Sales sales = fresh->sales();
        int closed = 0;
        for (int fd : fds) {
            closed += closedByServer(fd) ? 1 : 0;
        }
        stop = true;
        drip.join();
        fmt::print("FIGURE slow, {} {} from 40 addresses ({}){}: {} opened in {:.1f} s, {} not, {} closed by the "
                   "server by the end; a till on a kept connection, a sale every 100 ms for {} s: {}; new "
                   "connections, a sale every 100 ms: served {} of {}, p99 {:.1f} ms, max {:.1f} ms, 503: {} "
                   "(target: all served, p99 under 1 s)\n",
                   run.count, run.what, *run.settings ? "max_connections 2000" : "default settings",
                   run.unread ? fmt::format(", answer {:.1f} MB, client receive buffer 4 KB",
                                            static_cast<double>(answerBytes) / 1e6)
                              : std::string(),
                   fds.size(), openedAfter, refused, closed, seconds, kept.text(), sales.served, sales.count,
                   sales.p99, sales.max, sales.busy);
        fresh->print("new connections'");
        for (int fd : fds) {
            ::close(fd);
        }
    }
}

/// 200 unauthenticated imports of 16 MB sent but for their last byte: the
/// server's resident size above its start and the spool files it holds.
void figureStalledBodies(const testing::TestDatabase& database) {
    auto server = startServer(database.url());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double start = residentMb(server->pid());
    PeakResident peak(server->pid());
    constexpr std::size_t kLength = 16000000;
    const std::string head = "POST /api/stock/import HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(kLength) + "\r\n\r\n";
    const std::string request = head + std::string(kLength - 1, ' ');
    struct Stalled {
        int fd;
        std::size_t sent;
    };
    std::vector<Stalled> clients;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectFrom(2 + i % 40, server->port());
        if (fd >= 0) {
            clients.push_back({fd, 0});
        }
    }
    // Sent as far as the server takes them, for at most 90 s.
    const auto began = Clock::now();
    std::vector<pollfd> waiting;
    for (;;) {
        waiting.clear();
        for (auto& c : clients) {
            if (c.sent < request.size() && sendSome(c.fd, request, c.sent) && c.sent < request.size()) {
                waiting.push_back({c.fd, POLLOUT, 0});
            }
        }
        if (waiting.empty() || Clock::now() - began > std::chrono::seconds(90)) {
            break;
        }
        ::poll(waiting.data(), waiting.size(), 200);
    }
    const double sendingFor = std::chrono::duration<double>(Clock::now() - began).count();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double held = residentMb(server->pid());
    const OpenFiles files = openFiles(server->pid());
    double sentMb = 0;
    int whole = 0;
    int answered = 0;
    int closed = 0;
    for (const auto& c : clients) {
        sentMb += static_cast<double>(c.sent > head.size() ? c.sent - head.size() : 0) / 1e6;
        whole += c.sent == request.size() ? 1 : 0;
        char buf[16];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
        answered += n > 0 ? 1 : 0;
        closed += n == 0 ? 1 : 0;
    }
    const double peakMb = peak.stop();
    fmt::print("FIGURE stalled-bodies: {} unauthenticated imports of Content-Length {} sent but for the last byte "
               "({} sent so far, {:.0f} MB of bodies taken in {:.1f} s; {} answered, {} closed): server resident "
               "{:.0f} MB at its start, {:.0f} MB held ({:+.0f} MB), peak {:+.0f} MB; spool files held: {}, "
               "{:.0f} MB (target: under 50 MB above the start, no spool file)\n",
               clients.size(), kLength, whole, sentMb, sendingFor, answered, closed, start, held, held - start,
               peakMb - start, files.spool, files.spoolMb);
    std::fflush(stdout);
    for (const auto& c : clients) {
        ::close(c.fd);
    }
}

/// 50 businesses reading their ledgers at 100 KB/s each while another
/// business reads its own at full speed: its statuses and whether each came
/// whole.
void figureLedgers(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    constexpr int kReaders = 50;
    const int rows = envInt("FAIRNESS_BENCH_LEDGER_ROWS", 20000);
    std::vector<authtest::SignedInOwner> owners;
    for (int i = 0; i <= kReaders; ++i) {
        owners.push_back(
            authtest::createOwner(pool, fmt::format("ledger{}@example.com", i), fmt::format("Ledger {}", i)));
    }
    seedLedgers(pool, owners, rows);
    auto server = startServer(database.url());
    const authtest::SignedInOwner& other = owners.back();
    const std::string url = server->baseUrl() + "/api/finance/transactions";
    const auto [aloneStatus, aloneBytes] = curlGet(url, other.headers());

    struct Reader {
        int fd;
        std::string head;
        std::size_t bytes = 0;
    };
    std::vector<Reader> readers;
    for (int i = 0; i < kReaders; ++i) {
        const int fd = connectFrom(2 + i % 40, server->port(), 64 * 1024);
        std::size_t sent = 0;
        if (fd >= 0 && sendSome(fd, rawGet("/api/finance/transactions", owners[static_cast<std::size_t>(i)].headers()),
                                sent)) {
            readers.push_back({fd, {}, 0});
        }
    }
    // Each reads 10 KB every 100 ms.
    std::atomic<bool> stop{false};
    std::thread reading([&] {
        const auto start = Clock::now();
        for (int tick = 0; !stop; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * tick));
            for (auto& r : readers) {
                char buf[10 * 1024];
                const ssize_t n = ::recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    if (r.head.size() < 12) {
                        r.head.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), 12 - r.head.size()));
                    }
                    r.bytes += static_cast<std::size_t>(n);
                }
            }
        }
    });
    std::vector<std::string> reads;
    int whole = 0;
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < std::chrono::seconds(seconds); ++i) {
        std::this_thread::sleep_until(start + std::chrono::seconds(5 + 10 * i));
        const auto t = Clock::now();
        const auto [status, bytes] = curlGet(url, other.headers());
        const bool isWhole = status == 200 && bytes == aloneBytes;
        whole += isWhole ? 1 : 0;
        reads.push_back(fmt::format("{} {:.1f} MB in {:.1f} s{}", status, static_cast<double>(bytes) / 1e6,
                                    std::chrono::duration<double>(Clock::now() - t).count(),
                                    isWhole ? " whole" : " NOT WHOLE"));
    }
    stop = true;
    reading.join();
    std::map<std::string, int> began;
    double readMb = 0;
    for (const auto& r : readers) {
        ++began[r.head.size() >= 12 ? r.head.substr(9, 3) : "none"];
        readMb += static_cast<double>(r.bytes) / 1e6;
        ::close(r.fd);
    }
    std::string beganText;
    for (const auto& [status, count] : began) {
        beganText += fmt::format("{}{}x{}", beganText.empty() ? "" : ", ", status, count);
    }
    std::string readsText;
    for (const auto& r : reads) {
        readsText += (readsText.empty() ? "" : "; ") + r;
    }
    fmt::print("FIGURE ledgers: {} businesses reading their ledgers ({} rows, {:.1f} MB alone, status {}) at "
               "100 KB/s for {} s ({} began: {}; {:.0f} MB read): another business's ledger, {} reads: {}; {} of "
               "{} 200 and whole (target: 200 and whole)\n",
               readers.size(), rows, static_cast<double>(aloneBytes) / 1e6, aloneStatus, seconds, readers.size(),
               beganText, readMb, reads.size(), readsText, whole, reads.size());
    std::fflush(stdout);
}

bool chosen(std::string_view name) {
    const char* only = std::getenv("FAIRNESS_BENCH_ONLY");
    if (only == nullptr || *only == '\0') {
        return true;
    }
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + std::string(name) + ",") != std::string::npos;
}

/// One business's 1,000-line writes: storefront orders with its publishable
/// key, then its till's sales.
void writers(testing::ServerProcess& server, db::Pool& pool, Till& till, int seconds) {
    auto writer = authtest::createOwner(pool, "writer@example.com", "Busy Shop");
    const std::vector<std::string> parts = seedItems(pool, writer.businessId);
    const std::string key = authtest::createAPIKey(pool, writer.businessId, "publishable");
    pool.exec("VACUUM ANALYZE stock_items");
    std::string orderLines;
    std::string saleLines;
    for (const std::string& id : parts) {
        const char* comma = orderLines.empty() ? "" : ",";
        orderLines += fmt::format(R"({}{{"product_id":"{}","quantity":1}})", comma, id);
        saleLines += fmt::format(R"({}{{"stock_item_id":"{}","quantity":1,"unit_price":2.5}})", comma, id);
    }
    const std::string orderBody =
        R"({"customer_name":"Web buyer","customer_phone":"0700000000","items":[)" + orderLines + "]}";
    const std::string saleBody = fmt::format(R"({{"amount_paid":{},"items":[{}]}})", 2.5 * kLines, saleLines);
    writeSenders(
        "storefront orders with one publishable key", server.baseUrl() + "/api/v1/storefront/orders",
        {{{{"X-Publishable-Key", key}, {"Content-Type", "application/json"}}, orderBody}}, till, seconds);
    auto writerHeaders = writer.headers();
    writerHeaders["Content-Type"] = "application/json";
    writeSenders(
        "till sales of one business", server.baseUrl() + "/api/pos/sales", {{writerHeaders, saleBody}}, till,
        seconds);
}

/// The scenarios of unread lists, many businesses, one business's writes and
/// businesses that never listed, on one server.
void earlierScenarios(const testing::TestDatabase& database, const std::shared_ptr<db::Pool>& pool, int seconds) {
    const bool ledgers = chosen("unread") || chosen("many") || chosen("newcomers");
    // The server starts on the empty schema: its upgrade at start-up then
    // has no rows to look through.
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    testing::ServerProcess server(options);
    fmt::print("server {}\n", std::getenv("VELTMARK_SERVER_BIN") ? std::getenv("VELTMARK_SERVER_BIN") : "");
    std::vector<authtest::SignedInOwner> readers;
    if (ledgers) {
        fmt::print("seeding {} ledgers of {} rows...\n", kBusinesses, kLedgerRows);
        std::fflush(stdout);
    }
    for (int i = 0; ledgers && i < kBusinesses; ++i) {
        readers.push_back(
            authtest::createOwner(*pool, fmt::format("reader{}@example.com", i), fmt::format("Shop {}", i)));
    }
    // Four ledgers at a time.
    std::atomic<int> next{0};
    std::vector<std::thread> seeders;
    for (int t = 0; t < 4; ++t) {
        seeders.emplace_back([&] {
            for (int i = next++; i < static_cast<int>(readers.size()); i = next++) {
                seedLedger(*pool, readers[static_cast<std::size_t>(i)].businessId, kLedgerRows);
            }
        });
    }
    for (auto& t : seeders) {
        t.join();
    }
    auto further = authtest::createOwner(*pool, "till@example.com", "Till Shop");
    pool->exec("INSERT INTO customers (business_id, customer_code, name, phone, source) "
               "SELECT $1, 'CUS-' || lpad(g::text, 5, '0'), 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
               "'Walk-in' FROM generate_series(1, 50) g",
               {further.businessId});
    pool->exec("VACUUM ANALYZE");

    auto headers = further.headers();
    headers["Content-Type"] = "application/json";
    auto item = testing::request("POST", server.baseUrl() + "/api/stock/items",
                                 R"({"name":"Till item","tracking_type":"bulk","quantity":1000000,"cost_price":4})",
                                 headers);
    if (item.status != 201) {
        throw std::runtime_error(fmt::format("cannot create the till's item: {} {}", item.status, item.body));
    }
    Till till(server.baseUrl(), further, std::string(item.json().at("id").as_string()));
    // Warm: the till's session and plans are ready.
    till.run([] { return true; }, 1);
    till.print("warm-up");

    if (chosen("unread")) {
        unreadBurst(server, readers.front(), till, seconds);
    }
    if (chosen("many")) {
        manyBusinesses(server, readers, till);
    }
    if (chosen("writers")) {
        writers(server, *pool, till, seconds);
    }
    if (chosen("archive")) {
        // One business's long document and purchase order lists, unread.
        auto archive = authtest::createOwner(*pool, "archive@example.com", "Archive Shop");
        fmt::print("seeding {} documents and {} purchase orders...\n", kRecords, kRecords);
        std::fflush(stdout);
        seedDocumentsAndOrders(*pool, archive.businessId, kRecords);
        pool->exec("VACUUM ANALYZE");
        unreadBurst(server, archive, till, seconds, "/api/documents",
                    fmt::format("document lists of one business ({} documents)", kRecords));
        unreadBurst(server, archive, till, seconds, "/api/purchasing",
                    fmt::format("purchase order lists of one business ({} orders)", kRecords));
    }
    if (chosen("newcomers")) {
        // Businesses that have never listed, beside twenty with long ledgers.
        std::vector<authtest::SignedInOwner> fresh;
        for (int i = 0; i < 5; ++i) {
            fresh.push_back(
                authtest::createOwner(*pool, fmt::format("new{}@example.com", i), fmt::format("New {}", i)));
        }
        newcomers(server, readers, fresh, till);
    }
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/fairness_bench.sh\n");
        return 2;
    }
    const int seconds = envInt("FAIRNESS_BENCH_SECONDS", 20);
    const int figureSeconds = envInt("FAIRNESS_BENCH_FIGURE_SECONDS", 30);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    if (chosen("unread") || chosen("many") || chosen("writers") || chosen("archive") || chosen("newcomers")) {
        earlierScenarios(database, pool, seconds);
    }
    if (chosen("shop-alone")) {
        figureShopAlone(database, *pool, figureSeconds);
    }
    if (chosen("shop-imports")) {
        figureShopImports(database, *pool, figureSeconds);
    }
    if (chosen("keys")) {
        figureKeys(database, *pool, figureSeconds);
    }
    if (chosen("slow")) {
        figureSlow(database, *pool, figureSeconds);
    }
    if (chosen("stalled-bodies")) {
        figureStalledBodies(database);
    }
    if (chosen("ledgers")) {
        figureLedgers(database, *pool, figureSeconds);
    }
    if (chosen("refused-upload")) {
        figureRefusedUpload(database, *pool);
    }
    if (chosen("business-lists")) {
        figureBusinessLists(database, *pool);
    }
    if (chosen("body-spool-share")) {
        figureBodySpoolShare(database, *pool, figureSeconds);
    }
    if (chosen("waiting-ledgers")) {
        figureWaitingLedgers(database, *pool);
    }
    if (chosen("lent-body-spool")) {
        figureLentBodySpool(database, *pool, figureSeconds);
    }
    if (chosen("lent-spool")) {
        figureLentSpool(database, *pool);
    }
    if (chosen("list-first-byte")) {
        figureListFirstByte(database, *pool);
    }
    if (chosen("interleaved-first-byte")) {
        figureInterleavedFirstByte(database, *pool);
    }
    if (chosen("interleaved-ledgers")) {
        figureInterleavedLedgers(database, *pool);
    }
    if (chosen("leaving-reader")) {
        figureLeavingReader(database, *pool);
    }
    return 0;
}
