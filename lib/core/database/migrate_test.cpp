// The schema upgrade applies the whole list once and changes nothing the
// second time, names the statement that fails, survives a concurrent start
// and one dropped connection; the connection string and the summaries are
// written the documented way.

#include "lib/core/database/migrate.hpp"
#include "lib/core/database/test_proxy.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <map>

#include <thread>

using namespace veltmark;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Collapsing comes before cutting. In the x/y case 50 + 3 + 50 characters shrink to 50 + 1 + 50 =
// 101, of which 50 x, one space and 45 y make up the 96 that stay. The dots come on top, so a
// summary can reach 99 bytes.
TEST(SummarizeStatement, CollapsesAndCuts) {
    const std::string ninetySix(96, 'a');
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"CREATE TABLE\n    IF NOT EXISTS t (\n\tid int\n)", "CREATE TABLE IF NOT EXISTS t ( id int )"},
        {"  leading and trailing  ", "leading and trailing"},
        {ninetySix, ninetySix},
        {ninetySix + "b", ninetySix + "..."},
        {std::string(50, 'x') + "\n\n\n" + std::string(50, 'y'), std::string(50, 'x') + " " + std::string(45, 'y') + "..."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db::summarizeStatement(c.in), c.out);
    }
}

// The match is a lower-cased substring search, so other words around the phrase don't matter. The
// false cases count as much as the true ones: `execMigrationStatement` rethrows them at once,
// since a duplicate key would fail again and a passed deadline leaves no time for a retry.
TEST(IsTransientConnectionError, NamesLostConnections) {
    const std::pair<const char*, bool> cases[] = {
        {"conn closed", true},
        {"read tcp: Connection Reset by peer", true},
        {"write: BROKEN PIPE", true},
        {"server closed the connection unexpectedly This probably means the server terminated abnormally", true},
        {"no connection to the server", true},
        {"ERROR: duplicate key value violates unique constraint \"x\" (SQLSTATE 23505)", false},
        {"timeout: context deadline exceeded", false},
        {"", false},
    };
    for (const auto& [message, transient] : cases) {
        EXPECT_EQ(db::isTransientConnectionError(message), transient) << message;
    }
}

TEST(ConnectionString, BuiltFromTheSection) {
    // Only the host is set, so the expected string also pins the built-in defaults. An empty
    // password still leaves its colon before the `@`, and the query keys come out in the sorted
    // order of a `std::map`.
    config::DatabaseConfig builtIn;
    builtIn.host = "db.example.com";
    EXPECT_EQ(db::connectionString(builtIn),
              "postgres://veltmark-admin:@db.example.com:5432/veltmark-db?channel_binding=disable&sslmode=require");

    struct Case {
        const char* name;
        std::function<void(config::DatabaseConfig&)> change;
        std::string expected;
    };
    // Each part has its own escaping rules. A space turns into `%20` in the user information and
    // the path but into `+` in the query, while `&`, `+` and `=` stay as they are in a password
    // and `&` becomes `%26` in a query value.
    const Case cases[] = {
        {"password and user are escaped as user information",
         [](auto& c) {
             c.user = "ad@min:x";
             c.password = "p@ss:w/rd?#% &+=";
         },
         "postgres://ad%40min%3Ax:p%40ss%3Aw%2Frd%3F%23%25%20&+=@h:6543/shop?channel_binding=disable&sslmode=disable"},
        {"database name escaped as a path", [](auto& c) { c.name = "my db#1?"; },
         "postgres://u:pw@h:6543/my%20db%231%3F?channel_binding=disable&sslmode=disable"},
        {"no channel binding, only sslmode", [](auto& c) { c.channelBinding = ""; },
         "postgres://u:pw@h:6543/shop?sslmode=disable"},
        {"query values escaped", [](auto& c) { c.sslMode = "verify full&x"; },
         "postgres://u:pw@h:6543/shop?channel_binding=disable&sslmode=verify+full%26x"},
        {"an IPv6 host in brackets", [](auto& c) { c.host = "::1"; },
         "postgres://u:pw@[::1]:6543/shop?channel_binding=disable&sslmode=disable"},
        {"a URL is taken as it is", [](auto& c) { c.url = "postgres://x@y/z?pool_max_conns=3"; },
         "postgres://x@y/z?pool_max_conns=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config::DatabaseConfig cfg;
        cfg.host = "h";
        cfg.port = 6543;
        cfg.name = "shop";
        cfg.user = "u";
        cfg.password = "pw";
        cfg.sslMode = "disable";
        // Runs after the base values are set, so a case overrides just what it is about and the
        // rest of its expected string stays the same.
        c.change(cfg);
        EXPECT_EQ(db::connectionString(cfg), c.expected);
    }

    // What we write, libpq reads back to the same values.
    config::DatabaseConfig tricky = builtIn;
    // The copy keeps the host and the default `sslMode` of `builtIn`, which is why `require` is
    // expected below.
    tricky.user = "ad@min:x";
    tricky.password = "p@ss:w/rd?#% &+=";
    tricky.name = "my db#1?";
    // libpq returns null for a string it can't parse. Otherwise it returns an array that ends at
    // an entry with a null keyword, where `val` is null for options that have no value.
    PQconninfoOption* opts = PQconninfoParse(db::connectionString(tricky).c_str(), nullptr);
    ASSERT_NE(opts, nullptr);
    std::map<std::string, std::string> values;
    for (auto* o = opts; o->keyword != nullptr; ++o) {
        if (o->val != nullptr) {
            values[o->keyword] = o->val;
        }
    }
    // The array belongs to the caller; the map already holds copies of its strings, so they can be
    // compared after this.
    PQconninfoFree(opts);
    EXPECT_EQ(values["user"], tricky.user);
    EXPECT_EQ(values["password"], tricky.password);
    EXPECT_EQ(values["dbname"], tricky.name);
    EXPECT_EQ(values["sslmode"], "require");
}

// Gives each test a `TestDatabase` of its own, so tables left by one test don't show up in the
// next one's checks.
class MigrateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in `SetUp` also keeps the test body from running, so no test reaches `m_db` while
        // it is still null.
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>(false);
    }

    /// Every column, index and constraint of the public schema, one per line.
    std::string schemaShape() {
        // The text is compared between two runs, so each query sorts its rows. `coalesce` is
        // needed because joining a null default with `||` would make the whole line null.
        std::string out;
        auto pool = m_db->pool();
        for (const auto& row : pool->exec(
                 "SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || coalesce(column_default, '') "
                 "FROM information_schema.columns WHERE table_schema = 'public' ORDER BY 1")) {
            out += row.get<std::string>(0) + "\n";
        }
        for (const auto& row :
             pool->exec("SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY indexname")) {
            out += row.get<std::string>(0) + "\n";
        }
        for (const auto& row : pool->exec("SELECT conname || ' ' || pg_get_constraintdef(oid) FROM pg_constraint "
                                          "WHERE connamespace = 'public'::regnamespace ORDER BY 1")) {
            out += row.get<std::string>(0) + "\n";
        }
        return out;
    }

    // `to_regclass` gives null for an unknown name instead of raising an error, so a missing table
    // reads as false.
    bool tableExists(const std::string& name) {
        return m_db->pool()->exec("SELECT to_regclass($1) IS NOT NULL", {name})[0].get<bool>(0);
    }

    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
};

