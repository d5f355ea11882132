// Guarantees that ledger rows are stored with the sign their type calls for,
// that a business's "FIN-" numbers never repeat (behind sequences, numbers
// beyond five digits, many concurrent writers) and that a source record's
// rows are replaced and deleted as one set.

#include "lib/finance/api/ledger/ledger.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/testing/testing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>

namespace veltmark::finance::ledger {
namespace {

// The sign comes from the type alone and the size from the input, so Income given as -250 is
// stored as 250. Types outside the four known words are kept trimmed and end up positive: "
// Transfer " with -40 becomes "Transfer" with 40.
TEST(NormalizeEntry, SignTypeAndStatusRules) {
    struct Case {
        std::string type;
        double amount;
        std::string status;
        std::string wantType;
        double wantAmount;
        std::string wantStatus;
    };
    // Status matching ignores case and surrounding blanks, and unknown words such as "Paid" fall
    // back to "Pending". The last row would accept a negative zero as well, because -0.0 compares
    // equal to 0.
    const std::vector<Case> cases = {
        {"  expense ", 250, "cleared", "Expense", -250, "Cleared"},
        {"Income", -250, "OVERDUE", "Income", 250, "Overdue"},
        {"PAYABLE", 10.5, "", "Payable", -10.5, "Pending"},
        {"payable", -10.5, " Overdue ", "Payable", -10.5, "Overdue"},
        {"receivable", -3, "Paid", "Receivable", 3, "Pending"},
        {" Transfer ", -40, "pending", "Transfer", 40, "Pending"},
        {"", -1, "Cleared", "", 1, "Cleared"},
        {"Expense", 0, "Cleared", "Expense", 0, "Cleared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.amount) + " " + c.status);
        Entry e = normalizeEntry(Entry{.Type = c.type, .Amount = c.amount, .Status = c.status});
        EXPECT_EQ(e.Type, c.wantType);
        EXPECT_EQ(e.Amount, c.wantAmount);
        EXPECT_EQ(e.Status, c.wantStatus);
    }
}

TEST(NormalizeEntry, TrimsTextsAndDatesZeroToNow) {
    // Taken before the call, so a date filled in with the current time can't be earlier than it,
    // while one left at zero would be.
    auto before = timefmt::now();
    Entry e = normalizeEntry(Entry{.Category = " Sales Revenue ", .Counterparty = "\tWalk-in Customer",
                                   .Account = "Cash ", .Reference = " R1", .Description = " POS sale ",
                                   .Notes = " n ", .Source = " pos ", .SourceRecordID = " s1 ",
                                   .SourcePaymentID = " p1 "});
    EXPECT_GE(e.TransactionDate, before);
    for (const auto& [got, want] : std::vector<std::pair<std::string, std::string>>{
             {e.Category, "Sales Revenue"}, {e.Counterparty, "Walk-in Customer"}, {e.Account, "Cash"},
             {e.Reference, "R1"}, {e.Description, "POS sale"}, {e.Notes, "n"}, {e.Source, "pos"},
             {e.SourceRecordID, "s1"}, {e.SourcePaymentID, "p1"}}) {
        EXPECT_EQ(got, want);
    }
}

// Gives each test its own database, connection pool and first business. The helpers read
// m_business at the moment they are called, so a test that reassigns it redirects the ones that
// follow.
class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the null m_db and m_pool are
        // never dereferenced.
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>();
        m_pool = m_db->pool();
        m_business = newBusiness("Corner Shop");
    }

    std::string newBusiness(const std::string& name) {
        return m_pool->exec("INSERT INTO businesses (name) VALUES ($1) RETURNING id::text", {name})[0]
            .get<std::string>(0);
    }

    // An Income entry whose default source and record match the "sale-1" set used in the replace
    // test. Passing a different record id to ReplaceSourceEntries therefore needs an entry built
    // with that same id.
    static Entry entry(double amount, std::string source = "pos", std::string record = "sale-1") {
        return Entry{.Type = "Income", .Category = "Sales Revenue", .Account = "Cash", .Description = "POS sale",
                     .Amount = amount, .Status = "Cleared", .Source = std::move(source),
                     .SourceRecordID = std::move(record)};
    }

    // Commits each entry in a transaction of its own; an empty business stands for the current
    // m_business. If InsertEntry throws, the commit is not reached.
    void insert(const Entry& e, const std::string& business = {}) {
        auto tx = m_pool->begin();
        InsertEntry(tx, business.empty() ? m_business : business, e);
        tx.commit();
    }

