// The long lists against PostgreSQL copying the same rows as text: for each
// list, the real server program answering GET against `COPY (<the list's own
// statement>) TO STDOUT` read whole by libpq, one at a time and 8 at once,
// round by round with the sides taking turns to go first (LISTS_BENCH_ROUNDS,
// 5): each side's median, each round's ratio and their median (the ratio
// columns), with the server's peak resident memory meanwhile (which now
// covers the COPY rounds too: PostgreSQL is another process). Then 8 ledger lists of
// 200,000 rows at once and the server's peak resident memory. Run it with
// bench/lists_bench.sh (VELTMARK_SERVER_BIN names another server to measure).
//
// Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/curl_client.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/database/conditions.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/customers/api/repository.hpp"
#include "lib/documents/api/repository.hpp"
#include "lib/employee/api/repository.hpp"
#include "lib/finance/api/repository.hpp"
#include "lib/pos/api/sql.hpp"
#include "lib/purchasing/api/sql.hpp"
#include "lib/stock/api/repository.hpp"
#include "lib/stock/api/sql.hpp"
#include "lib/suppliers/api/sql.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Times the server's GET answer for each list against a plain PostgreSQL COPY of the same
// statement, then watches the server's memory under eight ledger reads at once. main seeds a test
// database, starts the server on it and describes each list as a ListCase. For each one it passes
// two factories, one making Copier calls and one making HTTP calls, to sideBySide, which makes its
// clients once and times whole rounds of them with roundMs. The closing memory part uses roundsMs,
// which has one side only. Each client belongs to one thread at a time, so connections need no
// locking.
constexpr int kRows = 20000;
constexpr int kLedgerRows = 200000;
constexpr int kClients = 8;

/// PostgreSQL copying the rows of a statement as text, read whole by libpq.
class Copier {
public:
    // Opens the connection once, so that the rounds measure copying and not connecting.
    explicit Copier(const std::string& url) : m_pg(PQconnectdb(url.c_str())) {
        if (PQstatus(m_pg) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(m_pg));
        }
        // Timestamps with a time zone are written in the session's zone, so fixing it keeps the
        // copied text independent of the machine's settings.
        PQclear(PQexec(m_pg, "SET TimeZone = 'UTC'"));
    }
    // The object owns its connection, and a copy would make two destructors finish the same one.
    Copier(const Copier&) = delete;
    ~Copier() { PQfinish(m_pg); }
    // Runs the statement to its end and returns the bytes of row data received. COPY takes no
    // bound parameters, so the values must already be written into sql.
    std::size_t copy(const std::string& sql) {
        PGresult* res = PQexec(m_pg, ("COPY (" + sql + ") TO STDOUT").c_str());
        if (PQresultStatus(res) != PGRES_COPY_OUT) {
            // The message belongs to the result, so it is copied before PQclear frees it.
            std::string message = PQresultErrorMessage(res);
            PQclear(res);
            throw std::runtime_error(message);
        }
        PQclear(res);
        std::size_t bytes = 0;
        char* line = nullptr;
        int n = 0;
        // The 0 makes the call wait for a row. It returns the row's length and allocates a buffer,
        // freed below with PQfreemem, and a negative number once there are no more rows.
        while ((n = PQgetCopyData(m_pg, &line, 0)) > 0) {
            bytes += static_cast<std::size_t>(n);
            PQfreemem(line);
        }
        // libpq wants the results read until null before the connection takes another command, and
        // this connection is used again in the next round.
        while ((res = PQgetResult(m_pg)) != nullptr) {
            PQclear(res);
        }
        return bytes;
    }

private:
    PGconn* m_pg;
};

