// Start-up benchmark: the schema pass on a database with a long ledger.
// Builds a database of STARTUP_BENCH_ROWS ledger rows (default 4,000,000,
// over 20 businesses, a fifth of them stock rows, with 20,000 stock items of
// which one in twenty is archived and 100,000 restocks), filled by SQL before
// the ledger's indexes exist, then
//   1. the first start's schema pass, which builds those indexes;
//   2. the second start's schema pass (the call the server makes at every
//      start), STARTUP_BENCH_REPEATS times: each time and the median;
//   3. the slowest statements of that pass, each run alone;
//   4. the real server program started on that database, from its start to
//      its port file naming a port that answers.
// Figures are printed, never asserted. Run it with bench/startup_bench.sh.

#include "bench/bench_support.hpp"
#include "lib/core/database/migrate.hpp"
#include "lib/core/testing/testing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Statements 1 to 89: every table up to the ledger, none of the ledger's
// later indexes.
constexpr std::size_t kUpToLedger = 89;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void fill(db::Pool& pool, int rows, int businesses) {
    const auto start = Clock::now();
    pool.exec(R"sql(
        INSERT INTO businesses (id, name)
        SELECT ('00000000-0000-0000-0000-' || lpad(to_hex(b), 12, '0'))::uuid, 'Shop ' || b
        FROM generate_series(1, $1::int) AS b)sql",
              {businesses});
    pool.exec("INSERT INTO business_settings (business_id) SELECT id FROM businesses");
    pool.exec(R"sql(
        INSERT INTO stock_items (id, business_id, name, status)
        SELECT ('10000000-0000-0000-0000-' || lpad(to_hex(i), 12, '0'))::uuid,
               ('00000000-0000-0000-0000-' || lpad(to_hex(i % $1::int + 1), 12, '0'))::uuid,
               'Item ' || i, CASE WHEN i % 20 = 0 THEN 'archived' ELSE 'active' END
        FROM generate_series(1, 20000) AS i)sql",
              {businesses});
    pool.exec(R"sql(
        INSERT INTO stock_movements (id, business_id, item_id, movement_type, quantity_delta, cost_price)
        SELECT ('20000000-0000-0000-0000-' || lpad(to_hex(m), 12, '0'))::uuid,
               ('00000000-0000-0000-0000-' || lpad(to_hex((m % 20000 + 1) % $1::int + 1), 12, '0'))::uuid,
               ('10000000-0000-0000-0000-' || lpad(to_hex(m % 20000 + 1), 12, '0'))::uuid, 'restock', 3, 1000
        FROM generate_series(1, 100000) AS m)sql",
              {businesses});
    // In slices, so a long fill shows that it moves.
    constexpr int kSlice = 500000;
    for (int from = 0; from < rows; from += kSlice) {
        const int to = std::min(rows, from + kSlice) - 1;
        pool.exec(R"sql(
            INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account,
                                              description, amount, status, source, source_record_id,
                                              source_payment_id)
            SELECT ('00000000-0000-0000-0000-' || lpad(to_hex(n % $3::int + 1), 12, '0'))::uuid,
                   'FIN-' || lpad((n / $3::int + 1)::text, 7, '0'),
                   CASE WHEN n % 5 = 3 THEN 'Expense' ELSE 'Income' END,
                   'Sales Revenue', 'Cash', 'POS sale ' || n, 1000 + n % 997, 'Cleared',
                   CASE WHEN n % 5 = 3 THEN 'stock' WHEN n % 5 = 4 THEN 'manual' ELSE 'pos' END,
                   CASE WHEN n % 5 = 3 THEN '20000000-0000-0000-0000-' || lpad(to_hex(n % 100000 + 1), 12, '0')
                        ELSE gen_random_uuid()::text END,
                   gen_random_uuid()::text
            FROM generate_series($1::int, $2::int) AS n)sql",
                  {from, to, businesses});
        std::fprintf(stderr, "  %d ledger rows\n", to + 1);
    }
    std::printf("fill: %d ledger rows of %d businesses in %.1f s\n", rows, businesses, secondsSince(start));
}

} // namespace

int main() {
    const int rows = envInt("STARTUP_BENCH_ROWS", 4000000);
    const int businesses = envInt("STARTUP_BENCH_BUSINESSES", 20);
    const int repeats = std::max(1, envInt("STARTUP_BENCH_REPEATS", 3));
    const auto limit = std::chrono::hours(1);

    testing::TestDatabase database(false);
    auto pool = database.pool();
    const auto& all = db::migrationStatements();
    db::migrate(*pool, limit, std::vector<std::string_view>(all.begin(), all.begin() + kUpToLedger));
    fill(*pool, rows, businesses);

    auto start = Clock::now();
    db::migrate(*pool, limit);
    std::printf("first start, schema pass (builds the ledger's indexes): %.2f s\n", secondsSince(start));
    // What autovacuum has done by the next start after a load this size.
    pool->acquire().execScript("VACUUM ANALYZE");

    std::vector<double> passes;
    for (int i = 0; i < repeats; ++i) {
        start = Clock::now();
        db::migrate(*pool, std::chrono::seconds(120));
        passes.push_back(secondsSince(start));
        std::printf("second start, schema pass #%d: %.3f s\n", i + 1, passes.back());
    }
    std::printf("second start, schema pass: median %.3f s over %d runs\n", percentile(passes, 0.5), repeats);

    struct Timed {
        std::size_t position;
        double seconds;
    };
    std::vector<Timed> timed;
    {
        auto conn = pool->acquire();
        for (std::size_t i = 0; i < all.size(); ++i) {
            start = Clock::now();
            conn.execScript(all[i]);
            timed.push_back({i + 1, secondsSince(start)});
        }
    }
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.seconds > b.seconds; });
    std::printf("slowest statements, each alone:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, timed.size()); ++i) {
        std::printf("  %3zu  %8.3f s  %s\n", timed[i].position, timed[i].seconds,
                    db::summarizeStatement(all[timed[i].position - 1]).c_str());
    }

    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "development"}};
    options.readyTimeout = std::chrono::seconds(600);
    start = Clock::now();
    {
        testing::ServerProcess server(options);
        std::printf("server start on this database, to a port that answers: %.2f s\n", secondsSince(start));
    }
    return 0;
}
