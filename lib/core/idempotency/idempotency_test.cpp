// Guarantees that a write carrying a request id is performed once however
// often and however concurrently it is sent, that every sender gets the first
// run's answer, and that writes without a request id always run.

#include "lib/core/idempotency/idempotency.hpp"

#include "lib/core/testing/testing.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace veltmark::idempotency {
namespace {

// The answer record of the scratch write below.
struct Answer {
    std::string id;
    std::string note;
};

// Boost.JSON finds this overload and the one below by argument-dependent lookup, so both must stay
// in the namespace of `Answer` and use the same keys. This direction makes the form that is stored
// with the claim; the other one reads it back for a replay.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& v, const Answer& a) {
    v = json::Object{{"id", a.id}, {"note", a.note}};
}

// Throws `BindError` when the stored value is neither an object nor null, because the `Reader`
// constructor refuses it. A stored list such as [1,2] therefore cannot become an `Answer`. The
// reader only points into `v`, which is fine as both strings are copied out before returning.
Answer tag_invoke(const boost::json::value_to_tag<Answer>&, const boost::json::value& v) {
    json::Reader r(v);
    return Answer{r.string("id"), r.string("note")};
}

// What one call of `write` gave its sender: `replayed` is true when the answer came from the
// stored claim and no row was inserted. It is a different type from `db::Outcome`, which the last
// test uses for the result of a statement.
struct Outcome {
    Answer answer;
    bool replayed = false;
};

class IdempotencyTest : public ::testing::Test {
protected:
    // `GTEST_SKIP` returns from here and keeps the test body from running, so no test meets the
    // null `m_pool` that an early return leaves behind.
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        // GoogleTest builds a new fixture object for each test, so each one makes its own
        // `TestDatabase`. The exact row totals checked below, and the CREATE TABLE without IF NOT
        // EXISTS, depend on starting without another test's rows.
        m_db = std::make_unique<veltmark::testing::TestDatabase>();
        m_pool = m_db->pool();
        m_pool->exec("CREATE TABLE scratch_writes (id uuid PRIMARY KEY DEFAULT gen_random_uuid(), "
                     "business_id uuid NOT NULL, note text NOT NULL)");
        m_business = newBusiness("Corner Shop");
    }

    std::string newBusiness(const std::string& name) {
        return m_pool->exec("INSERT INTO businesses (name) VALUES ($1) RETURNING id::text", {name})[0]
            .get<std::string>(0);
    }

    // One module write in the standard order: claim, work, store the answer,
    // commit. `holdOpen` keeps the transaction open after the work until the
    // future is ready.
    Outcome write(const std::string& business, const std::string& device, const std::string& request,
                  const std::string& note, std::shared_future<void> holdOpen = {},
                  std::promise<void>* claimed = nullptr) {
        auto tx = m_pool->begin();
        auto result = Begin<Answer>(tx, business, device, request, "test.write");
        // A replay leaves without a commit: it has inserted nothing of its own, and the answer it
        // returns was committed earlier by the first run.
        if (result.Found) {
            return {result.Value, true};
        }
        auto row = tx.one("INSERT INTO scratch_writes (business_id, note) VALUES ($1, $2) RETURNING id::text",
                          {business, note});
        Answer answer{row[0].get<std::string>(0), note};
        // Signalled only after `Begin` and the insert, while the transaction is still open.
        // Whoever waits for it knows that the claim is taken and not yet committed.
        if (claimed != nullptr) {
            claimed->set_value();
        }
        // A default-constructed `shared_future` has no state and must not be waited on, so callers
        // that pass none go straight on.
        if (holdOpen.valid()) {
            holdOpen.wait();
        }
        // The answer is stored before the commit so that the new row, the claim and the answer
        // become visible together. A repeat blocked on the claim's lock wakes at the commit and
        // finds a finished answer, not a bare claim.
        completeInTx(tx, result.claim, "scratch_write", answer.id, answer);
        tx.commit();
        return {answer, false};
    }

    // Reads the first column of the first row, so the query must return at least one row; a plain
    // count(*) does, even over an empty table.
    std::int64_t count(const std::string& sql, const db::Params& params = {}) {
        return m_pool->exec(sql, params)[0].get<std::int64_t>(0);
    }

    std::int64_t writes() { return count("SELECT count(*) FROM scratch_writes"); }
    std::int64_t claims() { return count("SELECT count(*) FROM idempotency_keys"); }

    // Waits (bounded) until `n` sessions of this database wait for a row lock.
    bool waitForLockWaiters(int n) {
        // Polls the server's own view of its sessions instead of sleeping for a guessed time. The
        // filter on the current database keeps lock waits in other databases of the same cluster
        // out of the count.
        return veltmark::testing::eventually([&] {
            return count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND wait_event_type = 'Lock'") >= n;
        });
    }

    // Members are destroyed in reverse order, so the fixture gives up its reference to the pool
    // before the database object goes.
    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
    std::string m_business;
};

