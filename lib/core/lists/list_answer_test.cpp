// A list's statements run without parallel workers, so that the share of
// the pool the lists hold is also their share of the database's cores; the
// same connection taken for anything else plans as the server is configured.

#include "lib/core/lists/list_answer.hpp"

#include "lib/core/json/json.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/core/testing/threads.hpp"
#include "lib/customers/api/sql.hpp"
#include "lib/documents/api/sql.hpp"
#include "lib/employee/api/sql.hpp"
#include "lib/finance/api/sql.hpp"
#include "lib/pos/api/sql.hpp"
#include "lib/purchasing/api/sql.hpp"
#include "lib/settings/api/sql.hpp"
#include "lib/stock/api/sql.hpp"
#include "lib/suppliers/api/sql.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;

namespace {

TEST(ListAnswer, ListStatementsRunWithoutParallelWorkers) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase database(false);
    // One connection, so the list and everything else share it.
    db::PoolOptions options;
    options.connectionString = database.url();
    options.maxConns = 1;
    options.minConns = 1;
    std::shared_ptr<db::Pool> pool = db::Pool::open(options, vt::kEventLimit);
    // A table the planner would scan with workers whenever it may.
    pool->acquire().execScript("CREATE TABLE rows_to_list AS SELECT g FROM generate_series(1, 5000) g; ANALYZE rows_to_list; "
                     "SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; "
                     "SET min_parallel_table_scan_size = 0");
    const auto workers = [&] { return pool->exec("SHOW max_parallel_workers_per_gather")[0].get<std::string>(0); };
    const auto plan = [&] {
        std::string text;
        pool->each("EXPLAIN SELECT count(*) FROM rows_to_list", {},
                   [&](const db::Row& row) { text += row.get<std::string>(0) + "\n"; });
        return text;
    };
    const std::string configured = workers();
    ASSERT_NE(configured, "0") << "the server allows no parallel workers at all";
    EXPECT_NE(plan().find("Gather"), std::string::npos) << plan();

    http::Request request;
    request.method = "GET";
    request.path = request.rawPath = request.target = "/api/rows";
    http::Context ctx(request, "127.0.0.1");
    {
        lists::ListAnswer list(ctx, "rows");
        EXPECT_EQ(workers(), "0");
        const std::string listPlan = plan();
        EXPECT_EQ(listPlan.find("Gather"), std::string::npos) << listPlan;
    }
    EXPECT_EQ(workers(), configured) << "after the list";
    EXPECT_NE(plan().find("Gather"), std::string::npos) << "after the list";

    // A record with a long list inside is one read like any other.
    {
        lists::ListAnswer record(ctx, lists::ListAnswer::Record{}, R"("id":"1")", "items");
        EXPECT_EQ(workers(), configured) << "a record";
    }
}

// ---- every list carries on from its index ------------------------------------
//
// A list that pauses for its reader carries on with its statement after the
// last row it wrote. That statement must start the index of the list's order
// at that row: it must neither read the rows before it nor sort the rows
// after it, however long the list. Shown on each list's own statement and
// order, over a few thousand rows of two businesses with their statistics,
// the plan as PostgreSQL chooses it for a table too large to read whole.


constexpr std::string_view kBusiness = "00000000-0000-0000-0000-0000000000b1";
constexpr std::string_view kOther = "00000000-0000-0000-0000-0000000000b2";
constexpr std::string_view kItem = "00000000-0000-0000-0000-0000000000e1";

/// Rows of every list for two businesses, the other's between the first's.
constexpr std::string_view kSeed = R"sql(
INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop'),
                                         ('00000000-0000-0000-0000-0000000000b2', 'Other');
CREATE TEMP TABLE n AS
    SELECT g, CASE WHEN g % 4 = 0 THEN '00000000-0000-0000-0000-0000000000b2'::uuid
                   ELSE '00000000-0000-0000-0000-0000000000b1'::uuid END AS b,
           now() - g * interval '1 second' AS at
    FROM generate_series(1, 4000) g;
INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, category,
                                  account, description, amount, status, created_at)
    SELECT b, 'FIN-' || lpad(g::text, 5, '0'), DATE '2024-01-01' + (g * 7919 % 365), 'Income', 'Sales', 'Cash',
           'Sale ' || g, g, CASE WHEN g % 10 = 0 THEN 'Deleted' ELSE 'Cleared' END, at FROM n;
