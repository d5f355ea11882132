// Parameters and rows keep their values across the wire, transactions end
// the way they should, and statement errors keep their SQLSTATE and
// constraint, alone or inside a pipelined batch.

#include "lib/core/database/database.hpp"

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

using namespace veltmark;
using namespace std::chrono_literals;
using db::DbError;
using db::Param;

namespace {

// Runs the pool, connection, transaction, batch and row-reading calls against a real PostgreSQL
// server. One test database with the tables parents and items is created for the suite and shared
// by its tests, and both tables are emptied before each test, so the asserted counts don't depend
// on test order. Tests write through the pool, a borrowed connection or a transaction, then read
// back, often over another connection, to tell committed rows from those only the writer sees. Two
// tests open pools of their own on the same database with a trace hook, to check which statements
// were sent. Without a cluster URL every test is skipped.
class DatabaseTest : public ::testing::Test {
protected:
    // Runs once, before the first test. With no URL it leaves s_db null, which is what SetUp takes
    // as the sign to skip.
    static void SetUpTestSuite() {
        if (!veltmark::testing::clusterUrl().empty()) {
            s_db = std::make_unique<veltmark::testing::TestDatabase>(false);
            s_db->pool()->exec("CREATE TABLE parents (id int PRIMARY KEY)");
            // The unique constraint is named here because tests compare that name. The foreign key
            // is left to PostgreSQL's default naming, which gives items_parent_fkey, also compared
            // below.
            s_db->pool()->exec("CREATE TABLE items (id int PRIMARY KEY, code text NOT NULL CONSTRAINT items_code_key "
                               "UNIQUE, parent int REFERENCES parents(id))");
        }
    }
    // Drops the database object while the suite is torn down, rather than leaving it to static
    // destruction at exit.
    static void TearDownTestSuite() { s_db.reset(); }