TEST_F(IdempotencyTest, RepeatWhileInFlightAndAfterCommitIsPerformedOnce) {
    // Both promises are declared before the futures that use them. The destructor of a future from
    // `std::async` waits for its thread, so the threads end while the promises they refer to still
    // exist.
    std::promise<void> release;
    std::promise<void> claimed;
    std::shared_future<void> hold = release.get_future().share();
    auto first = std::async(std::launch::async,
                            [&] { return write(m_business, "device-a", "req-1", "first", hold, &claimed); });
    // Without this wait the second sender could take the claim first, and the stored note would be
    // "second" instead of "first".
    claimed.get_future().wait();

    // The repeat, with a different body, waits on the claim of the open write.
    auto repeat = std::async(std::launch::async, [&] { return write(m_business, "device-a", "req-1", "second"); });
    // However the test ends, the open write is let go before both are waited for.
    bool released = false;
    // Declared after both futures, so it runs before their destructors. If the next assertion
    // fails, the first write would otherwise wait for `release` for good, and its future's
    // destructor with it. The flag prevents a second `set_value`, which would throw.
    veltmark::testing::AtScopeEnd letGo([&] {
        if (!released) {
            release.set_value();
        }
    });
    ASSERT_TRUE(waitForLockWaiters(1));
    EXPECT_EQ(repeat.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    released = true;
    release.set_value();

    Outcome a = first.get();
    Outcome b = repeat.get();
    // Sent after the commit, so this repeat meets a finished claim, where `b` had to wait for an
    // open one.
    Outcome c = write(m_business, "device-a", "req-1", "third");

    EXPECT_FALSE(a.replayed);
    EXPECT_TRUE(b.replayed);
    EXPECT_TRUE(c.replayed);
    // The repeats carried "second" and "third" yet get "first": the body plays no part in
    // recognising a repeat.
    for (const Outcome* o : {&b, &c}) {
        EXPECT_EQ(o->answer.id, a.answer.id);
        EXPECT_EQ(o->answer.note, "first");
    }
    EXPECT_EQ(writes(), 1);
    db::Result claim = m_pool->exec("SELECT scope, entity_type, entity_id::text, completed_at IS NOT NULL "
                                    "FROM idempotency_keys");
    ASSERT_EQ(claim.size(), 1u);
    db::Row row = claim[0];
    EXPECT_EQ(row.get<std::string>(0), "test.write");
    EXPECT_EQ(row.get<std::string>(1), "scratch_write");
    EXPECT_EQ(row.get<std::string>(2), a.answer.id);
    EXPECT_TRUE(row.get<bool>(3));
}

TEST_F(IdempotencyTest, ManySimultaneousRepeatsWriteOnceAndShareTheAnswer) {
    constexpr int kSenders = 12;
    std::promise<void> go;
    // All senders wait on this one future, so that they reach the claim close together and not in
    // the order their threads were started.
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<Outcome>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::async(std::launch::async, [&, i] {
            start.wait();
            return write(m_business, "device-a", "req-burst", "note " + std::to_string(i));
        }));
    }
    go.set_value();
    std::vector<Outcome> outcomes;
    for (auto& s : senders) {
        outcomes.push_back(s.get());
    }
    EXPECT_EQ(writes(), 1);
    int firstRuns = 0;
    for (const Outcome& o : outcomes) {
        // Which sender wins is left open, so the answers are compared with each other and only the
        // number of first runs is fixed: 1 of the 12, with 11 replays.
        firstRuns += o.replayed ? 0 : 1;
        EXPECT_EQ(o.answer.id, outcomes[0].answer.id);
        EXPECT_EQ(o.answer.note, outcomes[0].answer.note);
    }
    EXPECT_EQ(firstRuns, 1);
}