INSERT INTO customers (business_id, name, phone, status, created_at, updated_at)
    SELECT b, 'Customer ' || g, '07' || g, CASE WHEN g % 10 = 0 THEN 'Archived' ELSE 'Active' END, at,
           at + (g % 7) * interval '1 hour' FROM n;
INSERT INTO suppliers (business_id, name, phone, status, created_at, updated_at)
    SELECT b, 'Supplier ' || g, '07' || g, CASE WHEN g % 10 = 0 THEN 'Archived' ELSE 'Active' END, at,
           at + (g % 7) * interval '1 hour' FROM n;
INSERT INTO employees (business_id, full_name, status, created_at, updated_at)
    SELECT b, 'Employee ' || g, CASE WHEN g % 10 = 0 THEN 'Archived' ELSE 'Active' END, at,
           at + (g % 7) * interval '1 hour' FROM n;
INSERT INTO purchase_orders (business_id, order_number, supplier_name, status, created_at, updated_at)
    SELECT b, 'PO-' || g, 'Supplier ' || (g % 40), CASE WHEN g % 10 = 0 THEN 'Deleted' ELSE 'Ordered' END, at,
           at + (g % 7) * interval '1 hour' FROM n;
INSERT INTO purchase_order_items (business_id, purchase_order_id, item_name, quantity, unit_cost)
    SELECT o.business_id, o.id, 'Part', k, 10 FROM purchase_orders o CROSS JOIN generate_series(1, 3) k;
INSERT INTO purchase_order_payments (business_id, purchase_order_id, method, amount)
    SELECT o.business_id, o.id, 'Cash', 20 FROM purchase_orders o;
INSERT INTO documents (business_id, customer_name, document_type, document_number, status, created_at)
    SELECT b, 'Customer ' || g, 'invoice', 'INV-' || g, CASE WHEN g % 10 = 0 THEN 'Deleted' ELSE 'Sent' END, at
    FROM n;
INSERT INTO document_items (business_id, document_id, item_name, quantity, unit_price, line_total)
    SELECT d.business_id, d.id, 'Item', 2, 10, 20 FROM documents d;
INSERT INTO stock_items (id, business_id, name) VALUES
    ('00000000-0000-0000-0000-0000000000e1', '00000000-0000-0000-0000-0000000000b1', 'Moving');
INSERT INTO stock_items (business_id, name, status, created_at, updated_at)
    SELECT b, 'Item ' || g, CASE WHEN g % 10 = 0 THEN 'archived' ELSE 'active' END, at,
           at + (g % 7) * interval '1 hour' FROM n;
INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, created_at)
    SELECT '00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000e1', 'restock', 1, at FROM n;
INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, created_at)
    SELECT i.business_id, i.id, 'initial', 1, i.created_at FROM stock_items i;
INSERT INTO sales (business_id, receipt_number, created_at) SELECT b, 'SAL-' || g, at FROM n;
INSERT INTO pos_templates (business_id, name, created_at, updated_at)
    SELECT b, 'Template ' || g, at, at + (g % 7) * interval '1 hour' FROM n;
ANALYZE;
)sql";

struct ResumeCase {
    std::string name;
    std::string sql;
    db::Params params;
    /// The list's order, as its repository gives it.
    std::vector<lists::Key> keys;
    /// The index the list carries on from.
    std::string index;
    /// The row after which it carries on.
    int after = 1000;
};