    void SetUp() override {
        if (!s_db) {
            // GTEST_SKIP returns from SetUp, so the null s_db is not dereferenced below, and the
            // test body doesn't run.
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        // Both tables go in one statement because PostgreSQL refuses to truncate parents alone
        // while items refers to it.
        pool()->exec("TRUNCATE items, parents");
    }

    static std::shared_ptr<db::Pool> pool() { return s_db->pool(); }

    // Goes through the pool, not through a caller's open transaction, so it counts committed rows
    // only.
    static std::int64_t countItems() { return pool()->exec("SELECT count(*) FROM items")[0].get<std::int64_t>(0); }

    static std::unique_ptr<veltmark::testing::TestDatabase> s_db;
};

std::unique_ptr<veltmark::testing::TestDatabase> DatabaseTest::s_db;

// Builds an instant in UTC, since sys_days counts from midnight UTC: at(1970, 1, 1, 0, 0, 0, 0) is
// the epoch itself, and earlier dates give negative counts.
timefmt::TimePoint at(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
    using namespace std::chrono;
    return timefmt::TimePoint(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s) + microseconds(us));
}

TEST_F(DatabaseTest, ScalarsRoundTrip) {
    // Returns the whole result. The [0] and get chained onto it must stay in the same expression,
    // while the temporary result is still alive.
    auto row = [&](std::string_view sql, Param p) { return pool()->exec(sql, {p}); };

    EXPECT_EQ(row("SELECT $1::int", 42)[0].get<int>(0), 42);
    EXPECT_EQ(row("SELECT $1::int", -7)[0].get<int>(0), -7);
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(row("SELECT $1::bigint", big)[0].get<std::int64_t>(0), big);
    EXPECT_EQ(row("SELECT $1::bigint", std::numeric_limits<std::int64_t>::min())[0].get<std::int64_t>(0),
              std::numeric_limits<std::int64_t>::min());
    // Exact equality is meant. Six significant digits would turn 123456789.123456789 into
    // 1.23457e+08, and the comparison would fail; the other values try an inexact fraction and
    // both ends of the exponent range.
    for (double d : {0.1, 1234.5, -2.5e-300, 1e21, 123456789.123456789}) {
        EXPECT_EQ(row("SELECT $1::float8", d)[0].get<double>(0), d) << d;
    }
    // NaN is unequal even to itself, so this one can't be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(row("SELECT $1::float8", std::nan(""))[0].get<double>(0)));
    EXPECT_EQ(row("SELECT $1::float8", -std::numeric_limits<double>::infinity())[0].get<double>(0),
              -std::numeric_limits<double>::infinity());
    // The server rounds to two decimals, giving 19.99, and reading that back must yield the double
    // nearest to it, the same one the literal denotes.
    EXPECT_EQ(row("SELECT $1::numeric(12,2)", 19.99)[0].get<double>(0), 19.99);
    EXPECT_TRUE(row("SELECT $1::bool", true)[0].get<bool>(0));
    EXPECT_FALSE(row("SELECT $1::bool", false)[0].get<bool>(0));

    // Mixes what quoting or encoding could damage: both kinds of quotes, a backslash, a statement
    // end, a comment start, control characters and multi-byte UTF-8.
    const std::string tricky = "it's \"quoted\" \\ back; -- not a comment\n\tnaïve ☕";
    EXPECT_EQ(row("SELECT $1::text", tricky)[0].get<std::string>(0), tricky);
    EXPECT_EQ(row("SELECT $1::text", "")[0].get<std::string>(0), "");
    EXPECT_FALSE(row("SELECT $1::text", "")[0].isNull(0)) << "an empty text is not null";

    // Untyped parameters take the column's type from the statement.
    EXPECT_EQ(row("SELECT length($1)", "abc")[0].get<int>(0), 3);
    auto uuid = pool()->exec("SELECT gen_random_uuid()")[0].get<std::string>(0);
    EXPECT_EQ(row("SELECT $1::uuid::text", uuid)[0].get<std::string>(0), uuid);
}

TEST_F(DatabaseTest, NullsAndOptionals) {
    // A bare std::nullopt and a default-made Param are two ways to send NULL, mixed here with a
    // plain value to show that positions are kept.
    auto r = pool()->exec("SELECT $1::int AS a, $2::text AS b, $3::int AS c", {std::nullopt, Param(), 5});
    EXPECT_TRUE(r[0].isNull("a"));
    EXPECT_EQ(r[0].get<std::optional<int>>("a"), std::nullopt);
    EXPECT_EQ(r[0].get<std::optional<std::string>>("b"), std::nullopt);
    EXPECT_EQ(r[0].get<std::optional<int>>("c"), 5);
    // Reading NULL into a type that can't hold it throws, rather than giving a 0 that looks like
    // data.
    EXPECT_THROW(r[0].get<int>("a"), DbError);

    std::optional<std::string> none;
    std::optional<std::string> some = "x";
    auto o = pool()->exec("SELECT $1::text IS NULL, $2::text", {none, some});
    EXPECT_TRUE(o[0].get<bool>(0));
    EXPECT_EQ(o[0].get<std::string>(1), "x");
}

TEST_F(DatabaseTest, WrongReadsAreErrors) {
    // The bigint is above the int maximum of 2147483647, so the same column must fail as int and
    // succeed as std::int64_t.
    auto r = pool()->exec("SELECT 'abc'::text AS t, 3000000000::bigint AS big, 1.5::float8 AS f");
    EXPECT_THROW(r[0].get<std::int64_t>("t"), DbError);
    EXPECT_THROW(r[0].get<int>("big"), DbError) << "out of range for int";
    EXPECT_EQ(r[0].get<std::int64_t>("big"), 3000000000);
    // A fraction is refused instead of being cut to 1.
    EXPECT_THROW(r[0].get<std::int64_t>("f"), DbError);
    EXPECT_THROW(r[0].get<bool>("t"), DbError);
    EXPECT_THROW(r[0].get<std::string>("missing"), DbError);
    EXPECT_EQ(r.columnIndex("big"), 1);
    // Column names match by exact case. Looking up an unknown name gives -1 here, while get with
    // an unknown name throws.
    EXPECT_EQ(r.columnIndex("BIG"), -1);
    EXPECT_EQ(r.columnIndex("missing"), -1);
    // The result has one row, so index 1 is just past the end; row access is checked.
    EXPECT_THROW(r[1], DbError);
}

TEST_F(DatabaseTest, TextArraysRoundTrip) {
    // In PostgreSQL's array text form a bare NULL is a null element, and commas, braces, quotes,
    // backslashes, empty elements and leading spaces need quoting or escaping. Each such string
    // would change its meaning or break the array if written bare.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a"},
        {"", "plain", "with space", "comma,inside", "{braces}", "quote\"d", "back\\slash", "NULL", "null", " lead"},
        {"ünïcödé", "line\nbreak"},
    };
    for (const auto& items : cases) {
        // The server counts the elements itself, so a mistake made alike in writing and reading
        // can't cancel out. cardinality gives 0 for an empty array, where array_length would give
        // NULL.
        auto r = pool()->exec("SELECT $1::text[], cardinality($1::text[])", {Param(items)});
        EXPECT_EQ(r[0].get<std::vector<std::string>>(0), items);
        EXPECT_EQ(r[0].get<int>(1), static_cast<int>(items.size()));
    }
    // A real NULL element reads as an empty text.
    auto r = pool()->exec("SELECT ARRAY['x', NULL]::text[]");
    EXPECT_EQ(r[0].get<std::vector<std::string>>(0), (std::vector<std::string>{"x", ""}));
    // A NULL array stays distinct from an empty one: it reads as nullopt, not as a vector with no
    // elements.
    EXPECT_EQ(pool()->exec("SELECT NULL::text[]")[0].get<std::optional<std::vector<std::string>>>(0), std::nullopt);
}