    // A row written by other means (older data, the finance module).
    void insertRaw(const std::string& number) {
        // Writes the number as given and leaves the sequence row alone, which lets a test put
        // numbers in use that the sequence knows nothing of. The description 'old' is the mark by
        // which newestNumber and the concurrency test leave these rows out.
        m_pool->exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, "
                     "account, description) VALUES ($1, $2, 'Income', 'Other', 'Cash', 'old')",
                     {m_business, number});
    }

    // An upsert, so it works whether or not the business already has a sequence row. The value is
    // the next number to hand out, not the last one used.
    void setSequence(std::int64_t next) {
        m_pool->exec("INSERT INTO finance_transaction_sequences (business_id, next_number) VALUES ($1, $2) "
                     "ON CONFLICT (business_id) DO UPDATE SET next_number = EXCLUDED.next_number",
                     {m_business, next});
    }

    // An empty result means the business has no sequence row at all, which tells apart "never
    // numbered" from any stored value.
    std::optional<std::int64_t> sequence() {
        auto r = m_pool->exec("SELECT next_number::bigint FROM finance_transaction_sequences WHERE business_id = $1",
                              {m_business});
        if (r.empty()) {
            return std::nullopt;
        }
        return r[0].get<std::int64_t>(0);
    }

    // The condition is spliced into the SQL as text, so it must be a literal written in the test;
    // only the business is bound. Rows with equal created_at are ordered by the number's text,
    // which agrees with numeric order as long as the numbers have the same length.
    std::vector<std::string> numbers(const std::string& where = "TRUE") {
        std::vector<std::string> out;
        for (auto row : m_pool->exec("SELECT transaction_no FROM finance_transactions WHERE business_id = $1 AND " +
                                         where + " ORDER BY created_at, transaction_no",
                                     {m_business})) {
            out.push_back(row.get<std::string>(0));
        }
        return out;
    }

    // Reads the first row without a check, so at least one row not marked 'old' must exist for the
    // current business.
    std::string newestNumber() {
        return m_pool
            ->exec("SELECT transaction_no FROM finance_transactions WHERE business_id = $1 AND description <> 'old' "
                   "ORDER BY created_at DESC, transaction_no DESC LIMIT 1",
                   {m_business})[0]
            .get<std::string>(0);
    }

    // Declared before the pool because members are destroyed in reverse order: the fixture lets go
    // of its pool before the database goes away.
    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
    std::string m_business;
};

TEST_F(LedgerTest, StoresTheNormalisedEntry) {
    // 22:30 in UTC is already the next day in the process's zone (UTC+3).
    auto when = *timefmt::parseRfc3339("2026-03-01T22:30:00Z");
    insert(Entry{.TransactionDate = when, .Type = " expense ", .Category = " Inventory Adjustment ",
                 .Counterparty = "Acme", .Account = "Stock", .Reference = "R-1", .Description = "Restock",
                 .Amount = 250.456, .Status = "cleared", .Notes = "n", .Source = "stock",
                 .SourceRecordID = "mv-1", .SourcePaymentID = ""});
    // The amount is read as text so that the rounding of 250.456 to two decimals is compared
    // exactly instead of through a double.
    db::Result stored = m_pool->exec(
        "SELECT transaction_no, transaction_date::text, transaction_type, category, amount::text, status, source, "
        "source_record_id, source_payment_id, created_by IS NULL FROM finance_transactions WHERE business_id = $1",
        {m_business});
    ASSERT_EQ(stored.size(), 1u);
    db::Row row = stored[0];
    EXPECT_EQ(row.get<std::string>(0), "FIN-00001");
    EXPECT_EQ(row.get<std::string>(1), "2026-03-02");
    EXPECT_EQ(row.get<std::string>(2), "Expense");
    EXPECT_EQ(row.get<std::string>(3), "Inventory Adjustment");
    EXPECT_EQ(row.get<std::string>(4), "-250.46");
    EXPECT_EQ(row.get<std::string>(5), "Cleared");
    EXPECT_EQ(row.get<std::string>(6), "stock");
    EXPECT_EQ(row.get<std::string>(7), "mv-1");
    EXPECT_EQ(row.get<std::string>(8), "");
    // An Entry carries no author, so the column has to be NULL.
    EXPECT_TRUE(row.get<bool>(9));
    // With no rows and no sequence row the highest number is 0, so the statement stores 0 + 2 = 2
    // and hands out 2 - 1 = 1.
    EXPECT_EQ(sequence(), 2);
}

