// Finance benchmark against the real server program and PostgreSQL: two
// businesses of 200,000 ledger rows each (filled by SQL), then
//   1. GET /api/finance/transactions with no filter, with a search and with a
//      type, a fixed number of times each: p50 and p99 and the rows answered;
//   2. one backfill of a business with 50,000 sale payments and 20,000
//      restocks without ledger rows: seconds;
//   3. manual creates by 16 clients while 8 clients ring up sales, for a
//      fixed time: creates and sales per second, p50 and p99;
// and prints the plans of the three list statements (EXPLAIN ANALYZE) so it
// shows which index serves them. Figures are printed, never asserted. Run it
// with bench/finance_bench.sh.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/finance/api/repository.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Feeds generate_series, the sequence's next number and the printed heading, so all three follow a
// change made here.
constexpr int kLedgerRows = 200000;
constexpr int kSalePayments = 50000;
// Keep this a multiple of 1000: fillOlderRecords spreads it over 1000 items by integer division,
// so 20000 / 1000 gives 20 movements for each item, and a value below 1000 would give none.
constexpr int kRestocks = 20000;
// Threads are numbered through both groups: 0 to 15 create ledger rows by hand, 16 to 23 ring up
// sales.
constexpr int kManualClients = 16;
constexpr int kSaleClients = 8;

/// The server's resident memory and its peak, in MB, from /proc.
std::string serverMemory(int pid) {
    // If the process has gone, the file does not open, the loop never runs and both figures come
    // out as 0 MB.
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    std::string rss;
    std::string peak;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test; both prefixes are six characters long, hence substr(6).
        if (line.rfind("VmRSS:", 0) == 0) {
            rss = line.substr(6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            peak = line.substr(6);
        }
    }
    // stod skips the leading blanks and stops at the unit, so "  204800 kB" becomes 204800 / 1024
    // = 200 MB.
    auto mb = [](const std::string& kb) { return kb.empty() ? 0.0 : std::stod(kb) / 1024; };
    return fmt::format("server memory: resident {:.0f} MB, peak {:.0f} MB", mb(rss), mb(peak));
}

// The clock is a steady one, so a change of the system time during a run cannot bend a
// measurement.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// A business of 200,000 ledger rows of every type and source, numbered as
/// the ledger numbers them, over three years.
authtest::SignedInOwner fillLedger(db::Pool& pool, int number) {
    auto owner = authtest::createOwner(pool, fmt::format("finance-bench{}@example.com", number),
                                       fmt::format("Finance Bench {}", number));
    // Every column is derived from g, so each run has the same mix of rows. Row 7 is FIN-00007,
    // dated 2024-01-08, a Receivable in Utilities on Bank, amount 17, Pending. GREATEST keeps lpad
    // from cutting numbers longer than five digits, such as 123456. Expense and Payable (g % 4 of
    // 1 or 2) get negative amounts, and every fiftieth row is Deleted.
    pool.exec(R"sql(
INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, category,
    counterparty, account, reference, description, amount, status, source, created_at, updated_at)
SELECT $1, 'FIN-' || lpad(g::text, GREATEST(5, length(g::text)), '0'), DATE '2024-01-01' + (g % 1095),
       (ARRAY['Income', 'Expense', 'Payable', 'Receivable'])[1 + g % 4],
       (ARRAY['Sales Revenue', 'Rent', 'Utilities', 'Inventory Purchase', 'Wages'])[1 + g % 5],
       'Party ' || (g % 700), (ARRAY['Cash', 'Bank', 'Mobile Money'])[1 + g % 3], 'REF-' || g,
       'Ledger entry ' || g, CASE WHEN g % 4 IN (1, 2) THEN -(10 + g % 5000) ELSE 10 + g % 5000 END,
       CASE WHEN g % 50 = 0 THEN 'Deleted' WHEN g % 3 = 0 THEN 'Cleared' ELSE 'Pending' END,
       (ARRAY['manual', 'pos', 'purchasing', 'stock'])[1 + g % 4],
       now() - g * interval '1 second', now() - g * interval '1 second'
FROM generate_series(1, $2::int) g)sql",
              {owner.businessId, kLedgerRows});
    // The rows above were numbered without the sequence, so it is set one past the last of them,
    // at 200001.
    pool.exec("INSERT INTO finance_transaction_sequences (business_id, next_number) VALUES ($1, $2)",
              {owner.businessId, kLedgerRows + 1});
    return owner;
}

