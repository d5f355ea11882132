// The pool lends at most its maximum, makes the rest wait (and counts them),
// honours deadlines, and gets over connections that the server or the
// network ended.

#include "lib/core/database/database.hpp"
#include "lib/core/database/migrate.hpp"
#include "lib/core/database/moments.hpp"
#include "lib/core/database/test_proxy.hpp"

#include "lib/core/testing/testing.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>

using namespace veltmark;
using namespace std::chrono_literals;
using db::DbError;
using Clock = std::chrono::steady_clock;
namespace vt = veltmark::testing;

namespace {

/// Runs `giveBack` on a thread of `threads` once the calling thread is
/// blocked, so that what the caller waits for comes back during its wait.
void giveBackWhileWaiting(vt::TestThreads& threads, std::function<void()> giveBack) {
    threads.start([giveBack = std::move(giveBack), waiter = vt::currentThreadId()] {
        vt::eventually([&] { return vt::threadAsleep(waiter); });
        giveBack();
    });
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>(false);
    }

    std::shared_ptr<db::Pool> openPool(int maxConns, int minConns, std::string url = {}) {
        db::PoolOptions options;
        options.connectionString = url.empty() ? m_db->url() : url;
        options.maxConns = maxConns;
        options.minConns = minConns;
        return db::Pool::open(options, vt::kEventLimit);
    }

    /// Ends a backend from outside and waits until it is gone.
    void terminate(std::int64_t pid) {
        auto admin = m_db->pool();
        admin->exec("SELECT pg_terminate_backend($1)", {pid});
        EXPECT_TRUE(vt::eventually([&] {
            return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid})[0].get<int>(0) == 0;
        })) << "backend " << pid << " did not end";
        // A backend leaves the activity view before its process ends and
        // closes its socket: the pool can tell the connection is gone only
        // once the process has.
        EXPECT_TRUE(vt::eventually([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }))
            << "backend " << pid << " still runs";
    }

    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
};

TEST_F(PoolTest, OpensItsMinimumAndKeepsToItsMaximum) {
    auto pool = openPool(3, 2);
    auto s = pool->stats();
    EXPECT_EQ(s.maxConns, 3);
    EXPECT_EQ(s.totalConns, 2);
    EXPECT_EQ(s.idleConns, 2);

    // The maximum comes from the URI when the options name none.
    const std::string url = m_db->url();
    auto fromUri = openPool(0, 1, url + (url.find('?') == std::string::npos ? "?" : "&") +
                                      "pool_max_conns=7&pool_min_conns=5");
    EXPECT_EQ(fromUri->stats().maxConns, 7);
    EXPECT_EQ(fromUri->stats().totalConns, 1) << "the options' minimum replaces the URI's";
    EXPECT_EQ(openPool(0, 0)->stats().maxConns, 4);
}

TEST_F(PoolTest, ThreadsBeyondTheMaximumWaitAndAreCounted) {
    auto pool = openPool(2, 2);
    const auto before = pool->stats();
    constexpr int kThreads = 6;
    std::array<std::atomic<int>, kThreads> ids{};
    std::array<std::atomic<bool>, kThreads> holding{};
    std::atomic<int> arrived{0};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    vt::TestThreads threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.start([&, i] {
            ids[i] = vt::currentThreadId();
            ++arrived;
            auto conn = pool->acquire();
            holding[i] = true;
            int now = ++running;
            int p = peak;
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            // The first two hold their connections until every other thread
            // is blocked in the pool, so however slowly threads start, the
            // others find it empty and wait.
            vt::eventually([&] {
                if (arrived < kThreads) {
                    return false;
                }
                for (int j = 0; j < kThreads; ++j) {
                    if (!holding[j] && !vt::threadAsleep(ids[j])) {
                        return false;
                    }
                }
                return true;
            });
            conn.exec("SELECT pg_sleep(0.2)");
            --running;
        });
    }
    threads.join();
    EXPECT_LE(peak.load(), 2);
    const auto s = pool->stats();
    EXPECT_EQ(s.acquireCount - before.acquireCount, kThreads);
    EXPECT_GE(s.emptyAcquireCount - before.emptyAcquireCount, kThreads - 2);
    EXPECT_GE(s.emptyAcquireWaitMs, 100) << "the waiters waited at least one sleep";
    EXPECT_GE(s.acquireDurationMs, s.emptyAcquireWaitMs);
    EXPECT_EQ(s.totalConns, 2);
    EXPECT_EQ(s.acquiredConns, 0);
    EXPECT_EQ(s.canceledAcquireCount, 0);
}