// The missing sequence row is the real proof here: the numbering statement would have created one,
// so a zero amount must be dropped before that statement runs. Negative zero equals 0 and is
// dropped too.
TEST_F(LedgerTest, ZeroAmountWritesNothingAndUsesNoNumber) {
    insert(entry(0));
    insert(entry(-0.0));
    EXPECT_TRUE(numbers().empty());
    EXPECT_FALSE(sequence().has_value());
    insert(entry(5));
    EXPECT_EQ(numbers(), std::vector<std::string>{"FIN-00001"});
}

TEST_F(LedgerTest, NumberFollowsSequenceAndNumbersInUse) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        // Without a value the insert branch of the upsert runs; with one, the conflict branch
        // compares the stored row with the numbers in use.
        std::optional<std::int64_t> sequenceRow;
        std::string want;
        std::int64_t wantSequence;
    };
    // For sequence 20 and highest 25 the upsert stores GREATEST(20, 26) + 1 = 27 and hands out 26.
    // "2024/01-9" reads as 2024019, so 2024020 follows. After 99999 the padding width grows to
    // GREATEST(5, 6) = 6; a fixed width of 5 would make lpad cut 100000 short. The 24-digit text
    // is ignored, leaving 4 as the highest.
    const std::vector<Case> cases = {
        {"first row of a business", {}, std::nullopt, "FIN-00001", 2},
        {"no sequence row, highest in use 7", {"FIN-00007", "FIN-00003"}, std::nullopt, "FIN-00008", 9},
        {"sequence 20 behind highest 25", {"FIN-00025"}, 20, "FIN-00026", 27},
        {"sequence ahead of the rows", {"FIN-00002"}, 40, "FIN-00040", 41},
        {"texts without digits do not count", {"OPENING", "FIN-"}, std::nullopt, "FIN-00001", 2},
        {"all digits of a text read together", {"2024/01-9"}, std::nullopt, "FIN-2024020", 2024021},
        {"beyond five digits keeps every digit", {"FIN-99999"}, std::nullopt, "FIN-100000", 100001},
        {"beyond 32 bits", {"FIN-4294967296"}, 100, "FIN-4294967297", 4294967298},
        {"texts beyond 64 bits cannot be numbers", {"FIN-123456789012345678901234", "FIN-00004"}, std::nullopt,
         "FIN-00005", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh business for each case keeps the rows and sequence of earlier cases out of the
        // calculation, although all cases share one database.
        m_business = newBusiness(c.name);
        for (const std::string& n : c.existing) {
            insertRaw(n);
        }
        if (c.sequenceRow) {
            setSequence(*c.sequenceRow);
        }
        insert(entry(10));
        EXPECT_EQ(newestNumber(), c.want);
        EXPECT_EQ(sequence(), c.wantSequence);
    }
}

// Both the highest number and the sequence row are looked up by business, so the second shop
// starts at 1 after the first has used 2 numbers.
TEST_F(LedgerTest, BusinessesNumberIndependently) {
    std::string other = newBusiness("Other Shop");
    insert(entry(1));
    insert(entry(1));
    insert(entry(1), other);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"FIN-00001", "FIN-00002"}));
    auto otherNo = m_pool->exec("SELECT transaction_no FROM finance_transactions WHERE business_id = $1", {other});
    EXPECT_EQ(otherNo[0].get<std::string>(0), "FIN-00001");
}

TEST_F(LedgerTest, ConcurrentWritersOfOneBusinessGetDistinctNumbers) {
    constexpr int kWriters = 20;
    insertRaw("FIN-00003"); // numbers in use, no sequence row yet
    std::promise<void> go;
    // Holds every writer at the same point until go is set, so that their transactions overlap as
    // much as possible.
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<void>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::async(std::launch::async, [&, i] {
            start.wait();
            auto tx = m_pool->begin();
            // The amount is i + 1 because writer 0 would otherwise pass 0, write no row and break
            // the count.
            InsertEntry(tx, m_business, entry(i + 1, "pos", "sale-" + std::to_string(i)));
            tx.commit();
        }));
    }
    go.set_value();
    for (auto& w : writers) {
        // Rethrows whatever a writer threw, so a failed insert fails the test.
        w.get();
    }
    std::vector<std::string> got = numbers("description <> 'old'");
    std::set<std::string> distinct(got.begin(), got.end());
    std::set<std::string> want;
    // The first writer finds highest 3, stores 5 and gets 4. A writer that waited may still see 3
    // as the highest, but the conflict branch reads the updated sequence row: GREATEST(5, 4) + 1 =
    // 6 is stored and 5 handed out. Twenty writers thus take 4 to 23 and leave 24.
    for (int n = 4; n < 4 + kWriters; ++n) {
        want.insert(fmt::format("FIN-{:05}", n));
    }
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kWriters));
    EXPECT_EQ(distinct, want);
    EXPECT_EQ(sequence(), 4 + kWriters);
}