TEST_F(DatabaseTest, TimestampsRoundTripWhateverTheSessionZone) {
    // Covers a leap day's last microsecond, the epoch, and an instant before 1970 with a single
    // microsecond, where rounding a negative count the wrong way would show.
    const timefmt::TimePoint cases[] = {
        at(2026, 12, 14, 16, 19, 27, 123400),
        at(2024, 2, 29, 23, 59, 59, 999999),
        at(1970, 1, 1, 0, 0, 0, 0),
        at(1899, 12, 31, 12, 0, 0, 1),
    };
    // One connection is kept for the whole loop because SET TimeZone belongs to the session; a
    // statement run through the pool could land on another one.
    auto conn = pool()->acquire();
    // The second and third zones have offsets that are not whole hours, and in 1899 not even whole
    // minutes: St John's was then 3:30:52 behind UTC.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns"}) {
        conn.exec(std::string("SET TimeZone = '") + zone + "'");
        for (const auto& t : cases) {
            SCOPED_TRACE(zone);
            auto r = conn.exec("SELECT $1::timestamptz", {t});
            EXPECT_EQ(r[0].get<timefmt::TimePoint>(0), t) << r[0].raw(0);
        }
        // The instant PostgreSQL itself computes is the same one we read.
        auto r = conn.exec("SELECT '2026-03-01 12:00:00.5+03'::timestamptz, $1::timestamptz = "
                           "'2026-03-01 12:00:00.5+03'::timestamptz",
                           {at(2026, 3, 1, 9, 0, 0, 500000)});
        EXPECT_EQ(r[0].get<timefmt::TimePoint>(0), at(2026, 3, 1, 9, 0, 0, 500000));
        EXPECT_TRUE(r[0].get<bool>(1));
    }
    // The connection returns to the pool the other tests share, and a session setting would
    // otherwise go with it.
    conn.exec("SET TimeZone = 'UTC'");
}