TEST_F(PoolTest, AWaiterGivesUpAtItsDeadline) {
    auto pool = openPool(1, 1);
    std::optional<db::Conn> held(pool->acquire());
    const auto start = Clock::now();
    EXPECT_THROW(pool->acquire(Clock::now() + 150ms), DbError);
    EXPECT_GE(Clock::now() - start, 150ms) << "gave up before its deadline";
    EXPECT_EQ(pool->stats().canceledAcquireCount, 1);

    // A connection coming back wakes a waiter long before its deadline.
    vt::TestThreads giver;
    giveBackWhileWaiting(giver, [&] { held.reset(); });
    auto conn = pool->acquire(Clock::now() + 24h);
    giver.join();
    EXPECT_EQ(conn.exec("SELECT 1")[0].get<int>(0), 1);
}

TEST_F(PoolTest, AWaitWithNoDeadlineOfItsOwnEndsAtThePoolsLimitAndIsCounted) {
    db::PoolOptions options;
    options.connectionString = m_db->url();
    options.maxConns = 1;
    options.minConns = 1;
    options.waitLimit = 150ms;
    auto pool = db::Pool::open(options, vt::kEventLimit);
    auto held = pool->acquire();
    const std::uint64_t before = db::expiredConnectionWaits();
    EXPECT_THROW(pool->acquire(), DbError);
    EXPECT_EQ(db::expiredConnectionWaits(), before + 1);
    EXPECT_EQ(pool->stats().canceledAcquireCount, 1);
}

TEST_F(PoolTest, AStatementPastItsDeadlineIsCancelled) {
    auto pool = openPool(1, 1);
    {
        auto conn = pool->acquire();
        // The statement would run far longer than any test.
        conn.setDeadline(Clock::now() + 200ms);
        try {
            conn.exec("SELECT pg_sleep(3600)");
            FAIL() << "no timeout";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("deadline exceeded"), std::string::npos) << e.what();
        }
    }
    // The server stopped the statement, and the pool replaced the connection.
    EXPECT_EQ(pool->exec("SELECT 2")[0].get<int>(0), 2);
    auto admin = m_db->pool();
    EXPECT_TRUE(vt::eventually([&] {
        return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(3600)' AND "
                           "state = 'active'")[0]
                   .get<int>(0) == 0;
    })) << "the sleeping statement still runs";
}

namespace {

using Go = db::Pool::Go;

/// Reads a list's statement from its start, with no moment to see.
bool readFromStart(db::Pool& pool, std::string_view sql, const db::Params& params,
                   const std::function<Go(const db::Row&)>& onRow) {
    std::unique_ptr<db::MomentPlace> none;
    bool handed = false;
    pool.readList(nullptr, none, sql, params, [&](const db::Row& row) {
        handed = true;
        return onRow(row);
    });
    return handed;
}

} // namespace

