// A list's statements run without parallel workers, so that the share of
// the pool the lists hold is also their share of the database's cores; the
// same connection taken for anything else plans as the server is configured.

#include "lib/core/lists/list_answer.hpp"

#include "lib/core/json/json.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <string>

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

// A list takes a moment of the database only when it may pause: one whose
// rows end within one piece runs its statement as any read does and takes
// none; one whose rows pass a piece takes one and runs again under it, and
// its answer still holds every row once, in order. What the list was last
// time decides how it starts: a list known long takes its moment at once,
// and one known short again runs as any read.
TEST(ListAnswer, OnlyAListLongerThanOnePieceTakesAMoment) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase database(false);
    std::shared_ptr<db::Pool> pool = database.pool();
    pool->exec("CREATE TABLE listed AS SELECT g AS n, repeat('x', 100) AS t FROM generate_series(1, 2000) g");
    static constexpr lists::Key kKeys[] = {{"n", 0, false}};
    static constexpr lists::Field kFields[] = {{"n", 0, lists::Kind::Number}, {"t", 1, lists::Kind::Text}};

    // A business's list once known long takes its moment at once, without
    // a first run: one statement, on one connection.
    struct Case {
        int rows;
        std::int64_t moments;
        std::int64_t connections;
    };
    for (const Case c : {Case{10, 0, 1}, Case{2000, 1, 2}, Case{2000, 1, 1}, Case{10, 1, 1}, Case{10, 0, 1}}) {
        SCOPED_TRACE(c.rows);
        http::Request request;
        request.method = "GET";
        request.path = request.rawPath = request.target = "/api/listed";
        request.headers.set("X-Business-ID", "business of listed rows");
        http::Context ctx(request, "127.0.0.1");
        const db::PoolStats before = pool->stats();
        {
            lists::ListAnswer list(ctx, "rows");
            list.rows(*pool, "SELECT n::text AS shown, t FROM listed WHERE n <= $1", {c.rows}, kKeys, kFields);
            list.finish();
        }
        EXPECT_EQ(pool->stats().momentCount - before.momentCount, c.moments);
        EXPECT_EQ(pool->stats().acquireCount - before.acquireCount, c.connections);
        const json::Value body = json::parse(ctx.response().body);
        const auto& rows = body.at("rows").as_array();
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        for (int i = 0; i < c.rows; ++i) {
            ASSERT_EQ(rows[static_cast<std::size_t>(i)].at("n").to_number<double>(), i + 1);
        }
    }
}

} // namespace