TEST_F(DatabaseTest, ResultsIterateAndCountChanges) {
    auto ins = pool()->exec("INSERT INTO items (id, code) SELECT g, 'c' || g FROM generate_series(1, 3) g");
    EXPECT_EQ(ins.affected(), 3);
    // An INSERT tag carries an object id, here 0, before the row count, so affected must take the
    // last number.
    EXPECT_EQ(ins.commandTag(), "INSERT 0 3");
    std::vector<int> ids;
    // The result is the range expression itself, so it lives until the loop ends and the rows stay
    // readable throughout.
    for (const db::Row& row : pool()->exec("SELECT id FROM items ORDER BY id")) {
        ids.push_back(row.get<int>("id"));
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    // Ids 2 and 3 match, which leaves one row.
    EXPECT_EQ(pool()->exec("DELETE FROM items WHERE id > $1", {1}).affected(), 2);
}

TEST_F(DatabaseTest, ParametersNeverBecomeSql) {
    // Pasted into the SQL text, this would close the literal and the VALUES list and start a
    // second statement.
    const std::string attack = "x'); DROP TABLE items; --";
    pool()->exec("INSERT INTO items (id, code) VALUES ($1, $2)", {1, attack});
    EXPECT_EQ(pool()->exec("SELECT code FROM items")[0].get<std::string>(0), attack);
    // One statement per exec: a second one is refused rather than run.
    EXPECT_THROW(pool()->exec("SELECT 1; DROP TABLE items"), DbError);
    // Shows two things at once: the table still exists, and it holds just the row inserted above.
    EXPECT_EQ(countItems(), 1);
}

TEST_F(DatabaseTest, ConstraintErrorsKeepTheirIdentity) {
    pool()->exec("INSERT INTO items (id, code) VALUES (1, 'a')");
    // A try block instead of EXPECT_THROW, because the caught error's fields are looked at. FAIL
    // leaves the test if nothing is thrown.
    try {
        pool()->exec("INSERT INTO items (id, code) VALUES (2, 'a')");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.isUniqueViolation());
        EXPECT_EQ(e.sqlState(), "23505");
        EXPECT_EQ(e.constraint(), "items_code_key");
        EXPECT_FALSE(e.isConnectionLost());
        // Pins the whole message: severity, the server's primary text, then the SQLSTATE in
        // brackets.
        EXPECT_EQ(std::string(e.what()),
                  "ERROR: duplicate key value violates unique constraint \"items_code_key\" (SQLSTATE 23505)");
    }
    try {
        // The id and code are both unused, and parents is empty, so the foreign key is the only
        // constraint this row breaks.
        pool()->exec("INSERT INTO items (id, code, parent) VALUES (3, 'b', 99)");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.isForeignKeyViolation());
        EXPECT_EQ(e.constraint(), "items_parent_fkey");
    }
    try {
        pool()->exec("SELECT * FROM no_such_table");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "42P01");
        // A missing table involves no constraint, and the accessor then gives an empty string.
        EXPECT_EQ(e.constraint(), "");
    }
    // The connection that saw the errors is fine for the next statement.
    EXPECT_EQ(countItems(), 1);
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBack) {
    {
        auto tx = pool()->begin();
        tx.exec("INSERT INTO items (id, code) VALUES (1, 'kept')");
        // The transaction sees its own row before the commit.
        EXPECT_EQ(tx.one("SELECT count(*) FROM items")[0].get<int>(0), 1);
        tx.commit();
        EXPECT_THROW(tx.exec("SELECT 1"), DbError) << "a finished transaction takes no statements";
        tx.rollback(); // harmless after commit
    }
    {
        auto tx = pool()->begin();
        tx.exec("INSERT INTO items (id, code) VALUES (2, 'dropped')");
        // The count runs on a second connection while tx still holds the first, so only the row
        // committed earlier shows.
        EXPECT_EQ(countItems(), 1) << "other connections don't see uncommitted rows";
    } // destroyed without commit
    EXPECT_EQ(countItems(), 1);
    {
        auto tx = pool()->begin();
        tx.exec("INSERT INTO items (id, code) VALUES (3, 'dropped')");
        tx.rollback();
    }
    EXPECT_EQ(countItems(), 1);

    // Moving a transaction moves the responsibility to end it.
    auto outer = [&] {
        auto tx = pool()->begin();
        tx.exec("INSERT INTO items (id, code) VALUES (4, 'moved')");
        return tx;
    }();
    outer.commit();
    EXPECT_EQ(countItems(), 2);

    // Every connection went back to the pool clean.
    const auto s = pool()->stats();
    EXPECT_EQ(s.acquiredConns, 0);
    EXPECT_EQ(s.totalConns, s.idleConns);
}

TEST_F(DatabaseTest, CommitOfAFailedTransactionIsAnError) {
    auto tx = pool()->begin();
    tx.exec("INSERT INTO items (id, code) VALUES (1, 'a')");
    EXPECT_THROW(tx.exec("INSERT INTO items (id, code) VALUES (2, 'a')"), DbError);
    // PostgreSQL answers COMMIT of an aborted transaction with ROLLBACK.
    try {
        tx.commit();
        FAIL() << "commit passed for success";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()), "commit unexpectedly resulted in rollback");
    }
    // Row 1 was accepted before the failure, yet it goes too: an aborted transaction keeps
    // nothing.
    EXPECT_EQ(countItems(), 0);
}