/// Sales with one payment each and costed restocks, none with a ledger row;
/// and stock for the sales of part 3.
void fillOlderRecords(db::Pool& pool, const std::string& businessId) {
    // One statement writes both tables: RETURNING hands each new sale's id and time to the second
    // insert, so every payment belongs to a sale and shares its time. Amounts run from 100 to 999,
    // below the sale's total of 1000; every other sale has an empty customer name.
    pool.exec(R"sql(
WITH s AS (
    INSERT INTO sales (business_id, receipt_number, customer_name, total_amount, created_at)
    SELECT $1, 'OLD-' || g, CASE WHEN g % 2 = 0 THEN 'Customer ' || g ELSE '' END, 1000,
           now() - g * interval '1 minute'
    FROM generate_series(1, $2::int) g
    RETURNING id, created_at)
INSERT INTO sale_payments (business_id, sale_id, method, amount, created_at)
SELECT $1, id, 'Cash', 100 + extract(epoch FROM created_at)::bigint % 900, created_at FROM s)sql",
              {businessId, kSalePayments});
    // A million of each item, so that sales of one unit at a time do not run out of stock. The
    // items must exist before the next statement, which joins to them.
    pool.exec("INSERT INTO stock_items (business_id, name, quantity, selling_price) "
              "SELECT $1, 'Item ' || g, 1000000, 50 FROM generate_series(1, 1000) g",
              {businessId});
    // Each of the 1000 items is paired with g from 1 to 20, which makes the 20,000 restocks.
    pool.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, cost_price, created_at) "
              "SELECT $1, i.id, 'restock', 1 + g % 7, 12.5, now() - g * interval '1 minute' "
              "FROM stock_items i, generate_series(1, $2::int / 1000) g WHERE i.business_id = $1",
              {businessId, kRestocks});
}

// ---- HTTP ---------------------------------------------------------------------------

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    // libcurl calls this once for each piece of a body, and the piece has no terminating zero, so
    // the length must be passed. Returning any other count than the one received would make
    // libcurl abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

/// One kept-alive connection of one signed-in caller.
class Client {
public:
    // curl_slist_append copies the text, so the temporary strings may go at once. The handle only
    // points at the finished list, which therefore lives as long as the Client.
    Client(const authtest::SignedInOwner& owner) : m_curl(curl_easy_init()) {
        for (const auto& [name, value] : owner.headers()) {
            m_headers = curl_slist_append(m_headers, (name + ": " + value).c_str());
        }
        m_headers = curl_slist_append(m_headers, "Content-Type: application/json");
        // A header name with no value takes the header out: libcurl would otherwise send "Expect:
        // 100-continue" with larger posts and wait for the go-ahead, which would be counted in the
        // times.
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        // The handle keeps the address of m_body, so a Client has to stay where it was
        // constructed; the callers here hold it as a local.
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
        // Ten minutes for the whole request, long enough to leave room for the backfill, which is
        // a single call.
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 600000L);
    }
    ~Client() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    /// The status (0 when the request failed); the body in body().
    long send(const std::string& url, const std::string* post) {
        // collect only appends, so without this the body would still begin with the previous
        // answer.
        m_body.clear();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        if (post != nullptr) {
            // libcurl does not copy the post body. The string must stay alive until
            // curl_easy_perform returns, which it does here because the call blocks.
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, post->c_str());
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
        } else {
            // The handle remembers its last method, so a GET after a POST has to be asked for.
            curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
        }
        long status = 0;
        // CURLE_OK means an answer arrived, whatever its status: a 404 or 500 is returned as such,
        // and 0 is left for timeouts and broken connections.
        if (curl_easy_perform(m_curl) == CURLE_OK) {
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        }
        return status;
    }
    // The reference shows the latest answer only; the next send overwrites it.
    const std::string& body() const { return m_body; }

private:
    CURL* m_curl;
    curl_slist* m_headers = nullptr;
    std::string m_body;
};