TEST_F(MigrateTest, TheRealListAppliesOnceAndThenChangesNothing) {
    auto pool = m_db->pool();
    db::migrate(*pool, 120s);
    const std::string first = schemaShape();
    // Without this, two empty shapes would compare equal and the test would pass on a schema that
    // was never built.
    EXPECT_FALSE(first.empty());
    db::migrate(*pool, 120s);
    EXPECT_EQ(schemaShape(), first);
    // The lock's connection must be back in the pool once `migrate` returns; one still held would
    // be counted here.
    EXPECT_EQ(pool->stats().acquiredConns, 0);
}

TEST_F(MigrateTest, TwoStartsAtOnceBothSucceed) {
    auto pool = m_db->pool();
    // Sized before the threads start, and each thread writes only its own slot, so no lock is
    // needed; the slots are read after both joins.
    std::vector<std::string> errors(2);
    std::vector<std::thread> starts;
    for (int i = 0; i < 2; ++i) {
        starts.emplace_back([&, i] {
            try {
                // Separate pools, as two server processes would have.
                db::PoolOptions options;
                options.connectionString = m_db->url();
                db::migrate(*db::Pool::open(options, veltmark::testing::kEventLimit), 120s);
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole test program, so
                // its text is kept for the main thread to check.
                errors[i] = e.what();
            }
        });
    }
    for (auto& t : starts) {
        t.join();
    }
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
}