void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<ResumeCase> resumeCases() {
    const std::string b(kBusiness);
    return {
        {"ledger", std::string(finance::sql::kListHead), {b},
         {{"finance_transactions.transaction_date", 3}, {"finance_transactions.created_at", 16},
          {"finance_transactions.id", 0}},
         "idx_finance_transactions_business_live_order"},
        {"customers", std::string(customers::sql::kListCustomers) + std::string(customers::sql::kCondBusinessLive), {b},
         {{"customers.updated_at", 18}, {"customers.created_at", 17}, {"customers.id", 0}},
         "idx_customers_business_live_order"},
        {"suppliers", std::string(suppliers::sql::kListSuppliers), {b, db::Param(), db::Param(), db::Param()},
         {{"suppliers.updated_at", 20}, {"suppliers.created_at", 19}, {"suppliers.id", 0}},
         "idx_suppliers_business_live_order"},
        {"employees", std::string(employee::sql::kListHead), {b},
         {{"e.updated_at", 15}, {"e.created_at", 14}, {"e.id", 0}}, "idx_employees_business_live_order"},
        {"purchase orders", std::string(purchasing::sql::kListPurchases), {b, db::Param(), db::Param(), db::Param()},
         {{"o.updated_at", 13}, {"o.created_at", 12}, {"o.id", 0}}, "idx_purchase_orders_business_live_order"},
        {"documents", std::string(documents::sql::kListDocumentsHead) + std::string(documents::sql::kCondBusinessLive),
         {b}, {{"d.created_at", 20}, {"d.id", 0}}, "idx_documents_business_live_order"},
        {"stock items",
         std::string(stock::sql::kListItemsWithoutImages) + std::string(stock::sql::kCondBusinessActive), {b},
         {{"stock_items.updated_at", 17}, {"stock_items.created_at", 16}, {"stock_items.id", 0}},
         "idx_stock_items_business_active_order"},
        {"stock movements", std::string(stock::sql::kListMovements), {b, std::string(kItem)},
         {{"stock_movements.created_at", 9}, {"stock_movements.id", 0}}, "idx_stock_movements_business_item_order"},
        {"till templates", std::string(settings::sql::kListTemplates), {b},
         {{"pos_templates.updated_at", 8}, {"pos_templates.created_at", 7}, {"pos_templates.id", 0}},
         "idx_pos_templates_business_order"},
        {"sales", std::string(pos::sql::kListSales), {b}, {{"r.created_at", 19}, {"r.sale_uuid", 0}},
         "idx_sales_business_order", 100},
    };
}

class ListResume : public ::testing::TestWithParam<ResumeCase> {
protected:
    static void SetUpTestSuite() {
        if (vt::clusterUrl().empty()) {
            return;
        }
        s_database = new vt::TestDatabase();
        s_database->pool()->acquire().execScript(std::string(kSeed));
        s_database->pool()->exec("ANALYZE");
    }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
    }
    static vt::TestDatabase* s_database;
};

vt::TestDatabase* ListResume::s_database = nullptr;

TEST_P(ListResume, StartsItsIndexAtTheLastRowWithoutSorting) {
    if (s_database == nullptr) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    const ResumeCase& c = GetParam();
    db::Pool& pool = *s_database->pool();

    // The key values of the list's 1,000th row (the sales list's 100th),
    // read as a list reads them.
    db::Params params = c.params;
    const std::string first = lists::orderedStatement(c.sql, c.keys, {}, params);
    std::vector<std::string> last;
    int seen = 0;
    pool.each(first, params, [&](const db::Row& row) {
        if (++seen == c.after) {
            for (const lists::Key& key : c.keys) {
                last.emplace_back(row.raw(key.index));
            }
        }
    });
    ASSERT_FALSE(last.empty()) << "the list has " << seen << " rows";

    params = c.params;
    const std::string resume = lists::orderedStatement(c.sql, c.keys, last, params);
    // The plan PostgreSQL picks for the list's cursor, with nothing turned
    // off, over the rows of two businesses interleaved.
    auto planOf = [&](const std::string& statement, const db::Params& values) {
        std::string plan;
        for (const db::Row row : pool.exec("EXPLAIN DECLARE rows NO SCROLL CURSOR FOR " + statement, values)) {
            plan += row.get<std::string>(0) + "\n";
        }
        return plan;
    };
    db::Params firstParams = c.params;
    const std::string firstPlan = planOf(lists::orderedStatement(c.sql, c.keys, {}, firstParams), firstParams);
    if (c.name != "sales") {
        EXPECT_EQ(firstPlan.find("Sort"), std::string::npos) << "the list's first read sorts:\n" << firstPlan;
    }
    const std::string plan = planOf(resume, params);
    // The sales list is the business's 250 newest sales: their own scan
    // takes them from the index in order, and only those 250 are ordered
    // again after their lines are summed.
    std::string scan = plan;
    if (c.name == "sales") {
        const std::size_t cte = plan.find("CTE recent");
        ASSERT_NE(cte, std::string::npos) << plan;
        const std::size_t end = plan.find("CTE ", cte + 1);
        scan = plan.substr(cte, end == std::string::npos ? std::string::npos : end - cte);
        EXPECT_NE(scan.find("Limit"), std::string::npos) << plan;
    } else {
        EXPECT_NE(plan.find("Index Cond: ((business_id = "), std::string::npos) << plan;
        EXPECT_NE(plan.find("ROW("), std::string::npos) << "the index does not start at the last row:\n" << plan;
    }
    EXPECT_EQ(scan.find("Sort"), std::string::npos) << plan;
    EXPECT_NE(scan.find(c.index), std::string::npos) << plan;

    // And it lists exactly the rows after that one.
    int after = 0;
    pool.each(resume, params, [&](const db::Row&) { ++after; });
    EXPECT_EQ(after, seen - c.after);
}

