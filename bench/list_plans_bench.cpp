// What a long list costs in PostgreSQL when it starts and when it carries on
// after pausing for its reader: EXPLAIN ANALYZE of each list's first read and
// of its resume after its 1,200th row (the sales list's 100th), the first
// row's time and the whole statement's, on a ledger of 200,000 rows of one
// business among another's and 20,000 rows of every other list. The ledger's
// resume is measured both ways: as lists carry on now (one row comparison the
// index of the list's order starts at), and as they did before (the keys'
// OR expansion, without that index). Run it with bench/list_plans_bench.sh.
//
// Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/customers/api/sql.hpp"
#include "lib/documents/api/sql.hpp"
#include "lib/employee/api/sql.hpp"
#include "lib/finance/api/sql.hpp"
#include "lib/pos/api/sql.hpp"
#include "lib/purchasing/api/sql.hpp"
#include "lib/settings/api/sql.hpp"
#include "lib/stock/api/sql.hpp"
#include "lib/suppliers/api/sql.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace veltmark;

namespace {

// Fills a test database with two businesses, then prints how soon PostgreSQL gives each list's
// first row and its whole result, for a first read and for a resume partway down. main runs each
// Case once to pick up the sort key values at the resume row, builds both statements with
// lists::orderedStatement and hands them to explain, which returns a Timing. The ledger is timed
// again on one connection, in a transaction that drops its index and rolls back. Seeding, with the
// VACUUM ANALYZE that ends it, has to come before the timing, since the planner goes by those
// statistics.
constexpr int kLedgerRows = 200000;
constexpr int kRows = 20000;

// One list to time. The statement must end inside its WHERE clause, because the resume condition
// and the ORDER BY are added as text after it.
struct Case {
    std::string name;
    std::string sql;
    db::Params params;
    // Sort columns, the most significant first, all descending. Each also holds the column's
    // position in the statement's result, from which main reads the resume values, so a change to
    // a select list means changing these numbers too.
    std::vector<lists::Key> keys;
    int after = 1200;
};

// In EXPLAIN ANALYZE a node prints "actual time=0.05..12.3": the first figure is the time to its
// first row, the second the time to its last, both in milliseconds.
struct Timing {
    double firstMs = 0;
    double totalMs = 0;
    bool sorts = false;
};

/// The top node's actual times of EXPLAIN ANALYZE, and whether a Sort runs.
Timing explain(db::Pool& pool, const std::string& sql, const db::Params& params) {
    Timing t;
    bool top = true;
    // EXPLAIN returns one text row per plan line, and the first is the top node. Its times include
    // those of the nodes below it, so it alone stands for the whole statement.
    for (const db::Row row : pool.exec("EXPLAIN (ANALYZE, BUFFERS OFF) " + sql, params)) {
        const std::string line = row.get<std::string>(0);
        if (top) {
            if (std::sscanf(line.c_str() + line.find("actual time="), "actual time=%lf..%lf", &t.firstMs,
                            &t.totalMs) != 2) {
                throw std::runtime_error("no actual time in: " + line);
            }
            top = false;
        }
        // Looked for on every line, because a Sort often sits below the top node. "Incremental
        // Sort" and "Sort Key" lines match as well.
        t.sorts = t.sorts || line.find("Sort ") != std::string::npos;
    }
    return t;
}

/// The resume as lists ran it before: the keys' OR expansion.
std::string orExpansion(const std::string& sql, const std::vector<lists::Key>& keys, std::size_t first) {
    // For keys a, b, c and first = 2 this gives "AND ((a < $2) OR (a = $2 AND b < $3) OR (a = $2
    // AND b = $3 AND c < $4)) ORDER BY a DESC, b DESC, c DESC". The key values must therefore be
    // bound in key order from $first on.
    std::string text = sql + " AND (";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += i == 0 ? "(" : " OR (";
        for (std::size_t j = 0; j < i; ++j) {
            text += fmt::format("{} = ${} AND ", keys[j].column, first + j);
        }
        // Strictly less, so the row the reader stopped at is not returned again. This holds as
        // long as the last key is unique, as an id is.
        text += fmt::format("{} < ${})", keys[i].column, first + i);
    }
    text += ") ORDER BY ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += fmt::format("{}{} DESC", i == 0 ? "" : ", ", keys[i].column);
    }
    return text;
}

