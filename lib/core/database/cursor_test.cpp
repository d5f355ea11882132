// A cursor holds one row at a time, however wide its rows and however many a
// batch asks, sizes its batches in bytes from the widths it saw, and after a
// stop or a throw makes and drops no more than about two batches' bytes,
// leaving its connection clean.

#include "lib/core/database/cursor.hpp"

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace veltmark;
using db::wire::ConnState;
using db::wire::Cursor;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>(false);
        db::wire::connect(m_slot, m_db->url(), {});
        // Counts the rows the database made: a rollback leaves it alone.
        db::wire::run(m_slot, "CREATE TEMPORARY SEQUENCE made", {}, true);
    }

    /// The rows the database made since the last call.
    long madeSince() {
        const long made = db::wire::run(m_slot, "SELECT last_value - CASE WHEN is_called THEN 0 ELSE 1 END FROM made",
                                        {}, true)[0]
                              .get<std::int64_t>(0);
        const long since = made - m_made;
        m_made = made;
        return since;
    }

    /// `rows` rows of `width` bytes each, each counted in `made`.
    static std::string wideRows(std::size_t rows, std::size_t width) {
        return "SELECT g, nextval('made') AS n, repeat('x', " + std::to_string(width) +
               ") AS wide FROM generate_series(1, " + std::to_string(rows) + ") AS g";
    }

    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
    ConnState m_slot;
    db::TraceHook m_trace;
    long m_made = 0;
};

} // namespace

// Rows of 3 MB, fewer than the first batch asks: the cursor holds one of them
// at a time, never the batch, and hands each whole, in order.
TEST_F(CursorTest, HoldsOneRowAtATimeHoweverWide) {
    constexpr std::size_t kWidth = 3 * kMiB;
    constexpr std::size_t kRows = 12;
    static_assert(kRows < Cursor::kFirstBatch);
    Cursor cursor(m_slot, {"BEGIN"}, wideRows(kRows, kWidth), {}, m_trace);
    std::size_t handed = 0;
    EXPECT_TRUE(cursor.rows([&](const db::Row& row) {
        ++handed;
        EXPECT_EQ(row.get<int>(0), static_cast<int>(handed));
        EXPECT_EQ(row.raw(2).size(), kWidth);
        return true;
    }));
    cursor.commit();
    EXPECT_EQ(handed, kRows);
    EXPECT_GE(cursor.heldMostBytes(), kWidth);
    EXPECT_LE(cursor.heldMostBytes(), kWidth + 64) << "the cursor held more than one row at once";
    EXPECT_FALSE(m_slot.broken);
}

// Narrow rows go in few large batches, wide ones in batches of a few
// megabytes; either way every row comes once.
TEST_F(CursorTest, SizesItsBatchesInBytes) {
    struct Case {
        std::size_t rows;
        std::size_t width;
        std::size_t mostFetches;
    };
    const Case cases[] = {
        // The first batch, then batches of the most rows; the last comes
        // short and ends the cursor.
        {39'000, 8, 1 + 39'000 / Cursor::kMostRows + 1},
        // 200 KB rows: the first batch, then twenty rows a batch.
        {120, 200 * 1024, 1 + (120 - Cursor::kFirstBatch) / 20 + 1},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows of " << c.width << " bytes");
        Cursor cursor(m_slot, {"BEGIN"}, wideRows(c.rows, c.width), {}, m_trace);
        std::size_t handed = 0;
        EXPECT_TRUE(cursor.rows([&](const db::Row&) { return ++handed > 0; }));
        cursor.commit();
        EXPECT_EQ(handed, c.rows);
        EXPECT_LE(cursor.fetches(), c.mostFetches);
        EXPECT_GE(cursor.fetches(), c.mostFetches - 1);
        EXPECT_LE(cursor.heldMostBytes(), c.width + 64);
        EXPECT_EQ(madeSince(), static_cast<long>(c.rows));
    }
}

// Rows of two widths, one in two 200 KB, the first among them: the batches
// are sized from the widths of both, as if every row had been measured,
// though most narrow rows are not.
TEST_F(CursorTest, SizesItsBatchesFromRowsOfEveryWidth) {
    constexpr std::size_t kRows = 400;
    constexpr std::size_t kWide = 200 * 1024;
    Cursor cursor(m_slot, {"BEGIN"},
                  "SELECT g, nextval('made') AS n, repeat('x', CASE WHEN g % 2 = 1 THEN " + std::to_string(kWide) +
                      " ELSE 8 END) AS wide FROM generate_series(1, " + std::to_string(kRows) + ") AS g",
                  {}, m_trace);
    std::size_t handed = 0;
    EXPECT_TRUE(cursor.rows([&](const db::Row&) { return ++handed > 0; }));
    cursor.commit();
    EXPECT_EQ(handed, kRows);
    // About 100 KB a row on average: some forty rows a batch after the first
    // two (the second sized from the first row alone).
    const std::size_t perBatch = Cursor::kBatchBytes / (kWide / 2);
    const std::size_t expected = 2 + (kRows - Cursor::kFirstBatch - Cursor::kBatchBytes / kWide) / perBatch;
    EXPECT_LE(cursor.fetches(), expected + 2);
    EXPECT_GE(cursor.fetches(), expected - 2);
    EXPECT_EQ(madeSince(), static_cast<long>(kRows));
}

// A stop or a throw mid-way makes the database produce at most the rest of
// the batches under way, about two batches' bytes (here 200 KB rows: twenty
// a batch), whatever the statement could still give; the rows after the stop
// are not handed, and the connection's next statement runs.
TEST_F(CursorTest, AStopDropsAtMostTheBatchesUnderWay) {
    constexpr std::size_t kWidth = 200 * 1024;
    const std::size_t perBatch = Cursor::kBatchBytes / kWidth;
    struct Case {
        std::size_t stop;
        bool throws;
    };
    const Case cases[] = {{1, false},  {Cursor::kFirstBatch, false}, {Cursor::kFirstBatch + 7, false},
                          {150, false}, {2, true},                   {Cursor::kFirstBatch + 3, true}};
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << "stop at " << c.stop << (c.throws ? " by a throw" : ""));
        std::size_t handed = 0;
        {
            Cursor cursor(m_slot, {"BEGIN"}, wideRows(100'000, kWidth), {}, m_trace);
            auto read = [&] {
                return cursor.rows([&](const db::Row&) {
                    if (++handed < c.stop) {
                        return true;
                    }
                    if (c.throws) {
                        throw std::runtime_error("the reader left");
                    }
                    return false;
                });
            };
            if (c.throws) {
                EXPECT_THROW(read(), std::runtime_error);
            } else {
                EXPECT_FALSE(read());
                cursor.commit();
            }
            EXPECT_LE(cursor.heldMostBytes(), kWidth + 64);
        }
        EXPECT_EQ(handed, c.stop);
        const long made = madeSince();
        EXPECT_GE(made, static_cast<long>(c.stop));
        EXPECT_LE(made, static_cast<long>(std::max(c.stop, Cursor::kFirstBatch) + 2 * perBatch))
            << "the statement ran on after the stop";
        EXPECT_FALSE(m_slot.broken);
        EXPECT_EQ(db::wire::run(m_slot, "SELECT 1", {}, true)[0].get<int>(0), 1);
    }
}