// A list read that stops ends its statement there, without a cancel, so a
// stop can land on no other statement: the server makes no more than the
// rest of the batch being handed and the one under way (each row it makes
// draws a number of a temporary sequence, which a rollback leaves drawn),
// the reader sees none after it, no cancel request ever reaches the
// database, and the connection's next statements run whole, whether the
// stop came mid-statement or on its last row, when the statement had
// already ended (where a cancel would only fail what came after it). A row
// callback that throws ends the read at once too.
TEST_F(PoolTest, AStoppedListReadEndsItsStatementWithoutACancel) {
    constexpr int kMany = 5'000'000;
    db::testsupport::ResetProxy proxy(db::testsupport::portOf(m_db->url()));
    auto pool = openPool(1, 1, db::testsupport::throughPort(m_db->url(), proxy.port()));
    // A temporary sequence may be drawn from in a read-only transaction, and
    // what was drawn stays drawn whether the read commits or rolls back. The
    // pool's one connection holds it.
    pool->exec("CREATE TEMPORARY SEQUENCE made_rows");
    pool->exec("CREATE FUNCTION made(n int) RETURNS int LANGUAGE sql VOLATILE AS "
               "$$ SELECT nextval('made_rows')::int $$");
    const auto made = [&] {
        return pool->exec("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM made_rows")[0]
            .get<std::int64_t>(0);
    };
    struct Case {
        int total;
        int stop;
        bool throws;
    };
    const Case cases[] = {{kMany, 3, false}, {3, 3, false}, {kMany, 1, false}, {2, 2, false},
                          {kMany, 200, false}, {128, 128, false}, {kMany, 3, true}, {3, 3, true}};
    for (const Case c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << c.total << " rows, stop at " << c.stop << (c.throws ? " by a throw" : "")
                                              << ", round " << round);
            pool->exec("SELECT setval('made_rows', 1, false)");
            int seen = 0;
            auto read = [&] {
                readFromStart(*pool, "SELECT made(g) FROM generate_series(1, $1::int) AS g",
                              {c.total}, [&](const db::Row&) {
                                  if (++seen < c.stop) {
                                      return Go::On;
                                  }
                                  if (c.throws) {
                                      throw std::runtime_error("the answer's client left");
                                  }
                                  return Go::Stop;
                              });
            };
            if (c.throws) {
                EXPECT_THROW(read(), std::runtime_error);
            } else {
                read();
            }
            EXPECT_EQ(seen, c.stop) << "rows were handed after the stop";
            const std::int64_t rows = made();
            EXPECT_GE(rows, c.stop);
            EXPECT_LE(rows, c.stop + 2 * 1024) << "the statement ran on after the stop";
            // Long enough that a cancel on its way would land on it.
            EXPECT_EQ(pool->exec("SELECT count(*) FROM generate_series(1, 100000), pg_sleep(0.01)")[0]
                          .get<std::int64_t>(0),
                      100000);
            EXPECT_EQ(pool->exec("SELECT 1")[0].get<int>(0), 1);
        }
    }
    EXPECT_EQ(proxy.cancelRequests(), 0) << "a stop sent a cancel";
    EXPECT_EQ(pool->stats().totalConns, 1);
    EXPECT_EQ(proxy.resets(), 0);
}

// A list's statement read through its cursor is planned for its first rows:
// over an index in its order it starts at once, with no sort, though a sort
// of the whole would cost less in all. Shown on the statement as the pool
// sends it, by what it reads of the table: little more than the rows it
// handed, where a sort reads all the owner's 25,000 rows (or all 200,000)
// before its first.
TEST_F(PoolTest, AListReadIsPlannedForItsFirstRows) {
    auto pool = openPool(1, 1);
    pool->exec("CREATE TABLE planned (owner int, at int, id int)");
    // Rows of many owners interleaved; the index in the list's order.
    pool->exec("INSERT INTO planned SELECT g % 8, g, g FROM generate_series(1, 200000) AS g");
    pool->exec("CREATE INDEX planned_order ON planned (owner, at DESC, id DESC)");
    pool->exec("ANALYZE planned");
    // The rows the table's scans have read, as the pool's one connection
    // reports them once it is idle after the first statement.
    const auto rowsRead = [&] {
        pool->exec("SELECT pg_stat_force_next_flush()");
        return pool
            ->exec("SELECT t.seq_tup_read + coalesce(sum(i.idx_tup_read), 0)::bigint FROM pg_stat_user_tables t "
                   "LEFT JOIN pg_stat_user_indexes i ON i.relid = t.relid WHERE t.relname = 'planned' "
                   "GROUP BY t.seq_tup_read")[0]
            .get<std::int64_t>(0);
    };
    const std::string list = "SELECT id FROM planned WHERE owner = 3 ORDER BY at DESC, id DESC";
    const std::int64_t before = rowsRead();
    int rows = 0;
    readFromStart(*pool, list, {}, [&](const db::Row&) { return ++rows < 10 ? Go::On : Go::Stop; });
    EXPECT_EQ(rows, 10);
    const std::int64_t read = rowsRead() - before;
    EXPECT_LT(read, 5000) << "the list's statement read " << read << " rows of its table to hand 10";
}