// One client sends one request after another, so the times are those of a server with no other
// load from this benchmark. The search and type match the filters in explainLists, so that each
// plan can be read beside its times; "%20" is the space in "party 12".
void listBench(const std::string& base, const authtest::SignedInOwner& owner, int repeats) {
    const std::pair<const char*, const char*> queries[] = {
        {"no filter", ""}, {"search", "?search=party%2012"}, {"type", "?type=Expense"}};
    fmt::print("\nGET /api/finance/transactions, business of {} rows, {} requests each\n", kLedgerRows, repeats);
    fmt::print("{:<10} {:>8} {:>10} {:>9} {:>9}\n", "query", "rows", "MB", "p50 ms", "p99 ms");
    Client client(owner);
    for (const auto& [name, query] : queries) {
        std::vector<double> ms;
        std::size_t rows = 0;
        std::size_t bytes = 0;
        for (int i = 0; i < repeats; ++i) {
            auto start = Clock::now();
            long status = client.send(base + "/api/finance/transactions" + query, nullptr);
            // Taken before the braces are counted, so the time covers the request and the reading
            // of its body but not the work of the benchmark itself.
            ms.push_back(msSince(start));
            // One bad answer ends the run for this query; its line is still printed from what was
            // measured so far.
            if (status != 200) {
                fmt::print("  {}: status {}\n", name, status);
                break;
            }
            bytes = client.body().size();
            // Counts opening braces and takes off one for the object around the list: 3 rows give
            // 4 braces. This relies on each row being a flat object and on no text in it holding a
            // brace.
            rows = static_cast<std::size_t>(std::count(client.body().begin(), client.body().end(), '{')) - 1;
        }
        fmt::print("{:<10} {:>8} {:>10.1f} {:>9.1f} {:>9.1f}\n", name, rows, static_cast<double>(bytes) / 1e6,
                   percentile(ms, 0.5), percentile(ms, 0.99));
    }
}

// Runs the statements straight on the pool, not through the server, but builds them with the
// repository's own listQuery, so a change to that query shows up in the plans.
void explainLists(db::Pool& pool, const std::string& businessId) {
    const std::pair<const char*, finance::repository::ListFilter> filters[] = {
        {"no filter", {}}, {"search", {"party 12", "", ""}}, {"type", {"", "Expense", ""}}};
    for (const auto& [name, filter] : filters) {
        finance::repository::Query q = finance::repository::listQuery(businessId, filter);
        // In the list's order.
        q.sql += " ORDER BY finance_transactions.transaction_date DESC, finance_transactions.created_at DESC, "
                 "finance_transactions.id DESC";
        fmt::print("\nEXPLAIN ANALYZE, {}:\n", name);
        // ANALYZE really executes the query, so the timings and buffer counts are actual ones;
        // COSTS OFF drops the planner's estimates. Each result row is one line of the plan.
        for (const db::Row row : pool.exec("EXPLAIN (ANALYZE, BUFFERS, COSTS OFF) " + q.sql, q.params)) {
            fmt::print("  {}\n", row.get<std::string>(0));
        }
    }
}

// A single timed request. The status and the server's answer are printed next to the seconds, so
// that a quick failure is not taken for a quick backfill.
void backfillBench(const std::string& base, const authtest::SignedInOwner& owner) {
    Client client(owner);
    std::string empty = "{}";
    auto start = Clock::now();
    long status = client.send(base + "/api/finance/backfill", &empty);
    double seconds = msSince(start) / 1000;
    fmt::print("\nPOST /api/finance/backfill ({} sale payments, {} restocks): status {}, {:.2f} s, {}\n",
               kSalePayments, kRestocks, status, seconds, client.body());
}