TEST_F(IdempotencyTest, WriteWithoutRequestIdRunsEveryTime) {
    for (const char* request : {"", "   ", "\t\n"}) {
        SCOPED_TRACE(std::string("request id \"") + request + "\"");
        Outcome a = write(m_business, "device-a", request, "x");
        Outcome b = write(m_business, "device-a", request, "x");
        EXPECT_FALSE(a.replayed);
        EXPECT_FALSE(b.replayed);
        EXPECT_NE(a.answer.id, b.answer.id);
    }
    // Three blank request ids, each sent twice, give 3 × 2 = 6 rows, and none of them leaves a
    // claim.
    EXPECT_EQ(writes(), 6);
    EXPECT_EQ(claims(), 0);
    // Storing an answer for a write without a request id does nothing either.
    Complete(*m_pool, m_business, "device-a", "  ", "scratch_write", "", Answer{"x", "y"});
    EXPECT_EQ(claims(), 0);
}

TEST_F(IdempotencyTest, IdentityIsBusinessTrimmedDeviceAndTrimmedRequest) {
    std::string otherBusiness = newBusiness("Other Shop");
    struct Case {
        const char* name;
        std::string firstBusiness, firstDevice, firstRequest;
        std::string repeatBusiness, repeatDevice, repeatRequest;
        bool sameWrite;
    };
    const std::vector<Case> cases = {
        {"empty and blank device are both cloud", m_business, "", "r1", m_business, "   ", "r1", true},
        {"surrounding blanks are dropped", m_business, " device-a ", " r2", m_business, "device-a", "r2 ", true},
        {"another device is another claim", m_business, "device-a", "r3", m_business, "device-b", "r3", false},
        {"another business is another claim", m_business, "device-a", "r4", otherBusiness, "device-a", "r4", false},
        {"request ids differ", m_business, "device-a", "r5", m_business, "device-a", "r6", false},
    };
    // Each case has request ids of its own, r1 to r6, so a claim left by an earlier case cannot
    // turn a later first write into a replay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome first = write(c.firstBusiness, c.firstDevice, c.firstRequest, "one");
        Outcome repeat = write(c.repeatBusiness, c.repeatDevice, c.repeatRequest, "two");
        EXPECT_FALSE(first.replayed);
        EXPECT_EQ(repeat.replayed, c.sameWrite);
        EXPECT_EQ(repeat.answer.id == first.answer.id, c.sameWrite);
    }
    // The claim is stored under the normalised ids, which is why the blank device is looked up as
    // 'cloud' and " r2" as 'r2'. One row each shows that the repeat added no second claim.
    EXPECT_EQ(count("SELECT count(*) FROM idempotency_keys WHERE device_id = 'cloud' AND request_id = 'r1'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM idempotency_keys WHERE device_id = 'device-a' AND request_id = 'r2'"), 1);
}

TEST_F(IdempotencyTest, RolledBackRunLeavesNoClaim) {
    {
        auto tx = m_pool->begin();
        auto result = Begin<Answer>(tx, m_business, "device-a", "req-fail", "test.write");
        ASSERT_FALSE(result.Found);
        tx.exec("INSERT INTO scratch_writes (business_id, note) VALUES ($1, 'lost')", {m_business});
        // The write fails here; the transaction goes without commit.
    }
    EXPECT_EQ(claims(), 0);
    // The rollback removed the claim along with the 'lost' row, so the same request id runs afresh
    // and its row is the only one left.
    Outcome repeat = write(m_business, "device-a", "req-fail", "again");
    EXPECT_FALSE(repeat.replayed);
    EXPECT_EQ(writes(), 1);
}

TEST_F(IdempotencyTest, StoredAnswerThatCannotBeDecodedIsRequestInProgress) {
    {
        auto tx = m_pool->begin();
        // Commits a claim that has no answer yet, so that the `Complete` below can put a list
        // where `Answer` expects an object.
        auto result = Begin<Answer>(tx, m_business, "device-a", "req-bad", "test.write");
        tx.commit();
    }
    // An answer stored by an operation whose record reads differently.
    Complete(*m_pool, m_business, "device-a", "req-bad", "other", "", json::Value(json::Array{1, 2}));
    auto tx = m_pool->begin();
    try {
        Begin<Answer>(tx, m_business, "device-a", "req-bad", "test.write");
        FAIL() << "expected ErrRequestInProgress";
    } catch (const Error& e) {
        // The failed decoding reaches the caller as this error, not as the `BindError` thrown
        // while reading the list.
        EXPECT_TRUE(e.is(ErrRequestInProgress));
        EXPECT_STREQ(e.what(), "duplicate request is still being processed");
    }
}