TEST_F(DatabaseTest, DeferredStatementsGoWithTheCommit) {
    pool()->exec("INSERT INTO items (id, code) VALUES (100, 'taken')");
    const std::string_view insert = "INSERT INTO items (id, code) VALUES ($1, $2)";

    // Guarded groups that fail are undone alone and reported; the rest commits.
    std::vector<std::string> reported;
    // Writes to reported by reference and is called during the commit, so the vector must outlive
    // that call.
    auto report = [&](const DbError& e) { reported.push_back(e.sqlState()); };
    auto tx = pool()->begin();
    tx.exec(insert, {1, "a"});
    tx.deferToCommit({insert, {2, "b"}}, "store b");
    // Row 3 is fine by itself but shares its group with row 4, whose code clashes with row 100, so
    // both are undone. Row 5 stays and row 6 fails alone, which leaves 1, 2, 5 and 100.
    tx.deferGuarded({{{insert, {3, "c"}}, {insert, {4, "taken"}}}, report});
    tx.deferGuarded({{{insert, {5, "e"}}}, report});
    tx.deferGuarded({{{insert, {6, "taken"}}}, report});
    tx.commit();
    // One report for each failing group, not for each statement in it.
    EXPECT_EQ(reported, (std::vector<std::string>{"23505", "23505"}));
    auto ids = pool()->exec("SELECT string_agg(id::text, ',' ORDER BY id) FROM items")[0].get<std::string>(0);
    EXPECT_EQ(ids, "1,2,5,100");

    // A failing deferred statement fails the commit with its operation, and
    // nothing of the transaction stays.
    auto failing = pool()->begin();
    failing.exec(insert, {7, "g"});
    failing.deferToCommit({insert, {8, "taken"}}, "store h");
    try {
        failing.commit();
        FAIL() << "commit passed for success";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "23505");
        // Calling rfind with position 0 can match only at the start, so this asks whether the
        // message begins with the operation's name.
        EXPECT_EQ(std::string(e.what()).rfind("store h: ", 0), 0u) << e.what();
    }
    // The four rows of the first transaction remain. Row 7, which ran without error before the
    // commit, was rolled back with row 8.
    EXPECT_EQ(countItems(), 4);
    const auto s = pool()->stats();
    EXPECT_EQ(s.acquiredConns, 0);
}