INSTANTIATE_TEST_SUITE_P(EveryList, ListResume, ::testing::ValuesIn(resumeCases()),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) {
                             std::string name;
                             for (char ch : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
                             }
                             return name;
                         });

/// The list of the rows of `listed` up to `rows`, as one request of the
/// business asks for it at `target`; gives the answer's rows.
json::Array listRows(db::Pool& pool, const std::string& business, int rows,
                     const std::string& target = "/api/listed") {
    static constexpr lists::Key kKeys[] = {{"n", 0, false}};
    static constexpr lists::Field kFields[] = {{"n", 0, lists::Kind::Number}, {"t", 1, lists::Kind::Text}};
    http::Request request;
    request.method = "GET";
    request.target = target;
    request.path = request.rawPath = target.substr(0, target.find('?'));
    request.rawQuery = target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1);
    request.headers.set("X-Business-ID", business);
    http::Context ctx(request, "127.0.0.1");
    {
        lists::ListAnswer list(ctx, "rows");
        list.rows(pool, "SELECT n::text AS shown, t FROM listed WHERE n <= $1", {rows}, kKeys, kFields);
        list.finish();
    }
    return json::parse(ctx.response().body).at("rows").as_array();
}

// A list keeps a moment of the database only when it pauses: one written
// whole keeps none, whatever was written in the database just before it, and
// runs its statement once, on one connection: a list whose last answer was
// short (one piece) as any read does, one known long through its cursor.
// Only a list that was short last time and has grown past one piece reads
// twice: a statement of about a piece of rows, then its cursor.
TEST(ListAnswer, AListThatDoesNotPauseRunsOnceAndKeepsNoMoment) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase database(false);
    std::shared_ptr<db::Pool> pool = database.pool();
    pool->exec("CREATE TABLE listed AS SELECT g AS n, repeat('x', 100) AS t FROM generate_series(1, 2000) g");

    struct Case {
        int rows;
        bool writtenBefore;
        std::int64_t reads;
    };
    for (const Case c : {Case{10, false, 1}, Case{2000, false, 2}, Case{2000, true, 1}, Case{2000, false, 1},
                         Case{10, true, 1}, Case{10, false, 1}, Case{129, false, 1}, Case{600, false, 2},
                         Case{600, false, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.rows << (c.writtenBefore ? " rows, written before" : " rows"));
        if (c.writtenBefore) {
            pool->exec("UPDATE listed SET t = t WHERE n = 1");
        }
        const db::PoolStats before = pool->stats();
        const json::Array rows = listRows(*pool, "business of listed rows", c.rows);
        const db::PoolStats after = pool->stats();
        EXPECT_EQ(after.momentCount - before.momentCount, 0);
        EXPECT_EQ(after.momentShareCount - before.momentShareCount, 0);
        EXPECT_EQ(after.acquireCount - before.acquireCount, c.reads);
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        for (int i = 0; i < c.rows; ++i) {
            ASSERT_EQ(rows[static_cast<std::size_t>(i)].at("n").to_number<double>(), i + 1);
        }
    }
}

/// A pool of one connection over a database of 2,000 `listed` rows of
/// `width` characters of text each, that counts the statements which read
/// them (a list's short read, or its cursor's).
struct CountedReads {
    explicit CountedReads(int width) {
        db::PoolOptions options;
        options.connectionString = database.url();
        options.maxConns = 1;
        options.minConns = 1;
        options.trace = [this](std::string_view sql, std::chrono::nanoseconds, std::string_view, const std::string*) {
            if (sql.find("FROM listed") != std::string_view::npos) {
                reads.fetch_add(1);
            }
        };
        pool = db::Pool::open(options, vt::kEventLimit);
        pool->exec("CREATE TABLE listed AS SELECT g AS n, repeat('x', $1::int) AS t FROM generate_series(1, 2000) g",
                   {width});
    }
    /// The statements that read the rows while `list` ran.
    template <class List>
    std::int64_t readsOf(List list) {
        const std::int64_t before = reads.load();
        list();
        return reads.load() - before;
    }

    vt::TestDatabase database{false};
    std::atomic<std::int64_t> reads{0};
    std::shared_ptr<db::Pool> pool;
};