TEST_F(IdempotencyTest, AnswerStoredAfterCommitIsReplayed) {
    std::string id;
    {
        auto tx = m_pool->begin();
        auto result = Begin<Answer>(tx, m_business, "", "req-late", "test.write");
        id = tx.one("INSERT INTO scratch_writes (business_id, note) VALUES ($1, 'late') RETURNING id::text",
                    {m_business})[0]
                 .get<std::string>(0);
        tx.commit();
    }
    // The claim was made with another spelling of the blank device; both mean 'cloud', otherwise
    // this update would match no row.
    Complete(*m_pool, m_business, " ", "req-late", "scratch_write", id, Answer{id, "late"});
    Outcome repeat = write(m_business, "", "req-late", "other");
    EXPECT_TRUE(repeat.replayed);
    EXPECT_EQ(repeat.answer.id, id);
    EXPECT_EQ(repeat.answer.note, "late");
    EXPECT_EQ(writes(), 1);

    // A claim that was rolled back is not brought back by a late completion.
    Complete(*m_pool, m_business, "", "req-never", "scratch_write", "", Answer{"x", "y"});
    // Completion is an UPDATE, so without a matching claim it changes nothing and creates nothing.
    EXPECT_EQ(count("SELECT count(*) FROM idempotency_keys WHERE request_id = 'req-never'"), 0);
}

TEST_F(IdempotencyTest, FailingClaimIsWrapped) {
    auto tx = m_pool->begin();
    try {
        Begin<Answer>(tx, "not-a-uuid", "device-a", "req-1", "test.write");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        // `rfind` with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(std::string(e.what()).rfind("begin idempotent request: ", 0), 0u) << e.what();
        EXPECT_FALSE(e.is(ErrRequestInProgress));
    }
}

// The write's next statement goes with the claim: a first run and a write
// without a request id get its result, a replay gets the stored answer, and
// a failing claim fails as the claim whatever the next statement holds.
TEST_F(IdempotencyTest, NextStatementGoesWithTheClaim) {
    const db::Statement next{"SELECT count(*) FROM scratch_writes WHERE business_id = $1", {m_business}};
    // Returns the number of rows that the statement sent with the claim saw, taken before this
    // run's own insert, and stores it as the answer's note.
    auto firstRun = [&](const std::string& request) {
        auto tx = m_pool->begin();
        db::Outcome counted;
        auto result = Begin<Answer>(tx, m_business, "device-a", request, "test.write", next, counted);
        EXPECT_FALSE(result.Found);
        EXPECT_FALSE(counted.error);
        const std::int64_t before = counted.result[0].get<std::int64_t>(0);
        auto row = tx.one("INSERT INTO scratch_writes (business_id, note) VALUES ($1, 'n') RETURNING id::text",
                          {m_business});
        completeInTx(tx, result.claim, "scratch_write", row[0].get<std::string>(0),
                     Answer{row[0].get<std::string>(0), std::to_string(before)});
        tx.commit();
        return before;
    };
    // The first run counts 0 rows; the second, without a request id, counts the 1 row left by the
    // first. The replay further down still answers "0" although two rows exist by then, so its
    // note comes from the store and not from a new count.
    EXPECT_EQ(firstRun("req-1"), 0);
    EXPECT_EQ(firstRun(""), 1);
    {
        auto tx = m_pool->begin();
        db::Outcome counted;
        auto replay = Begin<Answer>(tx, m_business, "device-a", "req-1", "test.write", next, counted);
        EXPECT_TRUE(replay.Found);
        EXPECT_EQ(replay.Value.note, "0");
    }
    EXPECT_EQ(writes(), 2);

    auto tx = m_pool->begin();
    db::Outcome counted;
    try {
        // `next` carries a valid business id, so the malformed one given to the claim is what
        // fails.
        Begin<Answer>(tx, "not-a-uuid", "device-a", "req-2", "test.write", next, counted);
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("begin idempotent request: ", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace veltmark::idempotency