TEST_F(DatabaseTest, EachHandsRowsOneAtATime) {
    std::vector<int> seen;
    pool()->each("SELECT g FROM generate_series(1, $1::int) g", {5},
                 [&](const db::Row& row) { seen.push_back(row.get<int>(0)); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));

    // A failing row handler stops the handing; the statement still ends and
    // the connection goes back usable.
    seen.clear();
    auto conn = pool()->acquire();
    // The handler's own exception must reach the caller as it is. Of 1000 rows only the first is
    // handed over, and the rest must not be left on the connection to spoil its next statement.
    EXPECT_THROW(conn.each("SELECT g FROM generate_series(1, 1000) g", {},
                           [&](const db::Row& row) {
                               seen.push_back(row.get<int>(0));
                               throw std::runtime_error("stop");
                           }),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    // The division fails at g = 3, after two good rows, so an error in the middle of a result must
    // surface too, not just one at its start.
    EXPECT_THROW(conn.each("SELECT 1 / (g - 3) FROM generate_series(1, 5) g", {}, [](const db::Row&) {}), DbError);
    EXPECT_EQ(conn.exec("SELECT 7")[0].get<int>(0), 7);

    // A batch right after rows read one at a time gets each statement's rows
    // whole, nulls included.
    conn.each("SELECT g FROM generate_series(1, 2) g", {}, [](const db::Row&) {});
    // The row with g = 2 has NULL in its second column, read below as results[0][1].
    auto results = conn.batch({{"SELECT g, CASE WHEN g = 2 THEN NULL ELSE 'x' END FROM generate_series(1, 3) g", {}},
                               {"SELECT $1::int", {4}}});
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(results[0].size(), 3u);
    EXPECT_EQ(results[0][2].get<int>(0), 3);
    EXPECT_EQ(results[0][0].get<std::string>(1), "x");
    EXPECT_FALSE(results[0][1].get<std::optional<std::string>>(1).has_value());
    EXPECT_EQ(results[1][0].get<int>(0), 4);
}

TEST_F(DatabaseTest, OneWantsExactlyOneRow) {
    pool()->exec("INSERT INTO items (id, code) VALUES (1, 'a'), (2, 'b')");
    auto tx = pool()->begin();
    EXPECT_EQ(tx.one("SELECT code FROM items WHERE id = $1", {2})[0].get<std::string>(0), "b");
    // No row, and on the next line two rows, both throw. The statements themselves succeeded on
    // the server, so the transaction isn't aborted and the insert and commit after them still
    // work.
    EXPECT_THROW(tx.one("SELECT code FROM items WHERE id = $1", {3}), DbError);
    EXPECT_THROW(tx.one("SELECT code FROM items"), DbError);
    EXPECT_EQ(tx.one("INSERT INTO items (id, code) VALUES (3, 'c') RETURNING id")[0].get<int>(0), 3);
    tx.commit();
}

TEST_F(DatabaseTest, BatchesGiveResultsInOrder) {
    auto tx = pool()->begin();
    std::vector<db::Statement> batch;
    for (int i = 1; i <= 5; ++i) {
        batch.push_back({"INSERT INTO items (id, code) VALUES ($1, $2) RETURNING id * 10", {i, "c" + std::to_string(i)}});
    }
    // Queued behind the five inserts, the count must already see them, so its result, at index 5,
    // is 5.
    batch.push_back({"SELECT count(*) FROM items", {}});
    batch.push_back({"UPDATE items SET code = code || '!' WHERE id <= $1", {2}});
    auto results = tx.batch(batch);
    // An assertion that stops the test, because the lines below index up to results[6].
    ASSERT_EQ(results.size(), 7u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i][0].get<int>(0), (i + 1) * 10);
    }
    EXPECT_EQ(results[5][0].get<int>(0), 5);
    EXPECT_EQ(results[6].affected(), 2);
    // An empty batch gives an empty list and leaves the transaction able to commit.
    EXPECT_TRUE(tx.batch({}).empty());
    tx.commit();
    EXPECT_EQ(countItems(), 5);
}

TEST_F(DatabaseTest, AFailingBatchStatementFailsTheWholeBatch) {
    pool()->exec("INSERT INTO items (id, code) VALUES (100, 'taken')");

    // Outside a transaction the batch is one implicit transaction.
    auto conn = pool()->acquire();
    try {
        // Row 1 is valid and row 2 clashes with the code stored above. Row 1 must be undone with
        // it and row 3 must not be stored, so only row 100 is counted afterwards.
        conn.batch({{"INSERT INTO items (id, code) VALUES (1, 'a')", {}},
                    {"INSERT INTO items (id, code) VALUES (2, 'taken')", {}},
                    {"INSERT INTO items (id, code) VALUES (3, 'c')", {}}});
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "23505");
        EXPECT_EQ(e.constraint(), "items_code_key");
    }
    EXPECT_EQ(conn.exec("SELECT count(*) FROM items")[0].get<int>(0), 1) << "nothing of the batch stays";
    // The connection left pipeline mode and works as before.
    EXPECT_EQ(conn.batch({{"SELECT $1::int", {7}}})[0][0].get<int>(0), 7);

    // Inside a transaction the failure aborts it.
    auto tx = pool()->begin();
    tx.exec("INSERT INTO items (id, code) VALUES (4, 'd')");
    // The division touches no table, yet it costs the transaction row 4, which was inserted before
    // the batch.
    EXPECT_THROW(tx.batch({{"SELECT 1/0", {}}, {"SELECT 1", {}}}), DbError);
    EXPECT_THROW(tx.commit(), DbError);
    EXPECT_EQ(conn.exec("SELECT count(*) FROM items")[0].get<int>(0), 1);
}