TEST_F(PoolTest, AnEndedIdleConnectionIsReplaced) {
    auto pool = openPool(1, 1);
    const auto pid = pool->exec("SELECT pg_backend_pid()")[0].get<std::int64_t>(0);
    terminate(pid);
    // The next statement must not be the one that finds out.
    const auto next = pool->exec("SELECT pg_backend_pid()")[0].get<std::int64_t>(0);
    EXPECT_NE(next, pid);
    EXPECT_EQ(pool->stats().totalConns, 1);
}

TEST_F(PoolTest, AConnectionEndedMidStatementFailsThatStatementOnly) {
    auto pool = openPool(1, 1);
    const auto pid = pool->exec("SELECT pg_backend_pid()")[0].get<std::int64_t>(0);
    vt::TestThreads killer;
    killer.start([&] {
        auto admin = m_db->pool();
        vt::eventually([&] {
            return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND state = 'active'", {pid})[0]
                       .get<int>(0) == 1;
        });
        admin->exec("SELECT pg_terminate_backend($1)", {pid});
    });
    try {
        pool->exec("SELECT pg_sleep(3600)");
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.what();
    }
    killer.join();
    EXPECT_EQ(pool->exec("SELECT 3")[0].get<int>(0), 3);
    const auto s = pool->stats();
    EXPECT_EQ(s.totalConns, 1);
    EXPECT_EQ(s.acquiredConns, 0);
}

TEST_F(PoolTest, RecoversAfterTheNetworkDropsEveryConnection) {
    db::testsupport::ResetProxy proxy(db::testsupport::portOf(m_db->url()));
    auto pool = openPool(3, 3, db::testsupport::throughPort(m_db->url(), proxy.port()));
    ASSERT_EQ(pool->stats().idleConns, 3);
    proxy.resetAll();
    EXPECT_EQ(proxy.resets(), 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pool->exec("SELECT $1::int", {i})[0].get<int>(0), i);
    }
    // A reset in the middle of a transaction fails it as a lost connection.
    auto tx = pool->begin();
    proxy.resetOnMarker("lost_in_tx", 1);
    try {
        tx.exec("SELECT 'lost_in_tx'");
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.what();
        EXPECT_TRUE(db::isTransientConnectionError(e.what())) << e.what();
    }
    EXPECT_THROW(tx.commit(), DbError);
    EXPECT_EQ(pool->exec("SELECT 1")[0].get<int>(0), 1);
}

TEST_F(PoolTest, OpenReportsEachStep) {
    auto expectStart = [](const std::function<void()>& f, const std::string& start, const std::string& secret = {}) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const veltmark::Error& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with(start)) << what;
            if (!secret.empty()) {
                EXPECT_EQ(what.find(secret), std::string::npos) << "the password shows: " << what;
            }
        }
    };
    config::DatabaseConfig cfg;

    cfg.url = "postgres://user:s3cr3tpw@[::1/db";
    expectStart([&] { db::open(vt::kEventLimit, cfg); }, "parse database config: ", "s3cr3tpw");
    cfg.url = "postgres://u@127.0.0.1/db?no_such_option=1";
    expectStart([&] { db::open(vt::kEventLimit, cfg); }, "parse database config: ");

    // A port on which nothing listens.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    cfg.url = "postgres://u@127.0.0.1:" + std::to_string(port) + "/db?sslmode=disable";
    expectStart([&] { db::open(vt::kEventLimit, cfg); }, "ping database: ");

    // A peer that accepts and never answers: the limit ends the wait.
    ::listen(s, 4);
    expectStart([&] { db::open(300ms, cfg); }, "ping database: timeout");
    ::close(s);

    // Built from the section, with the hook that the start-up sets.
    std::atomic<int> traced{0};
    db::setDefaultTraceHook([&](std::string_view, std::chrono::nanoseconds, std::string_view, const std::string*) {
        ++traced;
    });
    cfg.url = m_db->url();
    cfg.maxOpenConnections = 3;
    cfg.minOpenConnections = 0; // becomes 2
    auto pool = db::open(vt::kEventLimit, cfg);
    db::setDefaultTraceHook(nullptr);
    EXPECT_EQ(pool->stats().maxConns, 3);
    EXPECT_EQ(pool->stats().totalConns, 2);
    pool->exec("SELECT 1");
    EXPECT_EQ(traced.load(), 1);
}

} // namespace