// Numbers run on across records and sources of the business: sale-1 takes 1 and 2, sale-2 takes 3
// and the stock row takes 4. The stock row shares the record id "sale-1" to show that the source
// is part of the key.
TEST_F(LedgerTest, ReplaceAndDeleteSourceEntries) {
    auto replace = [&](const std::string& record, const std::vector<Entry>& entries) {
        auto tx = m_pool->begin();
        ReplaceSourceEntries(tx, m_business, "pos", record, entries);
        tx.commit();
    };
    replace("sale-1", {entry(100), entry(50)});
    replace("sale-2", {entry(70, "pos", "sale-2")});
    insert(entry(30, "stock", "sale-1")); // same record id, other source
    EXPECT_EQ(numbers("source = 'pos' AND source_record_id = 'sale-1'"),
              (std::vector<std::string>{"FIN-00001", "FIN-00002"}));

    // Replacing gives new numbers in list order and skips amounts of 0.
    replace("sale-1", {entry(0), entry(80), entry(20)});
    EXPECT_EQ(numbers("source = 'pos' AND source_record_id = 'sale-1'"),
              (std::vector<std::string>{"FIN-00005", "FIN-00006"}));

    // Rows 5 and 6 are deleted first, which leaves 4 as the highest in use, yet the new row gets
    // 7. The sequence row remembers numbers that no row holds any more, so deleted numbers are not
    // handed out again.
    replace("sale-1", {entry(0), entry(90)});
    EXPECT_EQ(numbers("source = 'pos' AND source_record_id = 'sale-1'"), std::vector<std::string>{"FIN-00007"});

    replace("sale-1", {});
    EXPECT_TRUE(numbers("source = 'pos' AND source_record_id = 'sale-1'").empty());

    {
        // The second delete matches nothing and must pass without an error, leaving the
        // transaction fit to commit.
        auto tx = m_pool->begin();
        DeleteSourceEntries(tx, m_business, "pos", "sale-2");
        DeleteSourceEntries(tx, m_business, "pos", "no-such-sale");
        tx.commit();
    }
    // Only the other source's row is left.
    EXPECT_EQ(numbers(), std::vector<std::string>{"FIN-00004"});
}

TEST_F(LedgerTest, FailuresAreWrappedAndRollBackTheSet) {
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // exactly when the message begins with the prefix. Exceptions other than Error are not caught
    // and fail the test on their own.
    auto expectPrefix = [](const std::function<void()>& f, const std::string& prefix) {
        try {
            f();
            FAIL() << "expected an error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        }
    };
    expectPrefix(
        [&] {
            auto tx = m_pool->begin();
            InsertEntry(tx, "not-a-uuid", entry(1));
        },
        "insert finance entry: ");
    expectPrefix(
        [&] {
            auto tx = m_pool->begin();
            DeleteSourceEntries(tx, "not-a-uuid", "pos", "sale-1");
        },
        "delete finance source entries: ");

    // An insertion of a replaced set fails (an amount too large for the
    // column); the caller rolls back and the old rows survive.
    {
        // Commits the row that has to survive the failed replacement below.
        auto tx = m_pool->begin();
        ReplaceSourceEntries(tx, m_business, "pos", "sale-1", {entry(10)});
        tx.commit();
    }
    expectPrefix(
        [&] {
            auto tx = m_pool->begin();
            // The old row is deleted and 20 is a valid amount, but 1e15 makes the call throw
            // before the commit. Delete and inserts share the transaction, so all of it is undone
            // and FIN-00001 is still there.
            ReplaceSourceEntries(tx, m_business, "pos", "sale-1", {entry(20), entry(1e15)});
            tx.commit();
        },
        "insert finance entry: ");
    EXPECT_EQ(numbers("source = 'pos'"), std::vector<std::string>{"FIN-00001"});
}

} // namespace
} // namespace veltmark::finance::ledger
