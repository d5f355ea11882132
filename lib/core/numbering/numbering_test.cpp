// Record numbers: the code format, and the counter steps run on a real
// database inside the inserting statement (first numbers, prefixes, numbers
// past 99999, concurrent creators, rollbacks and reused receipt numbers).

#include "lib/core/numbering/numbering.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::numbering {
namespace {

using namespace std::chrono_literals;

// The cases straddle the padding edge: 99999 just fills five digits and 100000 goes through
// unpadded. An empty prefix still leaves the hyphen, since format() puts in no default prefix.
TEST(NumberingFormat, PadsToFiveDigitsAndNeverCuts) {
    struct Case {
        std::string_view prefix;
        std::int64_t n;
        std::string_view code;
    };
    const Case cases[] = {
        {"SAL", 1, "SAL-00001"},
        {"PO", 42, "PO-00042"},
        {"INV", 99999, "INV-99999"},
        {"SAL", 100000, "SAL-100000"},
        {"SAL", 1234567, "SAL-1234567"},
        {"X", 0, "X-00000"},
        {"", 7, "-00007"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.prefix, c.n), c.code) << c.prefix << " " << c.n;
    }
}

// Only the exact text "quotation" leaves the invoice counter. Even "receipt" maps to Invoice,
// although Kind::Receipt exists, because the argument is a document type and not a kind's name.
TEST(NumberingFormat, DocumentTypeChoosesTheCounter) {
    EXPECT_EQ(documentKind("quotation"), Kind::Quotation);
    EXPECT_EQ(documentKind("invoice"), Kind::Invoice);
    EXPECT_EQ(documentKind("receipt"), Kind::Invoice);
    EXPECT_EQ(documentKind(""), Kind::Invoice);
}

// One minimal numbered insert per kind, the way the creators write theirs.
struct KindCase {
    Kind kind;
    std::string insert;
};