TEST_F(DatabaseTest, LargeBatchesDoNotStall) {
    // Far more than the socket buffers hold in both directions.
    const std::string payload(2000, 'x');
    std::vector<db::Statement> batch;
    for (int i = 0; i < 3000; ++i) {
        batch.push_back({"SELECT $1::int, $2::text", {i, payload}});
    }
    auto conn = pool()->acquire();
    auto results = conn.batch(batch);
    ASSERT_EQ(results.size(), batch.size());
    EXPECT_EQ(results[2999][0].get<int>(0), 2999);
    EXPECT_EQ(results[2999][0].get<std::string>(1), payload);
}

TEST_F(DatabaseTest, TheHookSeesEveryStatementThatRanBatchesIncluded) {
    struct Seen {
        std::string sql, tag, error;
    };
    // The list and its mutex are shared with the hook, which the pool keeps, so they stay valid
    // whichever is destroyed first.
    auto seen = std::make_shared<std::vector<Seen>>();
    auto mutex = std::make_shared<std::mutex>();
    db::PoolOptions options;
    options.connectionString = s_db->url();
    options.maxConns = 2;
    options.trace = [seen, mutex](std::string_view sql, std::chrono::nanoseconds elapsed, std::string_view tag,
                                  const std::string* error) {
        EXPECT_GE(elapsed.count(), 0);
        std::lock_guard lock(*mutex);
        // The text is copied because the views need not outlive the call. A null error pointer
        // means success and is stored as an empty string.
        seen->push_back({std::string(sql), std::string(tag), error != nullptr ? *error : ""});
    };
    auto traced = db::Pool::open(options, veltmark::testing::kEventLimit);
    {
        // The lock sits in its own scope because the hook takes the same mutex; still holding it
        // when the next statement is traced would deadlock.
        std::lock_guard lock(*mutex);
        seen->clear(); // whatever opening the pool ran
    }

    traced->exec("INSERT INTO items (id, code) VALUES (1, 'a')");
    EXPECT_THROW(traced->exec("INSERT INTO items (id, code) VALUES (1, 'a')"), DbError);
    {
        auto tx = traced->begin();
        tx.batch({{"SELECT 1", {}}, {"UPDATE items SET code = 'b' WHERE id = 1", {}}});
        tx.commit();
    }
    // The failing statement of a batch is traced with its error; the one
    // after it never ran.
    EXPECT_THROW(traced->acquire().batch({{"SELECT 3", {}},
                                          {"INSERT INTO items (id, code) VALUES (1, 'c')", {}},
                                          {"SELECT 4", {}}}),
                 DbError);
    std::lock_guard lock(*mutex);
    // The eight are the insert, its failing repeat, BEGIN, the batch's two statements, COMMIT,
    // SELECT 3 and the failing insert. SELECT 4 must not appear.
    ASSERT_EQ(seen->size(), 8u);
    EXPECT_EQ((*seen)[0].tag, "INSERT 0 1");
    EXPECT_EQ((*seen)[0].error, "");
    EXPECT_EQ((*seen)[1].tag, "");
    EXPECT_NE((*seen)[1].error.find("SQLSTATE 23505"), std::string::npos);
    EXPECT_EQ((*seen)[2].sql, "BEGIN");
    EXPECT_EQ((*seen)[3].sql, "SELECT 1");
    EXPECT_EQ((*seen)[3].tag, "SELECT 1");
    EXPECT_EQ((*seen)[4].tag, "UPDATE 1");
    EXPECT_EQ((*seen)[5].sql, "COMMIT");
    EXPECT_EQ((*seen)[6].sql, "SELECT 3");
    EXPECT_EQ((*seen)[7].sql, "INSERT INTO items (id, code) VALUES (1, 'c')");
    EXPECT_EQ((*seen)[7].tag, "");
    EXPECT_NE((*seen)[7].error.find("SQLSTATE 23505"), std::string::npos);
}

