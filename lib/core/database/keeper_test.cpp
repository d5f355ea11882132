// The keeper of moments holds its moments on the pool's own connections,
// within the pool's size; grows and shrinks while lists share its moments
// without a race; and counts a shared moment against a business that still
// holds it. A read waiting for a place shares a moment kept after it came. A
// claim that waits for a place is woken once one is given back, oldest first
// and one for each place. A moment kept to give fresh ones gives a read that
// came after it a moment that sees what was committed before the read came.

#include "lib/core/database/database.hpp"
#include "lib/core/database/moments.hpp"

#include "lib/core/testing/testing.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace veltmark;
using Go = db::Pool::Go;
namespace vt = veltmark::testing;

namespace {

class KeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<vt::TestDatabase>(false);
    }

    std::shared_ptr<db::Pool> openPool(int maxConns) {
        db::PoolOptions options;
        const std::string url = m_db->url();
        options.connectionString = url + (url.find('?') == std::string::npos ? "?" : "&") + "application_name=pool";
        options.maxConns = maxConns;
        options.minConns = 1;
        return db::Pool::open(options, vt::kEventLimit);
    }
    /// As above, its keeper holding at most `places` moments.
    std::shared_ptr<db::Pool> openPool(int maxConns, std::size_t places) {
        auto pool = openPool(maxConns);
        pool->moments().setPlaces(places);
        return pool;
    }

    /// The connections of the test's pools to its database, the keeper's
    /// included, whatever they are named while it holds them.
    int connections() {
        return m_db->pool()
            ->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND application_name IN ('pool', 'veltmark keeper of moments')")[0]
            .get<int>(0);
    }

    std::unique_ptr<vt::TestDatabase> m_db;
};

/// Pauses a read of `n` rows after its first row for `owner`: the moment
/// kept, or none when the keeper had no place.
std::shared_ptr<const db::Moment> pausedRead(db::Pool& pool, const std::string& owner) {
    std::unique_ptr<db::MomentPlace> place = pool.moments().claim(owner);
    if (place == nullptr) {
        return nullptr;
    }
    return pool.readList(nullptr, place, "SELECT n FROM generate_series(1, 3) n", {},
                         [](const db::Row&) { return Go::Pause; });
}

/// The rows of `table` a read at `moment` sees.
int countAt(db::Pool& pool, const db::Moment& moment, const std::string& table) {
    int n = -1;
    std::unique_ptr<db::MomentPlace> none;
    pool.readList(&moment, none, "SELECT count(*) FROM " + table, {}, [&](const db::Row& row) {
        n = row.get<int>(0);
        return Go::On;
    });
    return n;
}

} // namespace

// Every moment the keeper may hold is held at once, with the pool's other
// connections borrowed: the database sees no more connections than the
// pool's size, and a borrower still finds one the moments leave.
TEST_F(KeeperTest, MomentsAreHeldWithinThePoolsSize) {
    constexpr int kSize = 4;
    auto pool = openPool(kSize);
    ASSERT_EQ(pool->moments().places(), static_cast<std::size_t>(db::momentPlaces(kSize)));
    pool->exec("CREATE TABLE budget_marks (n int)");
    std::vector<std::shared_ptr<const db::Moment>> held;
    for (int i = 0; i < kSize; ++i) {
        // A commit between them: no read shares another's moment.
        pool->exec("INSERT INTO budget_marks VALUES ($1)", {i});
        if (auto moment = pausedRead(*pool, "owner " + std::to_string(i))) {
            held.push_back(std::move(moment));
        }
    }
    EXPECT_EQ(held.size(), pool->moments().places()) << "the keeper kept more moments than its places";
    EXPECT_EQ(pool->moments().heldConnections(), held.size());
    EXPECT_EQ(pool->stats().momentConns, static_cast<std::int64_t>(held.size()));
    EXPECT_EQ(pool->stats().acquiredConns, 0) << "a moment's connection counted as lent to a request";
    std::vector<db::Conn> borrowed;
    for (std::size_t i = held.size(); i < kSize; ++i) {
        borrowed.push_back(pool->acquire());
    }
    EXPECT_LE(connections(), kSize) << "the pool and its keeper hold more connections than the pool's size";
    EXPECT_EQ(pool->stats().totalConns, kSize);
    borrowed.clear();
    // Each moment still sees what its read saw.
    for (const auto& moment : held) {
        std::unique_ptr<db::MomentPlace> none;
        int rows = 0;
        pool->readList(moment.get(), none, "SELECT 1 FROM budget_marks", {}, [&](const db::Row&) {
            ++rows;
            return Go::On;
        });
        EXPECT_GE(rows, 1);
    }
    // Let go, the moments give their connections back to a borrower that
    // needs them, the latest one too, which waits to be shared.
    held.clear();
    for (int i = 0; i < kSize; ++i) {
        borrowed.push_back(pool->acquire(std::chrono::steady_clock::now() + vt::kEventLimit));
    }
    EXPECT_EQ(pool->moments().heldConnections(), 0u);
}

