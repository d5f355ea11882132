// What keeping a list's moment costs: a short list's statement alone, against
// the same statement run as a list runs it now (a snapshot taken from the
// keeper of moments, then imported by the statement's read-only
// transaction), at 1 and at 8 clients. Then the age of the database's oldest
// snapshot (`backend_xmin` in pg_stat_activity) while a list holds its moment
// past the keeping limit, against that limit.
// Usage: bench/moments_bench.sh   (MOMENTS_BENCH_LISTS)

#include "lib/core/database/database.hpp"
#include "lib/core/database/moments.hpp"
#include "lib/core/testing/testing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace veltmark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kList = "SELECT g, 'row ' || g FROM generate_series(1, 20) g WHERE g > $1 ORDER BY g";

/// Each client's lists; gives every list's time in ms.
std::vector<double> lists(db::Pool& pool, int clients, int each, bool moment) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < each; ++i) {
                const Clock::time_point start = Clock::now();
                int rows = 0;
                auto onRow = [&](const db::Row&) { return ++rows < 1000 ? db::Pool::Go::On : db::Pool::Go::Stop; };
                std::unique_ptr<db::MomentPlace> none;
                if (moment) {
                    auto kept = pool.moment();
                    pool.readList(kept.get(), none, kList, {0}, onRow);
                } else {
                    pool.readList(nullptr, none, kList, {0}, onRow);
                }
                times[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::vector<double> all;
    for (const auto& t : times) {
        all.insert(all.end(), t.begin(), t.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set\n");
        return 1;
    }
    const int each = std::getenv("MOMENTS_BENCH_LISTS") ? std::atoi(std::getenv("MOMENTS_BENCH_LISTS")) : 2000;
    testing::TestDatabase database(false);
    db::PoolOptions options;
    options.connectionString = database.url();
    // Each client's moment may hold a connection of the pool while its read
    // takes another, and each claims a place before it knows it shares.
    options.maxConns = 18;
    auto pool = db::Pool::open(options, std::chrono::seconds(10));
    pool->moments().setPlaces(16);
    lists(*pool, 1, 200, true); // warm both paths
    lists(*pool, 1, 200, false);
    for (int clients : {1, 8}) {
        const auto plain = lists(*pool, clients, each, false);
        const auto kept = lists(*pool, clients, each, true);
        fmt::print("{} client(s), {} lists each: statement alone mean {:.3f} ms p50 {:.3f} p99 {:.3f}; "
                   "with its moment mean {:.3f} ms p50 {:.3f} p99 {:.3f}; cost per list {:.3f} ms\n",
                   clients, each, mean(plain), plain[plain.size() / 2], plain[plain.size() * 99 / 100], mean(kept),
                   kept[kept.size() / 2], kept[kept.size() * 99 / 100], mean(kept) - mean(plain));
    }

    // One list holds its moment past a keeping limit of 4 s; another starts
    // every 100 ms. The oldest snapshot's age never passes the limit.
    constexpr auto kLimit = std::chrono::seconds(4);
    pool->keepMomentsFor(kLimit);
    auto held = pool->moment();
    auto probe = db::Pool::open(options, std::chrono::seconds(10));
    double oldest = 0;
    const Clock::time_point end = Clock::now() + 3 * kLimit;
    while (Clock::now() < end) {
        auto brief = pool->moment();
        const db::Result r = probe->exec(
            "SELECT COALESCE(max(extract(epoch FROM now() - xact_start)), 0)::float8 FROM pg_stat_activity "
            "WHERE backend_xmin IS NOT NULL AND pid <> pg_backend_pid() AND datname = current_database()");
        oldest = std::max(oldest, r[0].get<double>(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fmt::print("keeping limit {} s: oldest transaction holding a snapshot reached {:.2f} s over {} s; the list "
               "that held its moment throughout: {}\n",
               kLimit.count(), oldest, 3 * kLimit.count(), held->kept() ? "still kept" : "lost it at the limit");
    return 0;
}