TEST_F(DatabaseTest, ATransactionOpensWithItsFirstStatementAndKeepsItsSettings) {
    auto seen = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    db::PoolOptions options;
    options.connectionString = s_db->url();
    options.maxConns = 1; // every transaction below on the same connection
    options.minConns = 1;
    options.trace = [seen, mutex](std::string_view sql, std::chrono::nanoseconds, std::string_view,
                                  const std::string*) {
        std::lock_guard lock(*mutex);
        seen->emplace_back(sql);
    };
    auto one = db::Pool::open(options, veltmark::testing::kEventLimit);
    // Hands over the statements recorded since the last call and empties the list, so each check
    // sees only its own part.
    auto traced = [&] {
        std::lock_guard lock(*mutex);
        return std::exchange(*seen, {});
    };
    // Throws away whatever opening the pool recorded.
    traced();

    // A transaction that ran nothing sends nothing, committed or not.
    one->begin().commit();
    one->begin().rollback();
    EXPECT_TRUE(traced().empty());

    // The first statement, the first batch and the deferred statements each
    // come after the BEGIN: what they wrote goes with a rollback.
    {
        auto tx = one->begin();
        tx.exec("INSERT INTO items (id, code) VALUES (1, 'a')");
        tx.rollback();
    }
    {
        auto tx = one->begin();
        tx.batch({{"INSERT INTO items (id, code) VALUES (2, 'b')", {}}});
    }
    {
        auto tx = one->begin();
        // Unlike batch, this gives an outcome with an optional error for each statement instead of
        // throwing on the first failure.
        auto outcomes = tx.batchOutcomes({{"INSERT INTO items (id, code) VALUES (3, 'c')", {}}});
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(outcomes[0].error);
    }
    // Counts through the suite's own pool, so this SELECT doesn't enter the trace compared next.
    EXPECT_EQ(countItems(), 0);
    EXPECT_EQ(traced(), (std::vector<std::string>{"BEGIN", "INSERT INTO items (id, code) VALUES (1, 'a')",
                                                  "ROLLBACK", "BEGIN", "INSERT INTO items (id, code) VALUES (2, 'b')",
                                                  "ROLLBACK", "BEGIN", "INSERT INTO items (id, code) VALUES (3, 'c')",
                                                  "ROLLBACK"}));
    {
        auto tx = one->begin();
        // Nothing runs before the commit here, so the commit has to send the BEGIN as well as the
        // deferred insert.
        tx.deferToCommit({"INSERT INTO items (id, code) VALUES (4, 'd')", {}}, "insert d");
        tx.commit();
    }
    EXPECT_EQ(countItems(), 1);

    // A failing first statement fails as itself, and the transaction ends.
    {
        auto tx = one->begin();
        try {
            // Id 4 and code 'd' were committed just above. The BEGIN goes out with this insert,
            // and the caller must still get the insert's own unique violation.
            tx.exec("INSERT INTO items (id, code) VALUES (4, 'd')");
            ADD_FAILURE() << "a duplicate key was written";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.isUniqueViolation()) << e.what();
        }
    }
    {
        auto tx = one->begin();
        auto outcomes = tx.batchOutcomes({{"INSERT INTO items (id, code) VALUES (4, 'd')", {}}, {"SELECT 1", {}}});
        ASSERT_EQ(outcomes.size(), 2u);
        ASSERT_TRUE(outcomes[0].error);
        EXPECT_TRUE(outcomes[0].error->isUniqueViolation());
        EXPECT_TRUE(outcomes[1].error); // never ran
    }

    // Generic plans hold for the transaction that asked, before and after
    // its first statement, and not for the next one on the connection.
    traced();
    {
        auto tx = one->begin();
        // Asked for before anything was sent, the setting must already hold for the first
        // statement.
        tx.preferGenericPlans();
        EXPECT_EQ(tx.exec("SHOW plan_cache_mode")[0].get<std::string>(0), "force_generic_plan");
        tx.commit();
    }
    {
        auto tx = one->begin();
        // The pool has a single connection, so this is the session that was just set to generic
        // plans; "auto", PostgreSQL's default, shows that the setting ended with that transaction.
        EXPECT_EQ(tx.exec("SHOW plan_cache_mode")[0].get<std::string>(0), "auto");
        tx.preferGenericPlans();
        EXPECT_EQ(tx.exec("SHOW plan_cache_mode")[0].get<std::string>(0), "force_generic_plan");
    }
    // The transaction above ended by rollback, not commit, and the setting must be gone after that
    // as well.
    EXPECT_EQ(one->exec("SHOW plan_cache_mode")[0].get<std::string>(0), "auto");
    // Even when generic plans are asked for first, nothing is sent ahead of the BEGIN.
    EXPECT_EQ(traced().front(), "BEGIN");
}

} // namespace