// All 24 threads work on the same business, so creates and sales compete for its ledger. Each
// thread has its own Client, because a curl handle must not be used by two threads at once.
void createsAmidSales(const std::string& base, const authtest::SignedInOwner& owner, db::Pool& pool, int seconds) {
    std::vector<std::string> items;
    // The sales pick from this list by remainder, so it must not be empty; fillOlderRecords has
    // put 1000 items there.
    for (const db::Row row : pool.exec("SELECT id::text FROM stock_items WHERE business_id = $1 LIMIT 1000",
                                       {owner.businessId})) {
        items.push_back(row.get<std::string>(0));
    }
    // One deadline for all threads, looked at only before a request: one already under way at the
    // end is finished and counted.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // Both outer vectors get their full size before any thread starts, and each thread appends
    // only to its own inner one, so no lock is needed.
    std::vector<std::vector<double>> createMs(kManualClients);
    std::vector<std::vector<double>> saleMs(kSaleClients);
    std::atomic<long> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kManualClients + kSaleClients; ++c) {
        // c is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, c] {
            Client client(owner);
            // Sale clients use c - kManualClients as their index, so thread 16 writes to
            // saleMs[0].
            bool manual = c < kManualClients;
            for (long n = 0; Clock::now() < end; ++n) {
                // Thread and round together make each request_id unique within the run, such as
                // fin-3-12, and amounts go from 10 to 99. With 1000 items, thread 16 starts at
                // item 2096 % 1000 = 96 and thread 17 at 227, each moving on by one a round, which
                // spreads the sales over the stock.
                std::string body =
                    manual ? fmt::format(R"({{"request_id":"fin-{}-{}","device_id":"bench","type":"Expense",)"
                                         R"("category":"Rent","account":"Cash","description":"Bench","amount":{}}})",
                                         c, n, 10 + n % 90)
                           : fmt::format(R"({{"amount_paid":150,"items":[{{"stock_item_id":"{}","quantity":1,)"
                                         R"("unit_price":150}}],"payments":[{{"method":"Cash","amount":150}}]}})",
                                         items[static_cast<std::size_t>(c * 131 + n) % items.size()]);
                auto start = Clock::now();
                long status =
                    client.send(base + (manual ? "/api/finance/transactions" : "/api/pos/sales"), &body);
                // Both endpoints are expected to answer 201. Anything else is counted but not
                // timed, and the next round still gets a new request_id.
                if (status != 201) {
                    ++failures;
                    continue;
                }
                (manual ? createMs[c] : saleMs[c - kManualClients]).push_back(msSince(start));
            }
        });
    }
    // The vectors may be read only after every thread has ended.
    for (auto& t : threads) {
        t.join();
    }
    // Percentiles are taken over all clients' times together, since those of single clients cannot
    // be averaged into one.
    auto flatten = [](const std::vector<std::vector<double>>& parts) {
        std::vector<double> all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    std::vector<double> creates = flatten(createMs);
    std::vector<double> sales = flatten(saleMs);
    fmt::print("\nManual creates by {} clients while {} clients sell, {} s\n", kManualClients, kSaleClients, seconds);
    fmt::print("{:<8} {:>8} {:>9} {:>9} {:>9}\n", "kind", "count", "per s", "p50 ms", "p99 ms");
    fmt::print("{:<8} {:>8} {:>9.1f} {:>9.2f} {:>9.2f}\n", "creates", creates.size(),
               static_cast<double>(creates.size()) / seconds, percentile(creates, 0.5), percentile(creates, 0.99));
    fmt::print("{:<8} {:>8} {:>9.1f} {:>9.2f} {:>9.2f}\n", "sales", sales.size(),
               static_cast<double>(sales.size()) / seconds, percentile(sales, 0.5), percentile(sales, 0.99));
    // If the first two figures are equal, no two ledger rows of the business share a number in
    // spite of the concurrent writers.
    db::Result check = pool.exec("SELECT count(*), count(DISTINCT transaction_no), max(ledger_number(transaction_no)) "
                                 "FROM finance_transactions WHERE business_id = $1",
                                 {owner.businessId});
    fmt::print("failed {}; ledger rows {}, distinct numbers {}, highest number {}\n", failures.load(),
               check[0].get<std::int64_t>(0), check[0].get<std::int64_t>(1), check[0].get<std::int64_t>(2));
}

int run() {
    // Line buffering shows each line as soon as it is printed, even when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/finance_bench.sh\n");
        return 2;
    }
    // Done once while there is a single thread, before createsAmidSales makes handles on many.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Declared before the server, so on the way out the server is destroyed first and the database
    // after it.
    testing::TestDatabase database(false);
    std::string dir = testing::makeTempDir("finance-bench");
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    options.workDir = dir;
    testing::ServerProcess server(options);
    db::Pool& pool = *database.pool();

    auto start = Clock::now();
    auto first = fillLedger(pool, 1);
    // The owner is not kept: these rows only make the table hold a second ledger, which the first
    // business's lists have to leave out.
    fillLedger(pool, 2);
    auto older = authtest::createOwner(pool, "finance-bench-backfill@example.com", "Backfill Bench");
    fillOlderRecords(pool, older.businessId);
    // Refreshes the planner's statistics after the bulk inserts; with old ones the lists and their
    // plans could use other indexes.
    pool.exec("ANALYZE");
    fmt::print("filled in {:.1f} s\n", msSince(start) / 1000);

    // A baseline before the first request. The peak never falls, so the later readings include
    // everything that came before them.
    fmt::print("{}\n", serverMemory(server.pid()));
    listBench(server.baseUrl(), first, envInt("FINANCE_BENCH_LIST_REPEATS", 20));
    fmt::print("{}\n", serverMemory(server.pid()));
    explainLists(pool, first.businessId);
    // Comes before the sales, which go to the same business, so it works on just the records
    // filled in above.
    backfillBench(server.baseUrl(), older);
    createsAmidSales(server.baseUrl(), older, pool, envInt("FINANCE_BENCH_SECONDS", 15));
    fmt::print("{}\n", serverMemory(server.pid()));

    // With an error_code, remove_all does not throw, so a leftover directory cannot turn a
    // finished run into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

} // namespace

int main() {
    try {
        // Exit codes: 0 for a finished run, 1 for an exception, 2 when no database is configured.
        // Catching here also makes sure the stack is unwound, so the destructors of the server and
        // the database in run() are called.
        return run();
    } catch (const std::exception& e) {
        fmt::print(stderr, "finance_bench: {}\n", e.what());
        return 1;
    }
}