// Rows are dated back from now() by g steps, so g = 1 is the newest and the sort keys differ from
// row to row. The second business makes the business condition matter to the plans.
void seed(db::Pool& pool, const std::string& b, const std::string& other) {
    for (const std::string& business : {b, other}) {
        bench::seedLedger(pool, business, business == b ? kLedgerRows : kRows);
        bench::seedDocumentsAndOrders(pool, business, kRows);
    }
    const std::string rows = R"sql(
        INSERT INTO customers (business_id, name, phone, created_at, updated_at)
            SELECT $1, 'Customer ' || g, '07' || g, now() - g * interval '1 minute', now() - g * interval '1 minute'
            FROM generate_series(1, $2::int) g;
        INSERT INTO suppliers (business_id, name, phone, created_at, updated_at)
            SELECT $1, 'Supplier ' || g, '07' || g, now() - g * interval '1 minute', now() - g * interval '1 minute'
            FROM generate_series(1, $2::int) g;
        INSERT INTO employees (business_id, full_name, created_at, updated_at)
            SELECT $1, 'Employee ' || g, now() - g * interval '1 minute', now() - g * interval '1 minute'
            FROM generate_series(1, $2::int) g;
        INSERT INTO stock_items (business_id, name, created_at, updated_at)
            SELECT $1, 'Item ' || g, now() - g * interval '1 second', now() - g * interval '1 second'
            FROM generate_series(1, $2::int) g;
        INSERT INTO sales (business_id, receipt_number, created_at)
            SELECT $1, 'SAL-' || g, now() - g * interval '1 minute' FROM generate_series(1, $2::int) g;
        INSERT INTO pos_templates (business_id, name, created_at, updated_at)
            SELECT $1, 'Template ' || g, now() - g * interval '1 minute', now() - g * interval '1 minute'
            FROM generate_series(1, $2::int) g)sql";
    // The text is cut at each semicolon because PostgreSQL takes a single command in a statement
    // with parameters. No literal in it may contain a semicolon, and the last INSERT has none
    // after it, so the loop ends there instead of sending an empty command.
    std::size_t start = 0;
    while (start < rows.size()) {
        const std::size_t end = rows.find(';', start);
        const std::string one = rows.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const std::string& business : {b, other}) {
            pool.exec(one, {business, kRows});
        }
        start = end == std::string::npos ? rows.size() : end + 1;
    }
    // The lateral subquery picks the newest stock item of the business and the WHERE keeps just
    // that one, so all 20,000 movements fall on a single item, the one main looks up afterwards.
    pool.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, created_at) "
              "SELECT i.business_id, m.id, 'restock', 1, now() - g * interval '1 second' "
              "FROM stock_items i CROSS JOIN LATERAL (SELECT id FROM stock_items WHERE business_id = $1 "
              "ORDER BY created_at DESC LIMIT 1) m CROSS JOIN generate_series(1, $2::int) g "
              "WHERE i.id = m.id",
              {b, kRows});
    // Run outside a transaction, as PostgreSQL requires of VACUUM. It names no table, so it covers
    // the whole database, and it leaves fresh statistics and visibility information for the plans.
    pool.exec("VACUUM ANALYZE");
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/list_plans_bench.sh\n");
        return 2;
    }
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    const std::string b = "00000000-0000-0000-0000-0000000000b1";
    const std::string other = "00000000-0000-0000-0000-0000000000b2";
    pool->exec("INSERT INTO businesses (id, name) VALUES ($1, 'Shop'), ($2, 'Other')", {b, other});
    fmt::print("seeding...\n");
    seed(*pool, b, other);
    const std::string item =
        pool->exec("SELECT item_id::text FROM stock_movements WHERE business_id = $1 LIMIT 1", {b})[0]
            .get<std::string>(0);

    const db::Param none;
    // Each key list ends in an id, which breaks ties between equal timestamps and gives the rows
    // one fixed order to resume in.
    const std::vector<Case> cases = {
        {"ledger", std::string(finance::sql::kListHead), {b},
         {{"finance_transactions.transaction_date", 3}, {"finance_transactions.created_at", 16},
          {"finance_transactions.id", 0}}},
        {"customers", std::string(customers::sql::kListCustomers) + std::string(customers::sql::kCondBusinessLive), {b},
         {{"customers.updated_at", 18}, {"customers.created_at", 17}, {"customers.id", 0}}},
        {"suppliers", std::string(suppliers::sql::kListSuppliers), {b, none, none, none},
         {{"suppliers.updated_at", 20}, {"suppliers.created_at", 19}, {"suppliers.id", 0}}},
        {"employees", std::string(employee::sql::kListHead), {b},
         {{"e.updated_at", 15}, {"e.created_at", 14}, {"e.id", 0}}},
        {"purchase orders", std::string(purchasing::sql::kListPurchases), {b, none, none, none},
         {{"o.updated_at", 13}, {"o.created_at", 12}, {"o.id", 0}}},
        {"documents", std::string(documents::sql::kListDocumentsHead) + std::string(documents::sql::kCondBusinessLive),
         {b}, {{"d.created_at", 20}, {"d.id", 0}}},
        {"stock items",
         std::string(stock::sql::kListItemsWithoutImages) + std::string(stock::sql::kCondBusinessActive), {b},
         {{"stock_items.updated_at", 17}, {"stock_items.created_at", 16}, {"stock_items.id", 0}}},
        {"stock movements", std::string(stock::sql::kListMovements), {b, item},
         {{"stock_movements.created_at", 9}, {"stock_movements.id", 0}}},
        {"till templates", std::string(settings::sql::kListTemplates), {b},
         {{"pos_templates.updated_at", 8}, {"pos_templates.created_at", 7}, {"pos_templates.id", 0}}},
        {"sales (250)", std::string(pos::sql::kListSales), {b}, {{"r.created_at", 19}, {"r.sale_uuid", 0}}, 100},
    };

    // Lists run without parallel workers.
    pool->exec("ALTER DATABASE " + database.name() + " SET max_parallel_workers_per_gather = 0");
    pool->exec("SELECT pg_reload_conf()");
    fmt::print("{:<16} | {:>10} {:>10} {:>5} | {:>10} {:>10} {:>5}\n", "list (ms)", "first: 1st", "total", "sort",
               "resume 1st", "total", "sort");
    for (const Case& c : cases) {
        // A copy, because orderedStatement takes the parameters by reference, and the resume below
        // has to start again from the list's own ones.
        db::Params params = c.params;
        const std::string first = lists::orderedStatement(c.sql, c.keys, {}, params);
        std::vector<std::string> last;
        int seen = 0;
        pool->each(first, params, [&](const db::Row& row) {
            // Takes the key values at exactly the row numbered c.after, as strings that outlive
            // the row. A list shorter than that leaves last empty, and the resume is then built
            // just like the first read.
            if (++seen == c.after) {
                for (const lists::Key& key : c.keys) {
                    last.emplace_back(row.raw(key.index));
                }
            }
        });
        const Timing start = explain(*pool, first, params);
        db::Params resumeParams = c.params;
        const std::string resume = lists::orderedStatement(c.sql, c.keys, last, resumeParams);
        const Timing carry = explain(*pool, resume, resumeParams);
        fmt::print("{:<16} | {:>10.1f} {:>10.1f} {:>5} | {:>10.1f} {:>10.1f} {:>5}\n", c.name, start.firstMs,
                   start.totalMs, start.sorts ? "yes" : "no", carry.firstMs, carry.totalMs,
                   carry.sorts ? "yes" : "no");
        if (c.name == "ledger") {
            // As before: the OR expansion, and no index in the ledger's order.
            auto conn = pool->acquire();
            // BEGIN, DROP INDEX and the timings need the same session, so one connection is held
            // throughout. The drop locks the table until the ROLLBACK, and a read of the ledger
            // from another connection would wait for it.
            conn.exec("BEGIN");
            conn.exec("DROP INDEX idx_finance_transactions_business_live_order");
            // Reads the plan as explain does, but on conn: explain goes through the pool and could
            // land on a session outside this transaction.
            auto timed = [&](const std::string& sql, const db::Params& p) {
                Timing t;
                bool top = true;
                for (const db::Row row : conn.exec("EXPLAIN (ANALYZE, BUFFERS OFF) " + sql, p)) {
                    const std::string line = row.get<std::string>(0);
                    if (top) {
                        std::sscanf(line.c_str() + line.find("actual time="), "actual time=%lf..%lf", &t.firstMs,
                                    &t.totalMs);
                        top = false;
                    }
                    t.sorts = t.sorts || line.find("Sort ") != std::string::npos;
                }
                return t;
            };
            const Timing oldStart = timed(first, params);
            // The ledger has one parameter of its own, so its three key values are $2 to $4, where
            // resumeParams already holds them for the row comparison.
            const Timing oldCarry = timed(orExpansion(c.sql, c.keys, c.params.size() + 1), resumeParams);
            // Dropping an index is transactional in PostgreSQL, so this brings it back without
            // rebuilding it.
            conn.exec("ROLLBACK");
            fmt::print("{:<16} | {:>10.1f} {:>10.1f} {:>5} | {:>10.1f} {:>10.1f} {:>5}\n", "ledger, before",
                       oldStart.firstMs, oldStart.totalMs, oldStart.sorts ? "yes" : "no", oldCarry.firstMs,
                       oldCarry.totalMs, oldCarry.sorts ? "yes" : "no");
        }
    }
    return 0;
}