TEST_F(MigrateTest, AFailingStatementIsNamedAndEarlierOnesStay) {
    // Collapsed, the text before the alias takes 69 bytes, which leaves 27 for
    // `numbers_to_divide_by_zero_h` before the cut at 96. The string must outlive `statements`,
    // which holds only a view of it.
    const std::string longFailing =
        "INSERT INTO   upgrade_a (x)\n    SELECT 1 / 0\n    FROM generate_series(1, 3) AS numbers_to_divide_by_zero_here";
    const std::vector<std::string_view> statements{
        "CREATE TABLE IF NOT EXISTS upgrade_a (x int)",
        "INSERT INTO upgrade_a (x) SELECT 7 WHERE NOT EXISTS (SELECT 1 FROM upgrade_a)",
        "CREATE TABLE IF NOT EXISTS upgrade_b (y int)",
        longFailing,
        "CREATE TABLE IF NOT EXISTS upgrade_c (z int)",
    };
    try {
        db::migrate(*m_db->pool(), 60s, statements);
        FAIL() << "no error";
    } catch (const veltmark::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "run migration statement 4 (INSERT INTO upgrade_a (x) SELECT 1 / 0 FROM generate_series(1, 3) AS "
                  "numbers_to_divide_by_zero_h...): ERROR: division by zero (SQLSTATE 22012)");
    }
    EXPECT_TRUE(tableExists("upgrade_a"));
    EXPECT_TRUE(tableExists("upgrade_b"));
    EXPECT_FALSE(tableExists("upgrade_c"));
    // The 7 from statement 2 is the only row: the first pass rolled its insert back, and the
    // failing insert adds none.
    EXPECT_EQ(m_db->pool()->exec("SELECT count(*) FROM upgrade_a")[0].get<int>(0), 1);

    // The first pass is one transaction: a failure anywhere leaves nothing
    // of it behind, so only the one-by-one pass created what is there.
    m_db->pool()->exec("DROP TABLE upgrade_a, upgrade_b");
    // The text column holds a value that can't be cast to int, so statement 2 fails in both passes
    // while statement 1 succeeds in each.
    m_db->pool()->exec("CREATE TABLE upgrade_b (y text)");
    m_db->pool()->exec("INSERT INTO upgrade_b VALUES ('not a number')");
    try {
        db::migrate(*m_db->pool(), 60s,
                    {"CREATE TABLE upgrade_a (x int)", "ALTER TABLE upgrade_b ALTER COLUMN y TYPE int USING y::int"});
        FAIL() << "no error";
    } catch (const veltmark::Error& e) {
        // Statement 1 (no IF NOT EXISTS) would fail had the first pass kept it.
        EXPECT_TRUE(std::string(e.what()).starts_with("run migration statement 2 (ALTER TABLE upgrade_b")) << e.what();
    }
    EXPECT_TRUE(tableExists("upgrade_a"));
}

TEST_F(MigrateTest, TheLimitEndsALongUpgrade) {
    // The limit leaves the steps before the statements ample time on any
    // machine; the second statement would outlast any test.
    try {
        // Both passes share one deadline. The sleep can use it up in the combined pass, so the
        // one-by-one pass may fail on its first statement; the check below therefore leaves the
        // number open.
        db::migrate(*m_db->pool(), 5s, {"SELECT 1", "SELECT pg_sleep(3600)"});
        FAIL() << "no error";
    } catch (const veltmark::Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("run migration statement ")) << e.what();
        EXPECT_NE(std::string(e.what()).find("deadline exceeded"), std::string::npos) << e.what();
    }
    // A timed-out upgrade must not leave the database unusable for the next query.
    EXPECT_EQ(m_db->pool()->exec("SELECT 1")[0].get<int>(0), 1);
}

TEST_F(MigrateTest, ADroppedConnectionIsRetriedOnce) {
    db::testsupport::ResetProxy proxy(db::testsupport::portOf(m_db->url()));
    db::PoolOptions options;
    // Only this pool's URL is pointed at the proxy's port, so the cuts hit the upgrade's own
    // connections.
    options.connectionString = db::testsupport::throughPort(m_db->url(), proxy.port());
    auto pool = db::Pool::open(options, veltmark::testing::kEventLimit);
    // The marker sits in an SQL comment of statement 2, so it travels in the combined script as
    // well as in the single statement and its retry.
    const std::vector<std::string_view> statements{
        "CREATE TABLE IF NOT EXISTS retry_a (x int)",
        "CREATE TABLE IF NOT EXISTS retry_b (y int) -- cut here",
        "CREATE TABLE IF NOT EXISTS retry_c (z int)",
    };

    // The combined pass and then statement 2 are cut; the retry goes through.
    proxy.resetOnMarker("cut here", 2);
    const auto start = Clock::now();
    db::migrate(*pool, 60s, statements);
    EXPECT_GE(Clock::now() - start, 500ms) << "the retry waits 500 ms";
    // Shows that both cuts took place; had none happened, the tables would exist without any retry
    // being tested.
    EXPECT_EQ(proxy.resets(), 2);
    EXPECT_TRUE(tableExists("retry_c"));

    // Cut the retry too: the upgrade fails on statement 2.
    m_db->pool()->exec("DROP TABLE retry_a, retry_b, retry_c");
    // One cut each for the combined pass, statement 2 and its retry. The retry runs outside the
    // `try` of `execMigrationStatement`, so its error goes straight to `migrate`, which adds the
    // statement's number and summary.
    proxy.resetOnMarker("cut here", 3);
    try {
        db::migrate(*pool, 60s, statements);
        FAIL() << "no error";
    } catch (const veltmark::Error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("run migration statement 2 (CREATE TABLE IF NOT EXISTS retry_b (y int) -- cut "
                                     "here): "))
            << what;
        EXPECT_TRUE(db::isTransientConnectionError(what)) << what;
    }
    // Statement 1 was committed on its own before the cut, and statement 3 was never reached.
    EXPECT_TRUE(tableExists("retry_a"));
    EXPECT_FALSE(tableExists("retry_c"));
}

} // namespace