/// The median wall time of `rounds` rounds, each `clients` calls at once (one
/// thread per client, kept between rounds), after one round to warm up.
double roundsMs(int clients, int rounds, const std::function<std::function<void()>()>& makeClient) {
    std::vector<std::function<void()>> calls;
    for (int c = 0; c < clients; ++c) {
        // Clients are made before the clock starts, so setting them up is not part of a round's
        // time.
        calls.push_back(makeClient());
    }
    std::vector<double> times;
    // Runs rounds + 1 times, since round 0 is the warm-up: rounds = 2 makes three rounds, of which
    // two are timed.
    for (int r = 0; r <= rounds; ++r) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (auto& call : calls) {
            // The thread gets a copy of the function, but a client held by shared pointer inside
            // it is the same one each round, so its connection can be reused. An exception leaving
            // the call would end the whole program.
            threads.emplace_back(call);
        }
        for (auto& t : threads) {
            t.join();
        }
        if (r > 0) {
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    return median(times);
}

/// One round: the calls at once (one thread each); its wall time in ms.
double roundMs(const std::vector<std::function<void()>>& calls) {
    // The clock covers starting the threads and waiting for the slowest of them, so a round with
    // eight clients is the time until all eight have finished, not an average per client.
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (const auto& call : calls) {
        threads.emplace_back(call);
    }
    for (auto& t : threads) {
        t.join();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// COPY against GET at `clients` at once, round by round, the sides taking
/// turns to go first (COPY in odd rounds, GET in even ones) after a round of
/// each to warm up: each side's median, each round's ratio GET/COPY and the
/// median of those.
struct SideBySide {
    double copyMs = 0;
    double getMs = 0;
    // One GET/COPY quotient per timed round, in the order the rounds ran.
    std::vector<double> ratios;
    // Not the quotient of the two medians. With COPY at 10, 20, 40 ms and GET at 15, 30, 20 ms the
    // medians are both 20, but the rounds' ratios are 1.5, 1.5 and 0.5, so this is 1.5. Comparing
    // within a round keeps a slow spell of the machine from weighing on one side alone.
    double ratio = 0;
};
SideBySide sideBySide(int clients, int rounds, const std::function<std::function<void()>()>& makeCopier,
                      const std::function<std::function<void()>()>& makeGetter) {
    std::vector<std::function<void()>> copiers;
    std::vector<std::function<void()>> getters;
    // Both sides get all their clients up front, so each keeps its connections while the other is
    // running.
    for (int c = 0; c < clients; ++c) {
        copiers.push_back(makeCopier());
        getters.push_back(makeGetter());
    }
    // The times of these two warm-up rounds are dropped.
    roundMs(copiers);
    roundMs(getters);
    std::vector<double> copies;
    std::vector<double> gets;
    SideBySide out;
    for (int r = 1; r <= rounds; ++r) {
        double copy = 0;
        double get = 0;
        // With five rounds COPY leads in rounds 1, 3 and 5 and GET in 2 and 4, so neither side
        // always finds the cache as the other left it.
        if (r % 2 == 1) {
            copy = roundMs(copiers);
            get = roundMs(getters);
        } else {
            get = roundMs(getters);
            copy = roundMs(copiers);
        }
        copies.push_back(copy);
        gets.push_back(get);
        out.ratios.push_back(get / copy);
    }
    out.copyMs = median(copies);
    out.getMs = median(gets);
    out.ratio = median(out.ratios);
    return out;
}

/// "1.21 1.18 ...": the ratios, in their rounds' order.
std::string ratioText(const std::vector<double>& ratios) {
    std::string text;
    for (double r : ratios) {
        text += fmt::format("{}{:.2f}", text.empty() ? "" : " ", r);
    }
    return text;
}

// The path and the statement must stand for the same rows in the same order, or the ratio compares
// different work. The name is also what LISTS_BENCH_ONLY is matched against, so it must not
// contain a comma.
struct ListCase {
    std::string name;
    std::string path;
    std::string sql; // the list's statement, parameters written in
};

// Parent rows go in before the rows that refer to them, because the child inserts take their ids
// by selecting from the parent tables. Rows are mostly dated back from now(), so g = 1 is the
// newest.
void seed(db::Pool& pool, const std::string& b, const std::string& userId, const std::string& itemId) {
    pool.exec("INSERT INTO customers (business_id, customer_code, name, phone, email, company, source, address, notes, "
              "credit_limit, created_at, updated_at) "
              "SELECT $1, 'CUS-' || lpad(g::text, 5, '0'), 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
              "'customer' || g || '@mail.test', 'Company ' || (g % 700), 'Walk-in', 'Plot ' || g || ' Kampala Road', "
              "'regular', 100 + g % 900, now() - g * interval '1 minute', now() - g * interval '1 minute' "
              "FROM generate_series(1, $2::int) g",
              {b, kRows});
    // Must come before the payments below, which are made one for each purchase order found.
    seedDocumentsAndOrders(pool, b, kRows);
    pool.exec("INSERT INTO purchase_order_payments (business_id, purchase_order_id, payment_date, method, amount, "
              "position) SELECT o.business_id, o.id, current_date, 'Cash', 20, 0 FROM purchase_orders o "
              "WHERE o.business_id = $1",
              {b});
    pool.exec("INSERT INTO suppliers (business_id, supplier_code, name, phone, contact_person, category, "
              "payment_terms, address, created_at, updated_at) "
              "SELECT $1, 'SUP-' || lpad(g::text, 5, '0'), 'Supplier ' || g, '07' || lpad(g::text, 8, '0'), "
              "'Contact ' || g, 'Parts', 'Net 30', 'Plot ' || g, now() - g * interval '1 minute', "
              "now() - g * interval '1 minute' FROM generate_series(1, $2::int) g",
              {b, kRows});
    pool.exec("INSERT INTO employees (business_id, employee_code, full_name, phone, email, role, department, salary, "
              "created_at, updated_at) "
              "SELECT $1, 'EMP-' || lpad(g::text, 5, '0'), 'Employee ' || g, '07' || lpad(g::text, 8, '0'), "
              "'employee' || g || '@mail.test', 'Clerk', 'Sales', 1000 + g, now() - g * interval '1 minute', "
              "now() - g * interval '1 minute' FROM generate_series(1, $2::int) g",
              {b, kRows});
    // Ties the first employee to the owner's account; lpad turns g = 1 into the code EMP-00001
    // used here.
    pool.exec("UPDATE employees SET user_id = $2 WHERE business_id = $1 AND employee_code = 'EMP-00001'",
              {b, userId});
    // The amounts agree with the rows that follow: each sale gets one item of 3 at 50, which is
    // 150, and one payment of 150.
    pool.exec("INSERT INTO sales (business_id, receipt_number, customer_name, subtotal, total_amount, amount_paid, "
              "created_at, updated_at) "
              "SELECT $1, 'RCP-' || g, 'Customer ' || g, 150, 150, 150, now() - g * interval '1 minute', "
              "now() - g * interval '1 minute' FROM generate_series(1, 1000) g",
              {b});
    pool.exec("INSERT INTO sale_items (business_id, sale_id, item_name, quantity, unit_price, line_total) "
              "SELECT s.business_id, s.id, 'Thing', 3, 50, 150 FROM sales s WHERE s.business_id = $1",
              {b});
    pool.exec("INSERT INTO sale_payments (business_id, sale_id, method, amount) "
              "SELECT s.business_id, s.id, 'Cash', 150 FROM sales s WHERE s.business_id = $1",
              {b});
    seedLedger(pool, b, kLedgerRows);
    // Quantities run from 0 to 39 against a threshold of 5, so six in every forty items are at or
    // below it. The selling price is 50.5 above the cost throughout.
    pool.exec("INSERT INTO stock_items (business_id, item_code, name, brand, category, tracking_type, cost_price, "
              "selling_price, quantity, low_stock_threshold, image_name, notes, created_at, updated_at) "
              "SELECT $1, 'ITM-' || lpad(g::text, 5, '0'), 'Product ' || g, 'Brand ' || (g % 50), "
              "'Category ' || (g % 20), 'bulk', 100 + g % 900, 150.5 + g % 900, g % 40, 5, 'p' || g || '.jpg', "
              "'bench item', now() - make_interval(secs => g), now() - make_interval(secs => g) "
              "FROM generate_series(1, $2::int) g",
              {b, kRows});
    // All the movements go to the one item passed in, because the movements list is read per item.
    pool.exec("INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, quantity_delta, "
              "cost_price, selling_price, serials, notes, created_at) "
              "SELECT $1, $2, $3, 'restock', 1 + g % 7, 12.5, 20, ARRAY['SN-' || g], 'restock ' || g, "
              "now() - g * interval '1 second' FROM generate_series(1, $4::int) g",
              {b, itemId, userId, kRows});
    // Table names cannot be bound as parameters, so each is joined into the text. VACUUM has to
    // run outside a transaction, and doing it here keeps the first lists from paying for freshly
    // written rows and missing statistics.
    for (const char* table : {"customers", "documents", "document_items", "purchase_orders", "purchase_order_items",
                              "purchase_order_payments", "suppliers", "employees", "sales", "sale_items",
                              "sale_payments", "finance_transactions", "stock_items", "stock_movements"}) {
        pool.exec(std::string("VACUUM ANALYZE ") + table);
    }
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/lists_bench.sh\n");
        return 2;
    }
    const int rounds = envInt("LISTS_BENCH_ROUNDS", 5);
    // Done while the program still has a single thread, before any curl client exists.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    auto owner = authtest::createOwner(*pool, "lists-bench@example.com", "Lists Bench");
    const std::string& b = owner.businessId;
    // This item is added and looked up before seed adds 20,000 more for the same business; after
    // that the same SELECT would return them all.
    pool->exec("INSERT INTO stock_items (business_id, item_code, name) VALUES ($1, 'MOVING', 'Moving item')", {b});
    const std::string itemId =
        pool->exec("SELECT id::text FROM stock_items WHERE business_id = $1", {b})[0].get<std::string>(0);
    fmt::print("seeding...\n");
    seed(*pool, b, owner.user.id, itemId);

    using db::filterParam;
    using db::searchParam;
    // Each statement in its list's order.
    auto query = [](auto q, std::string_view order) { return inlined(q.sql + std::string(order), q.params); };
    const std::string latest = "updated_at DESC, {0}.created_at DESC, {0}.id DESC";
    // latestOf("o") gives " ORDER BY o.updated_at DESC, o.created_at DESC, o.id DESC": the table
    // is put before the first column here, and {0} fills in the other two. fmt::runtime is needed
    // because the pattern is not a compile-time constant.
    auto latestOf = [&](std::string_view table) {
        return " ORDER BY " + std::string(table) + "." + fmt::format(fmt::runtime(latest), table);
    };
    // Statements from a repository function bring their own parameters, while the others list them
    // here in the order of their placeholders. COPY cannot bind any, so inlined is applied to
    // every one.
    const std::vector<ListCase> cases = {
        {"customers", "/api/customers", query(customers::repository::customerListQuery(b, {}), latestOf("customers"))},
        {"documents", "/api/documents",
         query(documents::repository::documentListQuery(b, {}), " ORDER BY d.created_at DESC, d.id DESC")},
        {"purchase orders", "/api/purchasing",
         inlined(std::string(purchasing::sql::kListPurchases) + latestOf("o"),
                 {b, searchParam(""), filterParam("", "All Status"), filterParam("", "All Suppliers")})},
        {"suppliers", "/api/suppliers",
         inlined(std::string(suppliers::sql::kListSuppliers) + latestOf("suppliers"),
                 {b, searchParam(""), filterParam("", "All Status"), filterParam("", "All Categories")})},
        {"employees", "/api/employee", query(employee::repository::listQuery(b, {}), latestOf("e"))},
        {"sales (250)", "/api/pos/sales",
         inlined(std::string(pos::sql::kListSales) + " ORDER BY r.created_at DESC, r.sale_uuid DESC", {b})},
        {"ledger", "/api/finance/transactions",
         query(finance::repository::listQuery(b, {}),
               " ORDER BY finance_transactions.transaction_date DESC, finance_transactions.created_at DESC, "
               "finance_transactions.id DESC")},
        {"stock movements", "/api/stock/items/" + itemId + "/movements",
         inlined(std::string(stock::sql::kListMovements) +
                     " ORDER BY stock_movements.created_at DESC, stock_movements.id DESC",
                 {b, itemId})},
        {"stock list", "/api/stock/items", query(stock::repository::itemListQuery(b, {}), latestOf("stock_items"))},
    };

    // The server reads the same database as the copiers, so both sides answer from the same rows.
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    testing::ServerProcess server(options);
    const auto headers = owner.headers();
    // The variable may be unset, and a null pointer must not reach the formatter, so an empty name
    // is printed instead.
    fmt::print("server {}\n", std::getenv("VELTMARK_SERVER_BIN") ? std::getenv("VELTMARK_SERVER_BIN") : "");
    fmt::print("{:<16} {:>9} {:>9} | {:>9} {:>9} {:>6} | {:>9} {:>9} {:>6} | {:>9}\n", "list", "answer MB", "COPY MB",
               "COPY 1", "GET 1", "ratio", "COPY 8", "GET 8", "ratio", "peak RSS");
    // LISTS_BENCH_ONLY="suppliers,ledger" measures only the lists named.
    const char* only = std::getenv("LISTS_BENCH_ONLY");
    // Commas around both the setting and the name make it match whole names: "suppliers,ledger"
    // becomes ",suppliers,ledger," and contains ",ledger," but not ",led,". A space after a comma
    // would stop the next name from matching. With the variable unset every list is measured.
    auto measured = [&](const std::string& name) {
        return only == nullptr || ("," + std::string(only) + ",").find("," + name + ",") != std::string::npos;
    };
    for (const ListCase& c : cases) {
        if (!measured(c.name)) {
            continue;
        }
        const std::string url = server.baseUrl() + c.path;
        // Atomic because up to eight threads store into them at once. The last store stands, so
        // each holds the size of one answer or copy, not a sum.
        std::atomic<std::size_t> answerBytes{0};
        std::atomic<std::size_t> copyBytes{0};
        // A list answered other than 200 is counted (its round then measures
        // less than the list), never thrown out of its thread.
        std::atomic<int> notOk{0};
        // std::function needs something it can copy and a Copier cannot be copied, so the function
        // shares it through a pointer. Each call of this factory opens a connection of its own.
        auto copier = [&] {
            auto conn = std::make_shared<Copier>(database.url());
            return std::function<void()>([conn, &c, &copyBytes] { copyBytes = conn->copy(c.sql); });
        };
        auto getter = [&] {
            auto client = std::make_shared<Client>(url, headers);
            return std::function<void()>([client, &answerBytes, &notOk] {
                // Caught here because an exception that leaves a thread's function ends the
                // program.
                try {
                    answerBytes = client->get();
                } catch (const std::exception&) {
                    ++notOk;
                }
            });
        };
        // Watches from before the first warm-up until stop, so the peak covers both the single and
        // the eight-client rounds of this list.
        PeakResident peak(server.pid());
        const SideBySide one = sideBySide(1, rounds, copier, getter);
        const SideBySide eight = sideBySide(kClients, rounds, copier, getter);
        const double peakMb = peak.stop();
        // Sizes are in millions of bytes. A ratio of 1.25x means GET took a quarter longer than
        // COPY.
        fmt::print("{:<16} {:>9.1f} {:>9.1f} | {:>7.1f}ms {:>7.1f}ms {:>5.2f}x | {:>7.1f}ms {:>7.1f}ms {:>5.2f}x | "
                   "{:>6.0f} MB\n",
                   c.name, static_cast<double>(answerBytes.load()) / 1e6, static_cast<double>(copyBytes.load()) / 1e6,
                   one.copyMs, one.getMs, one.ratio, eight.copyMs, eight.getMs, eight.ratio, peakMb);
        fmt::print("{:<16} rounds' ratios GET/COPY, 1 at once: {}; {} at once: {}{}\n", "", ratioText(one.ratios),
                   kClients, ratioText(eight.ratios),
                   notOk > 0 ? fmt::format("; {} lists NOT answered 200 (those rounds are void)", notOk.load()) : "");
        // Shows the finished line while the next list runs, even when the output goes to a pipe or
        // a file and is buffered.
        std::fflush(stdout);
    }

    // Eight ledger lists at once, the server's memory meanwhile, in
    // LISTS_BENCH_PEAK_RUNS runs (1) of three rounds each.
    if (!measured("ledger") && !measured("8 ledgers")) {
        // No case is called "8 ledgers", so naming just that in LISTS_BENCH_ONLY skips every list
        // above and runs only the part below.
        return 0;
    }
    const std::string ledgerUrl = server.baseUrl() + "/api/finance/transactions";
    for (int run = 0, runs = envInt("LISTS_BENCH_PEAK_RUNS", 1); run < runs; ++run) {
        // The server is the process that answered the lists above, so this figure includes
        // whatever memory it kept from them, and in later runs from the earlier runs too.
        const double before = residentMb(server.pid());
        PeakResident peak(server.pid());
        std::atomic<int> ledgersNotOk{0};
        // The 2 leaves out the warm-up: three rounds run and the median is of the last two, while
        // the peak covers all three. Each round has 8 answers of 200,000 rows, 1.6 million in all,
        // under way together.
        const double ms = roundsMs(kClients, 2, [&] {
            auto client = std::make_shared<Client>(ledgerUrl, headers);
            return std::function<void()>([client, &ledgersNotOk] {
                try {
                    client->get();
                } catch (const std::exception&) {
                    ++ledgersNotOk;
                }
            });
        });
        const double peakMb = peak.stop();
        // The clients were destroyed when roundsMs returned, so the "after" figure, read here, is
        // the server's memory once they are gone.
        fmt::print("8 ledger lists of {} rows at once: median {:.0f} ms a round; resident {:.0f} MB before, {:.0f} MB "
                   "peak, {:.0f} MB after (target under 400 MB peak); not answered 200: {}\n",
                   kLedgerRows, ms, before, peakMb, residentMb(server.pid()), ledgersNotOk.load());
        std::fflush(stdout);
    }
    return 0;
}
