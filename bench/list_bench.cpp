// Large-read benchmark: the stock list of a business with 20,000 items read
// from the real server program, against its ceiling in the same run, the
// same statement run by libpq with every row fetched (what PostgreSQL needs
// to produce the rows). Then 200 list requests from 64 clients at once,
// enough to pass through every worker thread, with the server's resident
// memory before and after. Run it with bench/list_bench.sh.
//
// Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/curl_client.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/stock/api/repository.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 20000;
constexpr int kTimedRuns = 21;
constexpr int kLoadRequests = 200;
constexpr int kLoadClients = 64;

/// Counters of the process from /proc: CPU time used so far in ms, and the
/// minor page faults so far.
struct ProcessCounters {
    double userMs = 0;
    double systemMs = 0;
    double minorFaults = 0;
};

ProcessCounters counters(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (in parentheses, which may hold
    // blanks): minflt is the 8th of them, utime and stime the 12th and 13th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    ProcessCounters c;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        const double v = std::strtod(field.c_str(), nullptr);
        if (i == 8) {
            c.minorFaults = v;
        } else if (i >= 12) {
            (i == 12 ? c.userMs : c.systemMs) = v * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return c;
}

double medianMs(int runs, const std::function<void()>& call) {
    call(); // warm caches and connections
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        call();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/list_bench.sh\n");
        return 2;
    }
    const int requests = envInt("LIST_BENCH_REQUESTS", kLoadRequests);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    auto owner = authtest::createOwner(*pool, "bench@example.com", "Bench Shop");
    pool->exec("INSERT INTO stock_items (business_id, item_code, name, brand, category, tracking_type, cost_price, "
               "selling_price, quantity, low_stock_threshold, image_name, notes, created_at, updated_at) "
               "SELECT $1, 'ITM-' || lpad(g::text, 5, '0'), 'Product ' || g, 'Brand ' || (g % 50), "
               "'Category ' || (g % 20), 'bulk', 100 + g % 900, 150.5 + g % 900, g % 40, 5, 'p' || g || '.jpg', "
               "'bench item', now() - make_interval(secs => g), now() - make_interval(secs => g) "
               "FROM generate_series(1, $2::int) g",
               {owner.businessId, kItems});
    pool->exec("VACUUM ANALYZE stock_items");

    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    testing::ServerProcess server(options);
    const std::string url = server.baseUrl() + "/api/stock/items";
    const auto headers = owner.headers();
    std::atomic<std::size_t> bytes{0};
    std::vector<double> firstByteMs; // of the timed calls, made one at a time
    bool timing = true;
    // Each client thread keeps one connection and counts the answer's bytes
    // without keeping them, so the client costs little next to the server.
    auto get = [&] {
        thread_local Client client(url, headers);
        bytes = client.get();
        if (timing) {
            firstByteMs.push_back(client.firstByteMs());
        }
    };

    // The ceiling: the list's own statement, every row fetched by libpq.
    auto query = stock::repository::itemListQuery(owner.businessId, {});
    query.sql += " ORDER BY stock_items.updated_at DESC, stock_items.created_at DESC, stock_items.id DESC";
    // The list's order comes from the partial index of active items: no sort.
    explain(*pool, "the stock list's statement", query.sql, query.params, {"stock_items"});
    const double rawMs = medianMs(kTimedRuns, [&] { pool->exec(query.sql, query.params); });
    const ProcessCounters before = counters(server.pid());
    const double listMs = medianMs(kTimedRuns, get);
    const ProcessCounters after = counters(server.pid());
    const double userPerList = (after.userMs - before.userMs) / (kTimedRuns + 1);
    const double systemPerList = (after.systemMs - before.systemMs) / (kTimedRuns + 1);
    const double faultsPerList = (after.minorFaults - before.minorFaults) / (kTimedRuns + 1);
    const double firstMs = percentile(firstByteMs, 0.5);
    timing = false;
    fmt::print("list of {} items, answer {:.1f} MB\n", kItems, static_cast<double>(bytes.load()) / 1e6);
    fmt::print("  raw rows (libpq, ceiling)  median {:8.1f} ms\n", rawMs);
    fmt::print("  GET /api/stock/items       median {:8.1f} ms   ratio {:.2f}x the ceiling (target at most 2x)\n",
               listMs, listMs / rawMs);
    fmt::print("    to the first byte median {:.1f} ms; per list the server used {:.1f} ms user and {:.1f} ms system "
               "CPU, {:.0f} page faults\n",
               firstMs, userPerList, systemPerList, faultsPerList);

    const double residentBefore = residentMb(server.pid());
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    double peak = residentBefore;
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, residentMb(server.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < kLoadClients; ++c) {
        clients.emplace_back([&] {
            while (next.fetch_add(1) < requests) {
                try {
                    get();
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    done = true;
    sampler.join();
    fmt::print("  resident memory: {:.0f} MB before, {:.0f} MB peak, {:.0f} MB after {} requests from {} clients "
               "({} failed; target under 200 MB)\n",
               residentBefore, peak, residentMb(server.pid()), requests, kLoadClients, failed.load());
    return 0;
}