// Readers keep new moments (writes between them) while others share the
// latest and carry on at it, over and over: the keeper grows and shrinks
// under them, and every read sees the rows of its own moment.
TEST_F(KeeperTest, TheKeeperGrowsWhileListsShareItsMoments) {
    constexpr int kKeepers = 8;
    constexpr int kSharers = 4;
    constexpr int kRounds = 40;
    auto pool = openPool(2 * (kKeepers + kSharers) + 2, 2 * (kKeepers + kSharers));
    pool->exec("CREATE TABLE grow_marks (n int)");
    std::atomic<int> wrong{0};
    std::atomic<int> kept{0};
    std::atomic<int> shared{0};
    {
        vt::TestThreads threads;
        for (int t = 0; t < kKeepers + kSharers; ++t) {
            const bool writes = t < kKeepers;
            threads.start([&, t, writes] {
                const std::string owner = "owner " + std::to_string(t % 3);
                auto countAt = [&](const db::Moment& moment) {
                    int n = -1;
                    std::unique_ptr<db::MomentPlace> none;
                    pool->readList(&moment, none, "SELECT count(*) FROM grow_marks", {}, [&](const db::Row& row) {
                        n = row.get<int>(0);
                        return Go::On;
                    });
                    return n;
                };
                for (int round = 0; round < kRounds; ++round) {
                    if (writes) {
                        // A new moment, seeing the row just written.
                        pool->exec("INSERT INTO grow_marks VALUES (1)");
                        std::unique_ptr<db::MomentPlace> place = pool->moments().claim(owner);
                        if (place == nullptr) {
                            continue;
                        }
                        int first = -1;
                        const auto moment = pool->readList(
                            nullptr, place, "SELECT count(*) FROM grow_marks UNION ALL SELECT 0", {},
                            [&](const db::Row& row) {
                                first = row.get<int>(0);
                                return Go::Pause;
                            });
                        ++kept;
                        wrong += moment == nullptr || countAt(*moment) != first ? 1 : 0;
                        continue;
                    }
                    std::shared_ptr<const db::Moment> latest;
                    try {
                        latest = pool->moment();
                    } catch (const db::DbError&) {
                        continue; // no place free this round
                    }
                    const auto same = pool->moments().shareSeeing(latest->visible(), owner);
                    if (same == nullptr) {
                        continue; // another became the latest meanwhile
                    }
                    ++shared;
                    wrong += countAt(*same) != countAt(*latest) ? 1 : 0;
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0) << "a read at its moment saw other rows than its first read";
    EXPECT_GT(kept.load(), 0);
    EXPECT_GT(shared.load(), 0) << "no read shared a moment";
}

// A moment one business kept and another's read shares counts against the
// one that still holds it once the first lets it go: the first business is
// then not held to its share by another's reads.
TEST_F(KeeperTest, ASharedMomentCountsAgainstABusinessThatHoldsIt) {
    auto pool = openPool(6, 4);
    db::Moments& moments = pool->moments();
    auto kept = pausedRead(*pool, "a");
    ASSERT_NE(kept, nullptr);
    auto shared = moments.shareSeeing(kept->visible(), "b");
    ASSERT_NE(shared, nullptr) << "a read that sees the same did not share the moment";
    auto own = moments.claim("b");
    ASSERT_NE(own, nullptr);
    kept.reset();
    // a holds nothing now: b holds two places (its own, and the moment it
    // shares), so a is sure of its share of two.
    auto first = moments.claim("a");
    auto second = moments.claim("a");
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr) << "the moment b shares still counted against a";
    EXPECT_EQ(moments.claim("b"), nullptr) << "no place is left";
}

// A read that came after a moment was kept never shares it: the moment may
// miss what was committed before the read came. A moment kept after the read
// came sees all of that: a claim waiting for a place with the read's time is
// woken once such a moment is kept, and the read shares that moment instead.
TEST_F(KeeperTest, AReadWaitingForAPlaceSharesAMomentKeptAfterItCame) {
    auto pool = openPool(6, 2);
    db::Moments& moments = pool->moments();
    auto before = pausedRead(*pool, "a");
    ASSERT_NE(before, nullptr);
    const auto came = db::Moments::Clock::now();
    EXPECT_EQ(moments.shareSince(came, "b"), nullptr) << "a moment kept before the read came was shared";

    auto place = moments.claim("c");
    ASSERT_NE(place, nullptr);
    int woken = 0;
    auto waiter = std::make_shared<std::function<void()>>([&] { ++woken; });
    ASSERT_EQ(moments.claim("b", waiter, came), nullptr) << "the keeper had a place left";
    EXPECT_EQ(woken, 0);

    // A commit, so that the next read sees another moment than the first.
    pool->exec("SELECT txid_current()");
    auto after = pool->readList(nullptr, place, "SELECT n FROM generate_series(1, 3) n", {},
                                [](const db::Row&) { return Go::Pause; });
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after->snapshot(), before->snapshot());
    EXPECT_EQ(woken, 1) << "the waiting claim was not woken by the moment kept after it came";
    EXPECT_EQ(moments.waitingClaims(), 0u);
    auto shared = moments.shareSince(came, "b");
    ASSERT_NE(shared, nullptr) << "the moment kept after the read came was not shared";
    EXPECT_EQ(shared->snapshot(), after->snapshot());
    EXPECT_TRUE(shared->kept());
}

// A claim that finds no place and waits for one is called once a place is
// given back, and finds it then; a waiter dropped before that is never
// called and no longer counts as waiting.
TEST(KeeperPlaces, AClaimThatWaitsIsWokenOnceAPlaceIsGivenBack) {
    db::Moments moments;
    moments.setPlaces(1);
    auto held = moments.claim("a");
    ASSERT_NE(held, nullptr);

    int woken = 0;
    int dropped = 0;
    auto waiter = std::make_shared<std::function<void()>>([&] { ++woken; });
    auto gone = std::make_shared<std::function<void()>>([&] { ++dropped; });
    EXPECT_EQ(moments.claim("b", waiter), nullptr);
    EXPECT_EQ(moments.claim("c", gone), nullptr);
    EXPECT_EQ(moments.waitingClaims(), 2u);
    gone.reset(); // its client left
    EXPECT_EQ(moments.waitingClaims(), 1u);
    EXPECT_EQ(woken, 0);

    held.reset();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(moments.waitingClaims(), 0u);
    EXPECT_NE(moments.claim("b", waiter), nullptr) << "the place given back was not found";
    EXPECT_EQ(woken, 1) << "woken more than once";
}

// A place given back wakes one waiting claim, never all of them: the oldest
// whose owner is within its share of the places, the others keeping their
// turn in the line for the next place.
TEST(KeeperPlaces, APlaceGivenBackWakesTheOldestClaimWithinItsShareAlone) {
    db::Moments moments;
    moments.setPlaces(2);
    auto first = moments.claim("a");
    auto second = moments.claim("b");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    std::vector<std::string> woken;
    std::vector<std::shared_ptr<std::function<void()>>> waiters;
    for (const std::string owner : {"b", "c", "d"}) {
        waiters.push_back(std::make_shared<std::function<void()>>([&woken, owner] { woken.push_back(owner); }));
        EXPECT_EQ(moments.claim(owner, waiters.back()), nullptr);
    }
    ASSERT_EQ(moments.waitingClaims(), 3u);

    // "b" holds its share of two places among three owners already: "c",
    // the oldest within its share, is woken alone.
    first.reset();
    EXPECT_EQ(woken, std::vector<std::string>{"c"});
    EXPECT_EQ(moments.waitingClaims(), 2u);
    auto third = moments.claim("c", waiters[1]);
    ASSERT_NE(third, nullptr) << "the place given back was not found";

    // The next place goes to the next in the line.
    second.reset();
    EXPECT_EQ(woken, (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(moments.waitingClaims(), 1u);
}

// A moment kept to give fresh ones gives a read that comes after a commit a
// moment of its own that sees the commit, which the first does not. Its
// transaction lasts while any of its moments is held: its first let go, the
// fresh one still reads; the last let go, its place is free at once.
TEST_F(KeeperTest, AMomentKeptToGiveFreshOnesGivesALaterReadOneThatSeesWhatWasCommitted) {
    auto pool = openPool(6, 2);
    db::Moments& moments = pool->moments();
    pool->exec("CREATE TABLE fresh_marks (n int)");
    auto place = moments.claim("a");
    ASSERT_NE(place, nullptr);
    auto first = pool->keepFreshMoments(place);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(place, nullptr) << "the place stayed the caller's";
    EXPECT_EQ(pool->stats().momentConns, 1);
    EXPECT_EQ(pool->stats().acquiredConns, 0);

    pool->exec("INSERT INTO fresh_marks VALUES (1)");
    auto source = moments.freshSource("b");
    ASSERT_NE(source, nullptr) << "no moment to take a fresh one of";
    auto fresh = moments.fresh(*source, "b");
    source.reset();
    ASSERT_NE(fresh, nullptr) << "no fresh moment was given";
    EXPECT_NE(fresh->snapshot(), first->snapshot());
    EXPECT_NE(fresh->visible(), first->visible());
    EXPECT_EQ(countAt(*pool, *first, "fresh_marks"), 0);
    EXPECT_EQ(countAt(*pool, *fresh, "fresh_marks"), 1) << "the fresh moment missed a commit made before it";

    // Another moment becomes the latest, so that the first waits to be
    // shared no more once unheld.
    pool->exec("INSERT INTO fresh_marks VALUES (2)");
    auto other = pausedRead(*pool, "c");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(moments.claim("d"), nullptr) << "a place was free while both moments were held";
    first.reset();
    EXPECT_TRUE(fresh->kept()) << "the moments' transaction ended with a moment of it still held";
    EXPECT_EQ(countAt(*pool, *fresh, "fresh_marks"), 1);
    EXPECT_EQ(moments.claim("d"), nullptr) << "its place was given back while a moment of it was held";
    fresh.reset();
    EXPECT_NE(moments.claim("d"), nullptr) << "its place was not given back once no moment of it was held";
    EXPECT_TRUE(vt::eventually([&] { return moments.heldConnections() == 1; }))
        << "its connection was not given back";
}

/// How old a moment that gives fresh ones is, of the keeping limit, and
/// whether a read may still take one of it.
struct FreshAge {
    const char* name;
    int minutesOld;
    bool given;
};

class FreshMoments : public KeeperTest, public ::testing::WithParamInterface<FreshAge> {};

// A fresh moment is given only by one that has not yet been kept half the
// limit, so that every read keeps its moment at least that long.
TEST_P(FreshMoments, AreGivenOnlyBeforeHalfTheLimit) {
    const FreshAge& c = GetParam();
    auto pool = openPool(4, 1);
    db::Moments& moments = pool->moments();
    moments.setLimit(std::chrono::minutes(20));
    auto place = moments.claim("a");
    ASSERT_NE(place, nullptr);
    db::Conn conn = pool->acquire();
    std::vector<db::Result> seen =
        conn.batch({db::Statement{db::kBeginFresh, {}},
                    db::Statement{"SELECT pg_current_snapshot()::text, pg_export_snapshot()", {}}});
    ASSERT_EQ(seen.at(1).size(), 1u);
    const auto began = db::Moments::Clock::now() - std::chrono::minutes(c.minutesOld);
    auto first = moments.hold(std::move(place), std::move(conn), seen[1][0].get<std::string>(1),
                              seen[1][0].get<std::string>(0), began, true);
    ASSERT_TRUE(first->kept());
    auto source = moments.freshSource("b");
    EXPECT_EQ(source != nullptr, c.given);
    if (source != nullptr) {
        EXPECT_NE(moments.fresh(*source, "b"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Ages, FreshMoments,
                         ::testing::Values(FreshAge{"Young", 9, true}, FreshAge{"HalfTheLimitOld", 11, false}),
                         [](const auto& info) { return std::string(info.param.name); });