// Built once on first use and then only read, so the concurrent test's threads can share it and
// references into it stay valid. Each statement returns its number column under the alias `code`,
// which lets callers read the result the same way for every kind.
const std::vector<KindCase>& kindCases() {
    static const std::vector<KindCase> cases{
        {Kind::Receipt, numberedInsert(Kind::Receipt, R"sql(
            INSERT INTO sales (business_id, receipt_number) SELECT $1, numbering.code FROM numbering
            RETURNING receipt_number AS code)sql")},
        {Kind::Invoice, numberedInsert(Kind::Invoice, R"sql(
            INSERT INTO documents (business_id, document_type, document_number)
            SELECT $1, 'invoice', numbering.code FROM numbering
            RETURNING document_number AS code)sql")},
        {Kind::Quotation, numberedInsert(Kind::Quotation, R"sql(
            INSERT INTO documents (business_id, document_type, document_number)
            SELECT $1, 'quotation', numbering.code FROM numbering
            RETURNING document_number AS code)sql")},
        {Kind::Purchase, numberedInsert(Kind::Purchase, R"sql(
            INSERT INTO purchase_orders (business_id, supplier_name, order_number)
            SELECT $1, 'Acme', numbering.code FROM numbering
            RETURNING order_number AS code)sql")},
        {Kind::Customer, numberedInsert(Kind::Customer, R"sql(
            INSERT INTO customers (business_id, name, phone, customer_code)
            SELECT $1, 'Ann', '', numbering.code FROM numbering
            RETURNING customer_code AS code)sql")},
        {Kind::Supplier, numberedInsert(Kind::Supplier, R"sql(
            INSERT INTO suppliers (business_id, name, phone, supplier_code)
            SELECT $1, 'Acme', '', numbering.code FROM numbering
            RETURNING supplier_code AS code)sql")},
        {Kind::Employee, numberedInsert(Kind::Employee, R"sql(
            INSERT INTO employees (business_id, full_name, employee_code)
            SELECT $1, 'Bo', numbering.code FROM numbering
            RETURNING employee_code AS code)sql")},
        {Kind::Item, numberedInsert(Kind::Item, R"sql(
            INSERT INTO stock_items (business_id, name, item_code)
            SELECT $1, 'Soap', numbering.code FROM numbering
            RETURNING item_code AS code)sql")},
    };
    return cases;
}

// Returns a reference into the static list. A kind added to the enum but not to kindCases() ends
// in the throw when a test asks for it.
const std::string& insertFor(Kind kind) {
    for (const auto& c : kindCases()) {
        if (c.kind == kind) {
            return c.insert;
        }
    }
    throw std::logic_error("no insert for kind");
}

// Fixture for the tests that run the counter steps on PostgreSQL. SetUp() makes a database object
// and a pool for each test, and the helpers create businesses, number records and read or set the
// counters.
class NumberingDb : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp() at once and the test body is not run, so the helpers never
        // meet the null m_pool.
        if (testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<testing::TestDatabase>();
        m_pool = m_db->pool();
    }

    // The id comes back as text so that the same string can be bound as `$1` in later statements.
    // Tests tell businesses apart by this id; names repeat, as several tests make more than one
    // "Shop".
    std::string newBusiness(const std::string& name = "Shop") {
        return m_pool->exec("INSERT INTO businesses (name) VALUES ($1) RETURNING id::text", {name})[0]
            .get<std::string>(0);
    }

    /// Inserts one record of the kind in its own committed transaction.
    std::string create(Kind kind, const std::string& business) {
        auto tx = m_pool->begin(std::chrono::steady_clock::now() + testing::kEventLimit);
        // If the insert throws, commit() is not reached and the exception goes on to the caller,
        // which the receipt test relies on.
        auto code = tx.one(insertFor(kind), {business})[0].get<std::string>("code");
        tx.commit();
        return code;
    }

    // Returns the number the next record will take, not the last one allotted: after "CUS-00001"
    // it is 2. The settings row must already exist, through create() or setSettings(), because the
    // first result row is read without a check.
    std::int64_t counter(Kind kind, const std::string& business) {
        // Column names come from the fixed kind table, never from input.
        const std::string sql = "SELECT " + std::string(columns(kind).counterColumn) +
                                "::bigint FROM business_settings WHERE business_id = $1";
        return m_pool->exec(sql, {business})[0].get<std::int64_t>(0);
    }

    // Writes the prefix and counter of one kind, whether or not the business has a settings row
    // yet; on an existing row the other kinds' columns stay as they are. `next` is the number the
    // following create() gets, so 7 leads to "RCT-00007".
    void setSettings(const std::string& business, Kind kind, const std::string& prefix, int next) {
        const std::string sql = "INSERT INTO business_settings (business_id, " +
                                std::string(columns(kind).prefixColumn) + ", " +
                                std::string(columns(kind).counterColumn) +
                                ") VALUES ($1, $2, $3) ON CONFLICT (business_id) DO UPDATE SET " +
                                std::string(columns(kind).prefixColumn) + " = EXCLUDED." +
                                std::string(columns(kind).prefixColumn) + ", " +
                                std::string(columns(kind).counterColumn) + " = EXCLUDED." +
                                std::string(columns(kind).counterColumn);
        m_pool->exec(sql, {business, prefix, next});
    }

    // Members are destroyed in reverse order, so the fixture lets go of m_pool before m_db is
    // destroyed.
    std::unique_ptr<testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
};

TEST_F(NumberingDb, FirstRecordOfEachKindCreatesTheSettingsRowWithDefaults) {
    for (const auto& c : kindCases()) {
        // A new business for each kind has no settings row, so every pass takes the step's insert
        // path: it stores 2 and returns 2 - 1 = 1 as the number.
        const auto business = newBusiness();
        EXPECT_EQ(create(c.kind, business), std::string(columns(c.kind).defaultPrefix) + "-00001");
        EXPECT_EQ(counter(c.kind, business), 2);
        // Every other column of the new row holds its default.
        auto row = m_pool->exec("SELECT currency_code, receipt_prefix, next_receipt_number + next_invoice_number"
                                " + next_quotation_number + next_purchase_number + next_customer_number"
                                " + next_supplier_number + next_employee_number + next_item_number AS counters"
                                " FROM business_settings WHERE business_id = $1",
                                {business});
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].get<std::string>("currency_code"), "UGX");
        // The step names no prefix column when it inserts, so this text comes from the column's
        // default, whichever kind is being created.
        EXPECT_EQ(row[0].get<std::string>("receipt_prefix"), "SAL");
        EXPECT_EQ(row[0].get<std::int64_t>("counters"), 9); // seven at 1, this kind's at 2
    }
}

// Invoices and quotations share the `documents` table but not a counter: the quotation in between
// does not move the second invoice past 2. The other business starts at 1 because its counters sit
// in its own row.
TEST_F(NumberingDb, KindsOfOneBusinessCountApart) {
    const auto business = newBusiness();
    EXPECT_EQ(create(Kind::Invoice, business), "INV-00001");
    EXPECT_EQ(create(Kind::Quotation, business), "QUO-00001");
    EXPECT_EQ(create(Kind::Invoice, business), "INV-00002");
    EXPECT_EQ(create(Kind::Receipt, business), "SAL-00001");
    const auto other = newBusiness("Other");
    EXPECT_EQ(create(Kind::Invoice, other), "INV-00001");
}

// Here the settings row exists before the first record, so the step takes its update path. A
// stored empty prefix falls back to the kind's default, and the run from 99999 crosses from five
// digits to six.
TEST_F(NumberingDb, BusinessPrefixAndCounterAreUsed) {
    struct Case {
        Kind kind;
        std::string prefix;
        int next;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {Kind::Receipt, "RCT", 7, {"RCT-00007", "RCT-00008"}},
        {Kind::Receipt, "", 3, {"SAL-00003"}},
        {Kind::Item, "", 1, {"ITM-00001"}},
        {Kind::Receipt, "SAL", 99999, {"SAL-99999", "SAL-100000", "SAL-100001"}},
        {Kind::Purchase, "PUR", 123456, {"PUR-123456"}},
    };
    for (const auto& c : cases) {
        // Several cases use the receipt counter, so each gets its own business and starts from its
        // own settings.
        const auto business = newBusiness();
        setSettings(business, c.kind, c.prefix, c.next);
        for (const auto& code : c.codes) {
            EXPECT_EQ(create(c.kind, business), code) << c.prefix << " " << c.next;
        }
        // The counter moves by one per code: from 99999, three codes leave it at 100002.
        EXPECT_EQ(counter(c.kind, business), c.next + static_cast<int>(c.codes.size()));
    }
}

// The first customer leaves the counter at 2. The second takes 2 and is rolled back, so the third
// takes 2 again and the counter ends at 3, not 4.
TEST_F(NumberingDb, RolledBackCreationGivesItsNumberBack) {
    const auto business = newBusiness();
    EXPECT_EQ(create(Kind::Customer, business), "CUS-00001");
    {
        auto tx = m_pool->begin(std::chrono::steady_clock::now() + testing::kEventLimit);
        EXPECT_EQ(tx.one(insertFor(Kind::Customer), {business})[0].get<std::string>("code"), "CUS-00002");
        // Undoes the customer row and the counter update together, and releases the settings row's
        // lock, which the next create() needs.
        tx.rollback();
    }
    EXPECT_EQ(create(Kind::Customer, business), "CUS-00002");
    EXPECT_EQ(counter(Kind::Customer, business), 3);
}

TEST_F(NumberingDb, ReceiptNumberUsedTwiceIsRefusedAndCounterStays) {
    const auto business = newBusiness();
    EXPECT_EQ(create(Kind::Receipt, business), "SAL-00001");
    // Winds the counter back so that the next receipt is allotted 1 again, a number this business
    // has already stored.
    setSettings(business, Kind::Receipt, "SAL", 1);
    try {
        create(Kind::Receipt, business);
        FAIL() << "a second SAL-00001 was stored";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.isUniqueViolation()) << e.what();
    }
    // The counter update and the refused insert are one statement, so the failure undoes both and
    // the counter is still 1, not 2.
    EXPECT_EQ(counter(Kind::Receipt, business), 1);

    // Codes without a unique constraint simply repeat.
    EXPECT_EQ(create(Kind::Customer, business), "CUS-00001");
    setSettings(business, Kind::Customer, "CUS", 1);
    EXPECT_EQ(create(Kind::Customer, business), "CUS-00001");
}

// Eight threads create receipts for two businesses, with some rollbacks and some quotations mixed
// in. Afterwards each business's committed codes must run from 1 without a gap, and agree with its
// counter and its stored rows.
TEST_F(NumberingDb, ConcurrentCreatorsGetDistinctNumbersWithoutGaps) {
    const auto shop = newBusiness("Shop");
    const auto other = newBusiness("Other");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 12;

    // Guards `committed` and `failures` while the threads run; after the joins they are read
    // without it.
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> committed; // business -> codes
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it. The other locals are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Threads of both businesses, receipts and quotations mixed: all
            // of a business's counters live in its one settings row.
            const auto& business = t % 4 == 3 ? other : shop;
            // An exception leaving a thread's function would end the whole program, so its message
            // is kept and checked after the joins.
            try {
                for (int i = 0; i < kPerThread; ++i) {
                    auto tx = m_pool->begin(std::chrono::steady_clock::now() + testing::kEventLimit);
                    auto code = tx.one(insertFor(Kind::Receipt), {business})[0].get<std::string>("code");
                    if (i % 4 == 1) {
                        tx.rollback(); // its number must go to a later creator
                        continue;
                    }
                    // Advances a second counter in the same settings row within one transaction.
                    // It happens at i = 0, 3 and 6; 9 has already been rolled back above.
                    if (i % 3 == 0) {
                        tx.one(insertFor(Kind::Quotation), {business});
                    }
                    tx.commit();
                    // Taken after the commit, so a code is listed only once it is stored, and no
                    // thread waits for the mutex while holding the settings row's lock.
                    std::lock_guard lock(mutex);
                    committed[business].push_back(code);
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(failures.empty()) << failures.front();

    for (const auto& business : {shop, other}) {
        auto codes = committed[business];
        // Threads may list their codes in another order than they were allotted. Sorting as text
        // matches number order here because all the codes are padded to the same length.
        std::sort(codes.begin(), codes.end());
        std::vector<std::string> expected;
        for (std::size_t n = 1; n <= codes.size(); ++n) {
            expected.push_back(format("SAL", static_cast<std::int64_t>(n)));
        }
        EXPECT_EQ(codes, expected) << "numbers of one business must be 1..N without gaps or repeats";
        // With N committed receipts the next number is N + 1, so rollbacks have used up none.
        EXPECT_EQ(counter(Kind::Receipt, business), static_cast<std::int64_t>(codes.size()) + 1);
        auto stored = m_pool->exec("SELECT count(*)::bigint FROM sales WHERE business_id = $1", {business});
        EXPECT_EQ(stored[0].get<std::int64_t>(0), static_cast<std::int64_t>(codes.size()));
    }
    // Each thread rolls back at i = 1, 5 and 9 and commits the other 9 of its 12 rounds. Six
    // threads serve the shop and two the other business, giving 54 and 18. Without these totals,
    // empty lists would pass the comparison of codes above.
    EXPECT_EQ(committed[shop].size(), 6u * 9u);
    EXPECT_EQ(committed[other].size(), 2u * 9u);
}

} // namespace
} // namespace veltmark::numbering