// A list that pauses keeps its own read's snapshot: the keeper adopts it, so
// the statement runs once and the list's next reads see exactly what its
// first saw, whatever is committed after; a list whose rows end keeps
// nothing. Readers at once each keep the moment of their own read.
TEST_F(PoolTest, AListThatPausesKeepsTheMomentItsFirstReadSaw) {
    constexpr int kReaders = 8;
    // Each reader's moment holds a connection while its next read takes
    // another; a reader that shares another's moment still holds the place
    // it claimed.
    auto pool = openPool(2 * kReaders, 1);
    pool->moments().setPlaces(2 * kReaders);
    pool->exec("CREATE TABLE moment_marks (reader int, round int)");
    constexpr int kRounds = 10;
    std::array<int, kReaders> missed{};
    std::array<int, kReaders> extra{};
    {
        vt::TestThreads threads;
        for (int r = 0; r < kReaders; ++r) {
            threads.start([&, r] {
                for (int round = 0; round < kRounds; ++round) {
                    pool->exec("INSERT INTO moment_marks VALUES ($1, $2)", {r, round});
                    std::unique_ptr<db::MomentPlace> place = pool->moments().claim(std::to_string(r));
                    ASSERT_NE(place, nullptr);
                    int first = 0;
                    const auto moment = pool->readList(
                        nullptr, place, "SELECT count(*) FROM moment_marks WHERE reader = $1 UNION ALL SELECT 0",
                        {r}, [&](const db::Row& row) {
                            first = row.get<int>(0);
                            return Go::Pause;
                        });
                    ASSERT_NE(moment, nullptr);
                    missed[r] += first != round + 1;
                    pool->exec("INSERT INTO moment_marks VALUES ($1, -1)", {r});
                    int later = 0;
                    std::unique_ptr<db::MomentPlace> none;
                    pool->readList(moment.get(), none, "SELECT count(*) FROM moment_marks WHERE reader = $1", {r},
                                   [&](const db::Row& row) {
                                       later = row.get<int>(0);
                                       return Go::On;
                                   });
                    extra[r] += later != round + 1;
                    pool->exec("DELETE FROM moment_marks WHERE reader = $1 AND round = -1", {r});
                }
            });
        }
    }
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(missed[r], 0) << "reader " << r << " missed a row committed before its read";
        EXPECT_EQ(extra[r], 0) << "reader " << r << " saw a row committed after its moment";
    }
    EXPECT_EQ(pool->stats().momentCount + pool->stats().momentShareCount, kReaders * kRounds);

    // Rows that end in one read keep nothing.
    const auto before = pool->stats();
    std::unique_ptr<db::MomentPlace> place = pool->moments().claim("alone");
    EXPECT_EQ(pool->readList(nullptr, place, "SELECT 1", {}, [](const db::Row&) { return Go::Pause; }), nullptr)
        << "a read whose rows ended kept a moment";
    EXPECT_EQ(pool->stats().momentCount, before.momentCount);
}