// A list that went whole in one piece last time reads in one statement
// while it still fits one piece, however many rows that is.
TEST(ListAnswer, AListOfOnePieceReadsInOneStatement) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    // 131 rows of about 460 bytes: 60 KB, one piece.
    CountedReads counted(440);
    const std::string business = "business of one piece of rows";
    std::size_t bytes = 0;
    counted.readsOf([&] {
        const json::Array rows = listRows(*counted.pool, business, 131);
        ASSERT_EQ(rows.size(), 131U);
        bytes = json::stringify(rows).size();
    });
    ASSERT_LT(bytes, lists::ListAnswer::kPieceBytes);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "read " << round + 2);
        const std::int64_t reads =
            counted.readsOf([&] { ASSERT_EQ(listRows(*counted.pool, business, 131).size(), 131U); });
        EXPECT_EQ(reads, 1);
    }
}

// What is known of a list's length is known of its path and query string
// together: a search and the whole list it was cleared to each read in one
// statement, the search as any read, the list through its cursor, however
// they alternate.
TEST(ListAnswer, ASearchAndItsClearedListEachReadInOneStatement) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    EXPECT_NE(lists::listName("/api/listed?search=7"), lists::listName("/api/listed"));
    EXPECT_EQ(lists::listName("/api/listed?search=" + std::string(8000, '7')).size(),
              lists::listName("/api/listed").size())
        << "what is kept of a list grows with its target";
    CountedReads counted(100);
    const std::string business = "business that searches and clears";
    const auto search = [&] { ASSERT_EQ(listRows(*counted.pool, business, 1, "/api/listed?search=7").size(), 1U); };
    const auto cleared = [&] { ASSERT_EQ(listRows(*counted.pool, business, 1000).size(), 1000U); };
    // Each is learned once.
    counted.readsOf(cleared);
    counted.readsOf(search);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::int64_t searchReads = counted.readsOf(search);
        const std::int64_t clearedReads = counted.readsOf(cleared);
        EXPECT_EQ(searchReads, 1) << "the search";
        EXPECT_EQ(clearedReads, 1) << "the cleared list";
    }
}

/// A database whose 2,000 `listed` rows a role of two connections at most
/// reads (`options`, a pool of one): with the pool's connection and one taken
/// outside, the keeper of moments finds no slot until the outside one goes.
/// Pools of the role must be gone before this goes.
struct TwoSlots {
    explicit TwoSlots(std::chrono::milliseconds waitLimit) : role(database.name() + "_lists") {
        std::shared_ptr<db::Pool> admin = database.pool();
        admin->exec("CREATE TABLE listed AS SELECT g AS n, repeat('x', 100) AS t FROM generate_series(1, 2000) g");
        admin->exec("CREATE ROLE " + role + " LOGIN CONNECTION LIMIT 2");
        admin->exec("GRANT SELECT ON listed TO " + role);
        const std::string url = database.url();
        const std::size_t user = url.find("://") + 3;
        options.connectionString = url.substr(0, user) + role + url.substr(url.find('@', user));
        options.maxConns = 1;
        options.minConns = 1;
        options.waitLimit = waitLimit;
    }
    ~TwoSlots() {
        std::shared_ptr<db::Pool> admin = database.pool();
        admin->exec("DROP OWNED BY " + role);
        admin->exec("DROP ROLE " + role);
    }
    TwoSlots(const TwoSlots&) = delete;
    TwoSlots& operator=(const TwoSlots&) = delete;

    vt::TestDatabase database{false};
    const std::string role;
    db::PoolOptions options;
};

// With the database's connection slots full, so that the keeper of moments
// can open none, a list that never pauses is served whole whenever the pool
// holds a connection, long or short, known long or not.
TEST(ListAnswer, AListThatNeverPausesIsServedWhileTheDatabaseIsFull) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    TwoSlots slots(std::chrono::milliseconds(500));
    {
        std::shared_ptr<db::Pool> pool = db::Pool::open(slots.options, vt::kEventLimit);
        std::shared_ptr<db::Pool> outside = db::Pool::open(slots.options, vt::kEventLimit);
        const std::string business = "business whose list is known long";
        lists::turns().learn(business, lists::listName("/api/listed"), false);
        ASSERT_TRUE(lists::turns().knownLong(business, lists::listName("/api/listed")));
        for (const int count : {10, 2000}) {
            const json::Array rows = listRows(*pool, business, count);
            ASSERT_EQ(static_cast<int>(rows.size()), count);
            EXPECT_EQ(rows.back().at("n").to_number<double>(), count);
        }
    }
}

} // namespace
