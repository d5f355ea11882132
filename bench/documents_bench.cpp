// Customers and documents benchmark: two businesses, each with 20,000
// customers and 20,000 quotations and invoices (100,000 lines, 20,000
// payments), served by the real server program (its default settings) on
// loopback. Prints the plans of the lists and reads, then requests per second
// and the p50 and p99 latencies of GET /api/customers, GET /api/documents
// (no filter, a search, a type filter), GET /api/documents/:id and POST
// /api/documents with 10 lines, each at 16 concurrent clients (or
// DOCUMENTS_BENCH_CLIENTS) for a bounded time. Run it with
// bench/documents_bench.sh.
//
// Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/customers/api/repository.hpp"
#include "lib/documents/api/repository.hpp"
#include "lib/documents/api/sql.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Both the customers and the documents are generated from 1 to this number, and the counters start
// one past it. Customer codes and document numbers are padded to five digits, and lpad cuts longer
// text, so a value above 99,999 would make 100000 read 10000 and repeat an earlier number.
constexpr int kRecords = 20000;

struct BenchShop {
    authtest::SignedInOwner owner;
    // The documents whose status is not Deleted, so 19,500 of the 20,000: the single-document
    // requests and plans pick from these.
    std::vector<std::string> documentIds;
};

/// A business with 20,000 customers (every 50th archived) and 20,000
/// documents (every third a quotation, every 40th deleted), each with five
/// lines and one payment; its counters stand past what is filled.
BenchShop fillShop(db::Pool& pool, int number) {
    BenchShop shop{authtest::createOwner(pool, fmt::format("documents-bench{}@example.com", number),
                                         fmt::format("Bench Shop {}", number)),
                   {}};
    const std::string& business = shop.owner.businessId;
    // All three counters take the same $2, here 20001, because customers and documents are
    // numbered by the same g. The highest filled numbers are CUS-20000 and INV-20000, so a number
    // taken from a counter meets none of them.
    pool.exec("INSERT INTO business_settings (business_id, next_customer_number, next_invoice_number, "
              "next_quotation_number) VALUES ($1, $2, $2, $2)",
              {business, kRecords + 1});
    // PostgreSQL arrays count from 1, hence 1 + g % 4: g = 4 gives Walk-in and g = 3 gives Online
    // Store. Each row is one minute older than the one before, so the lists have distinct times to
    // sort by, spread over almost 14 days.
    pool.exec("INSERT INTO customers (business_id, customer_code, name, phone, email, company, source, status, "
              "created_at, updated_at) "
              "SELECT $1, 'CUS-' || lpad(g::text, 5, '0'), 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
              "'customer' || g || '@mail.test', 'Company ' || (g % 700), "
              "(ARRAY['Walk-in', 'Referral', 'Ads', 'Online Store'])[1 + g % 4], "
              "CASE WHEN g % 50 = 0 THEN 'Archived' ELSE 'Active' END, "
              "now() - g * interval '1 minute', now() - g * interval '1 minute' "
              "FROM generate_series(1, $2::int) g",
              {business, kRecords});
    // The amounts are fixed to agree with the lines and the payment inserted below: 157.5 in
    // total, 100 paid, 57.5 due. Change them together. Quotations and invoices share g, so each
    // kind's numbers have gaps; every 120th document is both a quotation and deleted.
    pool.exec("INSERT INTO documents (business_id, customer_name, customer_phone, document_type, document_number, "
              "issue_date, subtotal, total_amount, amount_paid, balance_due, payment_status, status, created_at, "
              "updated_at) "
              "SELECT $1, 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
              "CASE WHEN g % 3 = 0 THEN 'quotation' ELSE 'invoice' END, "
              "CASE WHEN g % 3 = 0 THEN 'QUO-' ELSE 'INV-' END || lpad(g::text, 5, '0'), "
              "CURRENT_DATE - (g % 365), 157.5, 157.5, 100, 57.5, 'Partial', "
              "CASE WHEN g % 40 = 0 THEN 'Deleted' ELSE 'Sent' END, "
              "now() - g * interval '1 minute', now() - g * interval '1 minute' "
              "FROM generate_series(1, $2::int) g",
              {business, kRecords});
    // Position k runs from 0 to 4 with quantity 1 + k, so the lines come to 10.5, 21, 31.5, 42 and
    // 52.5, which add up to the document's 157.5.
    pool.exec("INSERT INTO document_items (business_id, document_id, item_name, quantity, unit_price, line_total, "
              "position) "
              "SELECT $1, d.id, 'Item ' || k, 1 + k, 10.5, (1 + k) * 10.5, k "
              "FROM documents d CROSS JOIN generate_series(0, 4) k WHERE d.business_id = $1",
              {business});
    pool.exec("INSERT INTO document_payments (business_id, document_id, method, amount, position) "
              "SELECT $1, d.id, 'Cash', 100, 0 FROM documents d WHERE d.business_id = $1",
              {business});
    for (const db::Row row :
         pool.exec("SELECT id::text FROM documents WHERE business_id = $1 AND status <> 'Deleted'", {business})) {
        shop.documentIds.push_back(row.get<std::string>(0));
    }
    return shop;
}