// A paused read whose snapshot sees what the keeper's latest moment sees
// shares that moment, asking nothing; one that sees otherwise does not.
TEST_F(PoolTest, APausedReadThatSeesWhatTheLatestMomentSeesSharesIt) {
    // What a snapshot sees changes with any write of the cluster: in a cluster
    // of its own, which no other test writes in, only the test's writes do.
    vt::OwnCluster cluster;
    auto pool = openPool(4, 1, cluster.url());
    pool->moments().setPlaces(3);
    pool->exec("ALTER SYSTEM SET autovacuum = off");
    pool->exec("SELECT pg_reload_conf()");
    pool->exec("CREATE TABLE shared_marks (n int)");
    const auto moment = pool->moment();
    ASSERT_FALSE(moment->visible().empty());
    const auto shared = pool->moments().shareSeeing(moment->visible());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->snapshot(), moment->snapshot());

    auto pauseOnce = [&] {
        std::unique_ptr<db::MomentPlace> place = pool->moments().claim("one");
        return pool->readList(nullptr, place, "SELECT n FROM shared_marks UNION ALL SELECT 0 UNION ALL SELECT 1", {},
                              [](const db::Row&) { return Go::Pause; });
    };
    // Nothing was written since the latest moment: the read shares it.
    {
        const auto latest = pool->moment();
        const auto before = pool->stats();
        const auto same = pauseOnce();
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->visible(), latest->visible());
        EXPECT_EQ(same->snapshot(), latest->snapshot()) << "a read that saw what the latest moment saw kept its own";
        EXPECT_EQ(pool->stats().momentShareCount, before.momentShareCount + 1);
        EXPECT_EQ(pool->stats().momentCount, before.momentCount);
    }
    const auto before = pool->stats();

    // Written since: a read now sees otherwise, and keeps its own.
    pool->exec("INSERT INTO shared_marks VALUES (1)");
    const auto own = pauseOnce();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->visible(), moment->visible());
    EXPECT_NE(own->snapshot(), moment->snapshot());
    EXPECT_EQ(pool->stats().momentCount, before.momentCount + 1);
    EXPECT_EQ(pool->moments().shareSeeing("1:1:"), nullptr);
}

// The keeper's places are shared out: an owner alone may claim them all,
// and once another holds some, no owner claims past its share; a place
// given back is free again.
TEST_F(PoolTest, TheKeepersPlacesAreSharedAmongOwners) {
    auto pool = openPool(1, 1);
    db::Moments& moments = pool->moments();
    moments.setPlaces(4);
    std::vector<std::unique_ptr<db::MomentPlace>> a;
    for (int i = 0; i < 3; ++i) {
        a.push_back(moments.claim("a"));
        ASSERT_NE(a.back(), nullptr) << "an owner alone was refused a free place";
    }
    auto b = moments.claim("b");
    ASSERT_NE(b, nullptr) << "a second owner was refused the last place";
    EXPECT_EQ(moments.claim("a"), nullptr) << "no place is left";
    a.pop_back();
    EXPECT_EQ(moments.claim("a"), nullptr) << "an owner past its share took a place another may need";
    auto b2 = moments.claim("b");
    EXPECT_NE(b2, nullptr) << "an owner under its share was refused a free place";

    // A moment no list holds keeps its place only while it is the latest,
    // the one to share: once another is, its place is free at once, not
    // once its transaction has ended.
    a.clear();
    b.reset();
    b2.reset();
    moments.setPlaces(2);
    auto first = pool->moment();
    first.reset();
    pool->exec("SELECT txid_current()"); // a commit: the next moment sees more
    auto second = pool->moment();
    EXPECT_NE(moments.claim("c"), nullptr) << "a moment no list holds kept its place after another became the latest";
}

// A keeper no read holds lets its transaction go, so that it holds no
// snapshot back while no list runs; one still held keeps it.
TEST_F(PoolTest, TheKeeperOfMomentsEndsItsTransactionOnceNoReadHoldsIt) {
    auto pool = openPool(2, 1);
    auto admin = m_db->pool();
    auto keeping = [&] {
        return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                           "AND state = 'idle in transaction' AND backend_xmin IS NOT NULL")[0]
            .get<int>(0);
    };
    auto moment = pool->moment();
    EXPECT_EQ(keeping(), 1);
    moment.reset();
    EXPECT_TRUE(vt::eventually([&] { return keeping() == 0; })) << "the keeper still holds a snapshot";
}

