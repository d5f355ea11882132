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
// Run it with bench/fairness_bench.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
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
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers) {
    std::string out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "\r\n";
}

/// One request on a connection of its own; its status (0 when it failed) and
/// milliseconds. The answer is read whole and dropped.
std::pair<long, double> timedRequest(const std::string& method, const std::string& url, const std::string& body,
                                     const std::map<std::string, std::string>& headers) {
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300000L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return {status, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

/// "200x6, 503x94": how many answers had each status.
std::string statusText(const std::map<long, int>& statuses) {
    std::string text;
    for (const auto& [status, count] : statuses) {
        text += fmt::format("{}{}x{}", text.empty() ? "" : ", ", status, count);
    }
    return text;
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
void writeSenders(const std::string& what, const std::string& url, const std::map<std::string, std::string>& headers,
                  const std::string& body, Till& till, int seconds) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<long, int> statuses;
    std::vector<double> times;
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&] {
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
    till.print("another business's");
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

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/fairness_bench.sh\n");
        return 2;
    }
    const int seconds = envInt("FAIRNESS_BENCH_SECONDS", 20);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    // The server starts on the empty schema: its upgrade at start-up then
    // has no rows to look through.
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    testing::ServerProcess server(options);
    fmt::print("server {}\n", std::getenv("VELTMARK_SERVER_BIN") ? std::getenv("VELTMARK_SERVER_BIN") : "");
    std::vector<authtest::SignedInOwner> readers;
    fmt::print("seeding {} ledgers of {} rows...\n", kBusinesses, kLedgerRows);
    std::fflush(stdout);
    for (int i = 0; i < kBusinesses; ++i) {
        readers.push_back(
            authtest::createOwner(*pool, fmt::format("reader{}@example.com", i), fmt::format("Shop {}", i)));
    }
    // Four ledgers at a time.
    std::atomic<int> next{0};
    std::vector<std::thread> seeders;
    for (int t = 0; t < 4; ++t) {
        seeders.emplace_back([&] {
            for (int i = next++; i < kBusinesses; i = next++) {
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
        fmt::print(stderr, "cannot create the till's item: {} {}\n", item.status, item.body);
        return 1;
    }
    Till till(server.baseUrl(), further, std::string(item.json().at("id").as_string()));
    // Warm: the till's session and plans are ready.
    till.run([] { return true; }, 1);
    till.print("warm-up");

    unreadBurst(server, readers.front(), till, seconds);
    manyBusinesses(server, readers, till);

    // One business's 1,000-line writes: storefront orders with its
    // publishable key, then its till's sales.
    auto writer = authtest::createOwner(*pool, "writer@example.com", "Busy Shop");
    const std::vector<std::string> parts = seedItems(*pool, writer.businessId);
    const std::string key = authtest::createAPIKey(*pool, writer.businessId, "publishable");
    pool->exec("VACUUM ANALYZE stock_items");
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
        {{"X-Publishable-Key", key}, {"Content-Type", "application/json"}},
        orderBody, till, seconds);
    auto writerHeaders = writer.headers();
    writerHeaders["Content-Type"] = "application/json";
    writeSenders(
        "till sales of one business", server.baseUrl() + "/api/pos/sales", writerHeaders,
        saleBody, till, seconds);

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

    // Businesses that have never listed, beside twenty with long ledgers.
    std::vector<authtest::SignedInOwner> fresh;
    for (int i = 0; i < 5; ++i) {
        fresh.push_back(authtest::createOwner(*pool, fmt::format("new{}@example.com", i), fmt::format("New {}", i)));
    }
    newcomers(server, readers, fresh, till);
    return 0;
}