// ---- plans --------------------------------------------------------------------

void explain(db::Pool& pool, std::string_view title, std::string_view sql, const db::Params& params) {
    fmt::print("\n-- {}\n", title);
    // ANALYZE really executes the statement, so pass only queries that change nothing. TIMING OFF
    // leaves out the clock readings of each plan node, while SUMMARY ON keeps the planning and
    // execution totals. Each line of the plan comes back as a row of one column.
    for (const db::Row row : pool.exec(fmt::format("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY ON) {}", sql),
                                       params)) {
        fmt::print("{}\n", row.get<std::string>(0));
    }
}

// Runs the repository's own queries straight on the pool, with no server between, so the plans
// show the database's part of each request alone. It needs the tables analyzed first and at least
// one document id.
void explainAll(db::Pool& pool, const BenchShop& shop) {
    const std::string& business = shop.owner.businessId;
    // Each list in its own order.
    const std::string customerOrder =
        " ORDER BY customers.updated_at DESC, customers.created_at DESC, customers.id DESC";
    auto customers = customers::repository::customerListQuery(business, {});
    customers.sql += customerOrder;
    explain(pool, "GET /api/customers", customers.sql, customers.params);
    // Ignoring case, this text begins 1,111 of the filled names: 12, 120 to 129, 1200 to 1299 and
    // 12000 to 12999.
    auto searched = customers::repository::customerListQuery(business, {"customer 12", "", ""});
    searched.sql += customerOrder;
    explain(pool, "GET /api/customers?search=customer 12", searched.sql, searched.params);
    // The phone search 0700001 fits the phones of g = 1000 to 1999, since g is padded to eight
    // digits after 07: 1000 becomes 0700001000.
    for (const auto& [title, filter] :
         {std::pair<std::string, documents::repository::ListFilter>{"GET /api/documents", {}},
          {"GET /api/documents?search=0700001", {"0700001", "", ""}},
          {"GET /api/documents?type=quotation", {"", "quotation", ""}}}) {
        auto query = documents::repository::documentListQuery(business, filter);
        query.sql += " ORDER BY d.created_at DESC, d.id DESC";
        explain(pool, title, query.sql, query.params);
    }
    // An id from the middle of the list, index 9,750 of 19,500, serves the three statements that
    // together read one document.
    const std::string& id = shop.documentIds[shop.documentIds.size() / 2];
    explain(pool, "GET /api/documents/:id (row)", documents::sql::kGetDocument, {id, business});
    explain(pool, "GET /api/documents/:id (lines)", documents::sql::kListDocumentItems, {id, business});
    explain(pool, "GET /api/documents/:id (payments)", documents::sql::kListDocumentPayments, {id, business});
}

// ---- HTTP clients ---------------------------------------------------------------

struct Request {
    std::string method;
    std::string path;
    // Sent only when the method is POST; measure() ignores it otherwise.
    std::string body;
};
/// The request of client `c` at its `n`th turn.
using MakeRequest = std::function<Request(int c, long n, std::mt19937& random)>;

struct Run {
    std::vector<double> latenciesMs;
    // Requests of the timed part that failed in libcurl or were answered with another status than
    // the one expected. They add no latency.
    long failures = 0;
    double seconds = 0;
};