namespace {

/// The keeper's backend that runs its transaction: while a read holds a
/// moment, the only one of the database idle in a transaction that holds a
/// snapshot.
std::int64_t keeperBackend(db::Pool& admin) {
    const db::Result rows = admin.exec("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                       "AND state = 'idle in transaction' AND backend_xmin IS NOT NULL");
    EXPECT_EQ(rows.size(), 1u) << "the keeper's transaction is not the only one idle";
    return rows.empty() ? 0 : rows[0].get<std::int64_t>(0);
}

/// What `SELECT 7` gives at the moment.
int readAt(db::Pool& pool, const db::Moment& moment) {
    int seen = 0;
    std::unique_ptr<db::MomentPlace> none;
    pool.readList(&moment, none, "SELECT 7", {}, [&](const db::Row& row) {
        seen = row.get<int>(0);
        return db::Pool::Go::On;
    });
    return seen;
}

} // namespace

// A keeper connection ended from outside, as a restart of the database or an
// administrator ends it, costs no moment: neither one left idle between the
// keeper's transactions, nor one whose transaction reads still hold (those
// reads have lost their moment, the next ones have a new one).
TEST_F(PoolTest, AKeeperConnectionEndedFromOutsideCostsNoMoment) {
    auto pool = openPool(3, 1);
    pool->moments().setPlaces(2);
    auto admin = m_db->pool();

    std::int64_t pid = 0;
    {
        auto moment = pool->moment();
        pid = keeperBackend(*admin);
    }
    // The keeper's transaction ends once no read holds it; its connection
    // goes back to the pool.
    pool->keepMomentsFor(1ms);
    ASSERT_TRUE(vt::eventually([&] {
        return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND state = 'idle'", {pid})[0]
                   .get<int>(0) == 1;
    })) << "the keeper's transaction did not end";
    pool->keepMomentsFor(20min);
    terminate(pid);
    auto held = pool->moment();
    EXPECT_EQ(readAt(*pool, *held), 7);

    // Ended under a moment that a read holds.
    terminate(keeperBackend(*admin));
    auto next = pool->moment();
    EXPECT_EQ(readAt(*pool, *next), 7);
    EXPECT_THROW(readAt(*pool, *held), db::MomentGone);
    EXPECT_FALSE(held->kept());
}

// Looking for a moment kept since a list came happens on a connection's
// loop, which never waits on the database: a kept connection that something
// came on unasked gives no moment there, and is asked only by a read.
TEST_F(PoolTest, ALookForAMomentKeptSinceAListCameAsksNothing) {
    auto pool = openPool(3, 1);
    pool->moments().setPlaces(2);
    auto admin = m_db->pool();
    const auto came = db::Moments::Clock::now();
    auto held = pool->moment();
    terminate(keeperBackend(*admin));
    EXPECT_EQ(pool->moments().shareSince(came, "b"), nullptr) << "a moment whose connection ended was shared";
    EXPECT_TRUE(held->kept()) << "the look asked the database";
    EXPECT_THROW(readAt(*pool, *held), db::MomentGone);
    EXPECT_FALSE(held->kept());
}

// A keeper connection lost after its export, before a read's first
// statement: the statement cannot import the snapshot, and says the keeper
// lost its connection before anything was read; the next moment comes from a
// new transaction.
TEST_F(PoolTest, AMomentLostWithItsKeeperBeforeTheFirstStatementLeavesTheNextWhole) {
    auto pool = openPool(2, 1);
    auto admin = m_db->pool();
    auto moment = pool->moment();
    terminate(keeperBackend(*admin));
    EXPECT_TRUE(moment->kept()) << "the keeper cannot know yet";
    try {
        readAt(*pool, *moment);
        ADD_FAILURE() << "the snapshot was imported";
    } catch (const db::MomentGone& e) {
        EXPECT_NE(std::string(e.what()).find("the keeper of moments lost its connection"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(moment->kept());
    // The lost connection is gone; the read's is back in the pool.
    EXPECT_EQ(pool->stats().totalConns, 1) << "the failed import cost the pool its connection";
    EXPECT_EQ(pool->stats().idleConns, 1);
    auto next = pool->moment();
    EXPECT_EQ(readAt(*pool, *next), 7);
}

// Only the import of a moment's snapshot tells that the moment is lost: the
// same error state raised by a list's own statement is that statement's
// failure, and leaves the moment kept for the list's next reads.
TEST_F(PoolTest, AStatementsOwnErrorIsNotTakenForALostMoment) {
    auto pool = openPool(2, 1);
    auto moment = pool->moment();
    std::unique_ptr<db::MomentPlace> none;
    try {
        // A step of zero fails with the state a refused snapshot fails with.
        pool->readList(moment.get(), none, "SELECT generate_series(1, 10, 0)", {},
                       [](const db::Row&) { return db::Pool::Go::On; });
        ADD_FAILURE() << "the statement did not fail";
    } catch (const db::MomentGone& e) {
        ADD_FAILURE() << "taken for a lost moment: " << e.what();
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "22023") << e.what();
    }
    EXPECT_TRUE(moment->kept());
    EXPECT_EQ(readAt(*pool, *moment), 7);
}

// With the database's connection slots full (here a role's limit, refused
// with the same SQLSTATE as the server's own), the pool waits for one of its
// connections to come back, or for a slot to free, and a wait that runs out
// counts as one (503, not 500); a moment needs no slot of its own: it stays on
// the connection of the read that kept it.
TEST_F(PoolTest, WhenTheDatabaseIsFullBorrowersWaitForASlot) {
    auto admin = m_db->pool();
    const std::string role = m_db->name() + "_full";
    admin->exec("CREATE ROLE " + role + " LOGIN CONNECTION LIMIT 2");
    const std::string url = m_db->url();
    const std::size_t user = url.find("://") + 3;
    const std::string asRole = url.substr(0, user) + role + url.substr(url.find('@', user));
    {
        auto pool = openPool(4, 1, asRole);
        auto outside = openPool(1, 1, asRole); // the second slot

        std::optional<db::Conn> held(pool->acquire());
        const std::uint64_t before = db::expiredConnectionWaits();
        const auto start = Clock::now();
        try {
            pool->acquire(Clock::now() + 150ms);
            ADD_FAILURE() << "a connection beyond the role's limit";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("too many connections"), std::string::npos) << e.what();
        }
        EXPECT_GE(Clock::now() - start, 150ms) << "gave up before its deadline";
        EXPECT_EQ(db::expiredConnectionWaits(), before + 1) << "not counted as a wait that ran out";

        // Woken by a connection of the pool's own coming back.
        std::optional<db::Conn> first;
        {
            vt::TestThreads giver;
            giveBackWhileWaiting(giver, [&] { held.reset(); });
            first.emplace(pool->acquire(Clock::now() + 24h));
        }
        // Or by a slot freed outside, found after a pause.
        std::optional<db::Conn> second;
        {
            vt::TestThreads giver;
            giveBackWhileWaiting(giver, [&] { outside.reset(); });
            second.emplace(pool->acquire(Clock::now() + 24h));
        }
        EXPECT_EQ(second->exec("SELECT 1")[0].get<int>(0), 1);
        second.reset();
        first.reset();

        // The pool's two idle connections fill the slots: a list that never
        // pauses is served, and so is one that pauses, its moment kept on its
        // own connection while its next read takes the other.
        db::Result idle;
        ASSERT_TRUE(vt::eventually([&] {
            // The outside connection's backend may still be on its way out.
            idle = admin->exec("SELECT pid FROM pg_stat_activity WHERE usename = $1", {role});
            return idle.size() == 2;
        })) << idle.size() << " connections of the role";
        int rows = 0;
        std::unique_ptr<db::MomentPlace> place = pool->moments().claim("full");
        pool->readList(nullptr, place, "SELECT generate_series(1, 5000)", {}, [&](const db::Row&) {
            ++rows;
            return db::Pool::Go::On;
        });
        EXPECT_EQ(rows, 5000);
        place.reset();
        auto moment = pool->moment();
        EXPECT_EQ(readAt(*pool, *moment), 7);
        EXPECT_EQ(pool->stats().totalConns, 2);
    }
    admin->exec("DROP ROLE " + role);
}