/// `clients` threads, each on one kept-alive connection, send requests for
/// the warm-up and then for `seconds`; only the second part is counted.
Run measure(const std::string& base, const BenchShop& shop, int clients, long expectStatus, int warmupSeconds,
            int seconds, const MakeRequest& make) {
    // One slot for each client, sized before the threads start: each thread writes only its own
    // slot, so no lock is needed, and the slots are merged after the join.
    std::vector<std::vector<double>> perClient(clients);
    std::vector<long> failures(clients, 0);
    // Both deadlines are fixed before any thread starts and shared by all, so opening the
    // connections falls into the warm-up.
    const auto warmEnd = Clock::now() + std::chrono::seconds(warmupSeconds);
    const auto end = warmEnd + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The client number is captured by value because the loop goes on changing it; everything
        // else outlives the threads, which are joined below.
        threads.emplace_back([&, c] {
            CURL* curl = curl_easy_init();
            curl_slist* headers = nullptr;
            for (const auto& [name, value] : shop.owner.headers()) {
                headers = curl_slist_append(headers, (name + ": " + value).c_str());
            }
            headers = curl_slist_append(headers, "Content-Type: application/json");
            // A header with no value makes libcurl leave it out. Otherwise it may announce a
            // larger body with Expect: 100-continue and wait for the server's go-ahead, which
            // would add to the POST latency.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
            // A request that hangs ends as a failure after 60 s; until then it also holds up the
            // join, beyond the timed part.
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
            // The seed depends only on the client, 1 for client 0 and 7920 for client 1, so every
            // run draws the same sequence while the clients differ from each other.
            std::mt19937 random(static_cast<unsigned>(c * 7919 + 1));
            for (long n = 0;; ++n) {
                const auto start = Clock::now();
                // The deadline is checked only before a request starts: one begun just before the
                // end is finished and counted.
                if (start >= end) {
                    break;
                }
                Request request = make(c, n, random);
                const std::string url = base + request.path;
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
                if (request.method == "POST") {
                    // libcurl keeps this pointer without copying the body, so `request` must live
                    // until the transfer is done. The URL and the method are copied.
                    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
                    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
                } else {
                    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
                }
                CURLcode code = curl_easy_perform(curl);
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                // The start decides, not the end: a request begun in the warm-up is dropped even
                // if it is answered after it, and so are the warm-up's failures. The turn number
                // still advances.
                if (start < warmEnd) {
                    continue;
                }
                // A quick error would otherwise pull the percentiles down and raise the rate. The
                // client carries on with its next turn.
                if (code != CURLE_OK || status != expectStatus) {
                    ++failures[c];
                    continue;
                }
                // The time includes building the request and setting up the handle, as the clock
                // started before make().
                perClient[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    Run run;
    // The planned length, not a measured one: requests that finish after the deadline are still
    // divided by it.
    run.seconds = seconds;
    for (int c = 0; c < clients; ++c) {
        run.latenciesMs.insert(run.latenciesMs.end(), perClient[c].begin(), perClient[c].end());
        run.failures += failures[c];
    }
    std::sort(run.latenciesMs.begin(), run.latenciesMs.end());
    return run;
}

// The quantities go 1, 2, 3 and round again, 19 in all, so at 12.5 each the document comes to
// 237.5 and the payment of 100 covers part of it. The enclosing brackets are added by the caller.
std::string tenLines() {
    std::string lines;
    for (int i = 0; i < 10; ++i) {
        lines += fmt::format(R"({}{{"item_name":"Service {}","quantity":{},"unit_price":12.5}})", i == 0 ? "" : ",",
                             i, 1 + i % 3);
    }
    return lines;
}

int run() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/documents_bench.sh\n");
        return 2;
    }
    const int seconds = envInt("DOCUMENTS_BENCH_SECONDS", 10);
    const int warmup = envInt("DOCUMENTS_BENCH_WARMUP_SECONDS", 2);
    const int clients = envInt("DOCUMENTS_BENCH_CLIENTS", 16);
    // Must come before the client threads start, since libcurl's global set-up is not thread-safe
    // in every version.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Declared before the server, so it is destroyed after it: the database object outlives the
    // process that uses it.
    testing::TestDatabase database;
    db::Pool& pool = *database.pool();
    const auto fillStart = Clock::now();
    std::vector<BenchShop> shops;
    // Only the first business is asked for anything. The second makes half of each table foreign
    // rows, so the plans show what telling businesses apart costs.
    for (int number = 1; number <= 2; ++number) {
        shops.push_back(fillShop(pool, number));
    }
    // After the bulk fill the planner needs fresh statistics, and the vacuum marks pages
    // all-visible, which index-only scans rely on. Without this the plans and times would reflect
    // a table just loaded.
    pool.exec("VACUUM ANALYZE customers");
    pool.exec("VACUUM ANALYZE documents");
    pool.exec("VACUUM ANALYZE document_items");
    pool.exec("VACUUM ANALYZE document_payments");
    fmt::print("filled 2 businesses in {:.1f} s\n",
               std::chrono::duration<double>(Clock::now() - fillStart).count());
    const BenchShop& shop = shops[0];
    explainAll(pool, shop);

    std::string dir = testing::makeTempDir("documents-bench");
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
    options.workDir = dir;
    testing::ServerProcess server(options);

    const std::string lines = tenLines();
    struct Case {
        std::string label;
        long status;
        MakeRequest make;
    };
    // The cases run one after another on the same data. The POST comes last because it adds
    // documents, which would lengthen the lists for any read measured after it.
    const std::vector<Case> cases = {
        {"GET /api/customers", 200, [](int, long, std::mt19937&) { return Request{"GET", "/api/customers", {}}; }},
        {"GET /api/documents", 200, [](int, long, std::mt19937&) { return Request{"GET", "/api/documents", {}}; }},
        {"GET /api/documents?search=", 200,
         [](int, long, std::mt19937& random) {
             // Filled phones begin with 07000 and then 00 to 20: a draw of 12 fits g = 12000 to
             // 12999, while one above 20 fits no filled phone, so the case mixes searches with and
             // without matches.
             return Request{"GET", fmt::format("/api/documents?search=07000{:02d}", random() % 100), {}};
         }},
        {"GET /api/documents?type=quotation", 200,
         [](int, long, std::mt19937&) { return Request{"GET", "/api/documents?type=quotation", {}}; }},
        {"GET /api/documents/:id", 200,
         [&shop](int, long, std::mt19937& random) {
             return Request{"GET", "/api/documents/" + shop.documentIds[random() % shop.documentIds.size()], {}};
         }},
        {"POST /api/documents (10 lines)", 201,
         [&lines](int c, long n, std::mt19937&) {
             // Client and turn make the request_id unique, such as bench-3-7. Turns restart at 0
             // with each measure() call, so a second POST case would need another prefix to avoid
             // repeating ids.
             return Request{"POST", "/api/documents",
                            fmt::format(R"({{"request_id":"bench-{}-{}","device_id":"bench-{}",)"
                                        R"("document_type":"invoice","customer_name":"Walk-in","items":[{}],)"
                                        R"("payments":[{{"method":"Cash","amount":100}}]}})",
                                        c, n, c, lines)};
         }},
    };
    fmt::print("\n{:<34} {:>7} {:>9} {:>10} {:>10} {:>10} {:>7}\n", "request", "clients", "done", "req/s",
               "p50 ms", "p99 ms", "failed");
    for (const Case& c : cases) {
        Run run = measure(server.baseUrl(), shop, clients, c.status, warmup, seconds, c.make);
        // The rate counts successful requests only: 5,000 of them in 10 s print as 500.0, whatever
        // the failed column says. The widths match the heading's.
        fmt::print("{:<34} {:>7} {:>9} {:>10.1f} {:>10.2f} {:>10.2f} {:>7}\n", c.label, clients,
                   run.latenciesMs.size(), static_cast<double>(run.latenciesMs.size()) / run.seconds,
                   percentile(run.latenciesMs, 0.5), percentile(run.latenciesMs, 0.99), run.failures);
    }
    std::error_code ignored;
    // With the error code passed in, a directory that cannot be removed does not throw and turn a
    // finished run into a failed one.
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

} // namespace

int main() {
    try {
        // Exit codes: 0 when the run finished, 2 when the database variable is not set, 1 when an
        // exception such as a failed fill ended it.
        return run();
    } catch (const std::exception& e) {
        fmt::print(stderr, "documents_bench: {}\n", e.what());
        return 1;
    }
}
