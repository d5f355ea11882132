// The data fixes of the schema list on databases left by older forms of it:
// codes and counters of older records, the owner's employee row, the finance
// counter, ledger rows of archived stock and whole-number quantities.

#include "lib/core/database/migrations/tests/schema_fixture.hpp"

namespace veltmark::schema_test {
namespace {

// Statements 1 to 108: the counters of purchases, customers, suppliers and
// employees exist, no code column does yet.
constexpr std::size_t kBeforeCodes = 108;

// One kind of record that gets a code, as strings that codes() and counter() join into their SQL.
// Table and column names cannot be passed as query parameters, so these must be fixed names from
// the schema, not input values. The insert leaves the code out, so a record starts without one.
struct CodedKind {
    std::string table;
    std::string codeColumn;
    std::string counterColumn;
    std::string prefix;
    // Run both before and after the code columns exist, so it may name only columns that
    // statements 1 to 108 already provide. $2 must land in the column that codes() reads as the
    // name.
    std::string insert; // $1 business, $2 name, $3 created_at
};

// The list is built on the first call and shared by later ones, so a reference to one of its
// elements stays valid through the tests.
const std::vector<CodedKind>& codedKinds() {
    // Each row fills CodedKind in field order. The fields are all strings, so two swapped values
    // would still compile and show up only when the tests run.
    static const std::vector<CodedKind> kinds{
        {"purchase_orders", "order_number", "next_purchase_number", "PO",
         "INSERT INTO purchase_orders (business_id, supplier_name, created_at) VALUES ($1, $2, $3)"},
        {"customers", "customer_code", "next_customer_number", "CUS",
         "INSERT INTO customers (business_id, name, phone, created_at) VALUES ($1, $2, '', $3)"},
        {"suppliers", "supplier_code", "next_supplier_number", "SUP",
         "INSERT INTO suppliers (business_id, name, phone, created_at) VALUES ($1, $2, '', $3)"},
        {"employees", "employee_code", "next_employee_number", "EMP",
         "INSERT INTO employees (business_id, full_name, created_at) VALUES ($1, $2, $3)"},
        {"stock_items", "item_code", "next_item_number", "ITM",
         "INSERT INTO stock_items (business_id, name, created_at) VALUES ($1, $2, $3)"},
    };
    return kinds;
}

// Adds lookups by business to the SchemaDb fixture. Several tests insert the same fixed ids, and
// some read a table without a filter, so each test needs to start from an empty database. The
// pattern is to bring the schema to some point, insert rows as an older database would hold them,
// and migrate again so that the fixes meet that data.
class SchemaBackfill : public SchemaDb {
protected:
    // The id comes back as text, so it can be passed on as a query parameter without a UUID type
    // on the C++ side.
    std::string newBusiness(const std::string& name) {
        return text("INSERT INTO businesses (name) VALUES ($1) RETURNING id::text", {name});
    }

    /// Codes of the business's records of one kind, by name.
    std::map<std::string, std::string> codes(const CodedKind& kind, const std::string& business) {
        // Purchase orders and employees keep the name under another column. A kind added to
        // codedKinds() with yet another one needs its own case here, since the fallback is "name".
        const std::string nameColumn = kind.table == "purchase_orders" ? "supplier_name"
                                       : kind.table == "employees"     ? "full_name"
                                                                       : "name";
        // Keyed by name, so names must be unique within one business and kind: of two rows with
        // the same name only the last one read would remain.
        std::map<std::string, std::string> out;
        for (auto row : query("SELECT " + nameColumn + ", " + kind.codeColumn + " FROM " + kind.table +
                                  " WHERE business_id = $1",
                              {business})) {
            out[row.get<std::string>(0)] = row.get<std::string>(1);
        }
        return out;
    }

    // The cast to text lets INTEGER and BIGINT counters be compared as the same kind of string. A
    // business without a settings row gives "none", which keeps it apart from a real counter
    // value.
    std::string counter(const CodedKind& kind, const std::string& business) {
        auto result = query("SELECT " + kind.counterColumn + "::text FROM business_settings WHERE business_id = $1",
                            {business});
        return result.empty() ? "none" : result[0].get<std::string>(0);
    }
};

// Stops the schema before the code columns, stores records without codes, then runs the whole list
// twice. The first run checks numbering and counters for three situations of a business, the
// second checks records that arrive without a code afterwards.
TEST_F(SchemaBackfill, OlderRecordsGetCodesInCreationOrderAndCountersFollow) {
    migrateFirst(kBeforeCodes);
    const auto shop = newBusiness("Shop");           // counters at 1: numbered from its records
    const auto busy = newBusiness("Busy");           // counters already past 1: left alone
    const auto bare = newBusiness("No settings row"); // records but no settings row
    // Only business_id is given, so the counters that exist by now take their column default of 1.
    script("INSERT INTO business_settings (business_id) SELECT id FROM businesses WHERE name = 'Shop'");
    // The item counter is left out because its column does not exist yet at statement 108. The
    // other four are set to 9, well past the single record of each kind that this business gets.
    query("INSERT INTO business_settings (business_id, next_purchase_number, next_customer_number,"
          " next_supplier_number, next_employee_number) VALUES ($1, 9, 9, 9, 9)",
          {busy});
    for (const auto& kind : codedKinds()) {
        // Inserted out of order: the codes follow created_at, not insertion.
        query(kind.insert, {shop, "C", "2024-03-03T10:00:00Z"});
        query(kind.insert, {shop, "A", "2024-03-01T10:00:00Z"});
        query(kind.insert, {shop, "B", "2024-03-02T10:00:00Z"});
        query(kind.insert, {busy, "A", "2024-03-01T10:00:00Z"});
        query(kind.insert, {bare, "A", "2024-03-01T10:00:00Z"});
    }

    migrateAll();
    for (const auto& kind : codedKinds()) {
        const std::string p = kind.prefix + "-";
        // Insertion order was C, A, B, yet A from 1 March gets 00001, B from 2 March 00002 and C
        // from 3 March 00003. The number is padded with zeros to five digits.
        EXPECT_EQ(codes(kind, shop), (std::map<std::string, std::string>{{"A", p + "00001"}, {"B", p + "00002"},
                                                                          {"C", p + "00003"}}))
            << kind.table;
        // Three records used the numbers 1 to 3, so the next one is 4.
        EXPECT_EQ(counter(kind, shop), "4") << kind.table;
        // The counter at 9 plays no part in the code: the only record is the first of its business
        // and gets 00001.
        EXPECT_EQ(codes(kind, busy).at("A"), p + "00001") << kind.table;
        // The item counter appears only now, at 1, so it follows the records too.
        EXPECT_EQ(counter(kind, busy), kind.table == "stock_items" ? "2" : "9") << kind.table;
        // A missing settings row stops neither the numbering nor the start. The record gets its
        // code, and the row is not created for it, as the next check shows.
        EXPECT_EQ(codes(kind, bare).at("A"), p + "00001") << kind.table;
        EXPECT_EQ(counter(kind, bare), "none") << kind.table;
    }

    // A record created later without a code (a storefront customer, an item
    // received from a purchase) gets its code at the next start: its place
    // among the records still without one, whatever the counter says. An
    // archived record counts for the counter all the same.
    for (const auto& kind : codedKinds()) {
        query(kind.insert, {shop, "D", "2024-04-01T10:00:00Z"});
    }
    // Back at 1, the customer counter counts as unset and is worked out again. The other counters
    // stand at 4 and are left alone, like those of the business "Busy" above.
    query("UPDATE business_settings SET next_customer_number = 1 WHERE business_id = $1", {shop});
    // With the archived A left out there would be three customers and a counter of 4, so the 5
    // expected below shows that the status is not filtered on.
    query("UPDATE customers SET status = 'Archived' WHERE business_id = $1 AND name = 'A'", {shop});
    migrateAll();
    for (const auto& kind : codedKinds()) {
        EXPECT_EQ(codes(kind, shop).at("D"), kind.prefix + "-00001") << kind.table;
        EXPECT_EQ(codes(kind, shop).at("C"), kind.prefix + "-00003") << kind.table;
        // 5 is the four customers A to D plus one. The highest code in use, 00003, would give only
        // 4, so the counter comes from the number of records here.
        EXPECT_EQ(counter(kind, shop), kind.table == "customers" ? "5" : "4") << kind.table;
    }
}

// The rows are inserted after a full migration and removed by the next one, so this covers a fix
// that acts again at a later start and not just when the schema is first built.
TEST_F(SchemaBackfill, OwnerEmployeeRowOfOneShapeIsRemoved) {
    migrateAll();
    script(R"sql(
        INSERT INTO users (id, email) VALUES ('00000000-0000-0000-0000-0000000000a1', 'owner@shop.test'),
                                             ('00000000-0000-0000-0000-0000000000a2', 'manager@shop.test');
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop');
        INSERT INTO business_memberships (user_id, business_id, role) VALUES
            ('00000000-0000-0000-0000-0000000000a1', '00000000-0000-0000-0000-0000000000b1', 'owner'),
            ('00000000-0000-0000-0000-0000000000a2', '00000000-0000-0000-0000-0000000000b1', 'manager');
    )sql");
    struct Case {
        // Also stored as full_name and used to find the row afterwards, so it must differ from
        // case to case.
        std::string name;
        std::string user;
        std::string phone;
        std::string salary;
        bool canLogin;
        bool stays;
    };
    // These ids must match the users inserted by the script above. What sets the two apart is
    // their role in business_memberships.
    const std::string owner = "00000000-0000-0000-0000-0000000000a1";
    const std::string manager = "00000000-0000-0000-0000-0000000000a2";
    // The first case has the shape to be deleted, and each other case changes one property of it,
    // so a failure points at a single condition. In the last case the employee row says 'Owner'
    // like the rest, but the membership of its user is 'manager', so the row stays.
    const Case cases[] = {
        {"exact shape", owner, "", "0", true, false},
        {"with a phone", owner, "0700", "0", true, true},
        {"with a salary", owner, "", "100", true, true},
        {"without sign-in", owner, "", "0", false, true},
        {"member who is no owner", manager, "", "0", true, true},
    };
    for (const auto& c : cases) {
        // Role and department are fixed, so the cases do not vary them. The salary travels as text
        // and is cast to numeric in SQL.
        query("INSERT INTO employees (business_id, user_id, full_name, role, department, can_login, phone, salary)"
              " VALUES ('00000000-0000-0000-0000-0000000000b1', $1, $2, 'Owner', 'Admin', $3, $4, $5::numeric)",
              {c.user, c.name, c.canLogin, c.phone, c.salary});
    }
    migrateAll();
    for (const auto& c : cases) {
        // A count gives "0" for a deleted row, where reading the row itself would give an empty
        // result.
        EXPECT_EQ(text("SELECT count(*)::text FROM employees WHERE full_name = $1", {c.name}), c.stays ? "1" : "0")
            << c.name;
    }
}

// The first run builds the index on ledger numbers, so in the second run statement 99 inserts
// nothing and statement 158 does the work through that index. Statement 99 itself is exercised by
// the test on the older counter column.
TEST_F(SchemaBackfill, FinanceCounterFollowsTheHighestNumberInUse) {
    migrateAll();
    struct Case {
        std::string business;
        std::vector<std::string> numbers;
        std::optional<int> stored; // the counter row before the start, if any
        // Kept as text because one expected value, 20240115002, does not fit a 32-bit int.
        std::string expected;
    };
    // The digits of a number are joined before comparing: X-9-1 reads as 91, beats 42 and gives
    // 92, while "Manual entry" has no digits and is ignored. "Behind" rises from 20 to 43; "Ahead"
    // stays at 50 because 43 is lower. REF-1234567890123456789 has 19 digits, one more than the
    // limit of 18, so FIN-00003 decides and gives 4. FIN-20240115001 is past 2147483647, the
    // largest INTEGER, but fits the widened column.
    const Case cases[] = {
        {"Highest 42", {"FIN-00042", "FIN-00007", "Manual entry", "X-9-1"}, std::nullopt, "92"},
        {"Behind", {"FIN-00042"}, 20, "43"},
        {"Ahead", {"FIN-00042"}, 50, "50"},
        {"Nothing used", {}, std::nullopt, "1"},
        {"Digits too long", {"FIN-00003", "REF-1234567890123456789"}, std::nullopt, "4"},
        {"Past 32 bits", {"FIN-20240115001"}, std::nullopt, "20240115002"},
    };
    for (const auto& c : cases) {
        const auto business = newBusiness(c.business);
        for (const auto& number : c.numbers) {
            query("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account,"
                  " description) VALUES ($1, $2, 'Income', 'Sales', 'Cash', 'x')",
                  {business, number});
        }
        // Without this row the start has to insert the counter; with it the start meets a conflict
        // on business_id and may only raise the stored value.
        if (c.stored) {
            query("INSERT INTO finance_transaction_sequences (business_id, next_number) VALUES ($1, $2)",
                  {business, *c.stored});
        }
    }
    // In PostgreSQL xmin is the id of the transaction that wrote the current row version. An
    // UPDATE writes a new version even if no value changes, so an equal xmin after the start shows
    // that the row was not rewritten, which comparing next_number alone could not.
    const auto ahead = text("SELECT s.xmin::text FROM finance_transaction_sequences s JOIN businesses b"
                            " ON b.id = s.business_id WHERE b.name = 'Ahead'");
    migrateAll();
    for (const auto& c : cases) {
        EXPECT_EQ(text("SELECT s.next_number::text FROM finance_transaction_sequences s JOIN businesses b"
                       " ON b.id = s.business_id WHERE b.name = $1",
                       {c.business}),
                  c.expected)
            << c.business;
    }
    // A counter already far enough is not even rewritten.
    EXPECT_EQ(text("SELECT s.xmin::text FROM finance_transaction_sequences s JOIN businesses b"
                   " ON b.id = s.business_id WHERE b.name = 'Ahead'"),
              ahead);
}

// Runs the list in three steps: up to 98, so that the counter table exists but statement 99 has
// not run; up to 143, so that statement 99 meets the INTEGER column; and to the end, where
// statement 158 counts again after the widening.
TEST_F(SchemaBackfill, FinanceNumbersPastTheOlderCounterColumnCountOnceItIsWidened) {
    // An older database whose counter column is still INTEGER holds a number
    // that does not fit it: the start must not fail on it, and once the same
    // start has widened the column it raises the counter past it.
    migrateFirst(98);
    // JV-2024-0115-001 reads as 20240115001, far above 2147483647, while FIN-00005 is a number
    // that still counts for the narrow column.
    script(R"sql(
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop');
        INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, description)
            VALUES ('00000000-0000-0000-0000-0000000000b1', 'FIN-00005', 'Income', 'Sales', 'Cash', 'x'),
                   ('00000000-0000-0000-0000-0000000000b1', 'JV-2024-0115-001', 'Income', 'Sales', 'Cash', 'x');
    )sql");
    // Guards the setup: the steps below test the narrow case only while the column is still
    // INTEGER.
    EXPECT_EQ(columnType("finance_transaction_sequences", "next_number"), "integer");

    // The statements of that start up to the widening leave the counter at
    // the highest number that fits the older column.
    migrateFirst(143);
    // 5 + 1, with the larger number left out. The table can be read without a filter because the
    // test has a single business.
    EXPECT_EQ(text("SELECT next_number::text FROM finance_transaction_sequences"), "6");

    migrateAll();
    EXPECT_EQ(columnType("finance_transaction_sequences", "next_number"), "bigint");
    // Statement 99 comes before the widening and again leaves the large number out; the later
    // statement 158 then raises the counter to 20240115001 + 1.
    EXPECT_EQ(text("SELECT next_number::text FROM finance_transaction_sequences"), "20240115002");
}

// The schema is complete before the rows go in, so the deletion is the work of the second run.
// Rows of the archived item and of its movement must go, while those of the active pair stay.
TEST_F(SchemaBackfill, LedgerRowsOfArchivedStockAreRemoved) {
    migrateAll();
    // Movement f1 belongs to the archived item e1 and f2 to the active item e2; the movements are
    // otherwise alike, so the status of the item decides. FIN-00005 carries the id of the archived
    // item but has source 'pos', which shows that a matching id alone does not delete a row.
    script(R"sql(
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop');
        INSERT INTO stock_items (id, business_id, name, status) VALUES
            ('00000000-0000-0000-0000-0000000000e1', '00000000-0000-0000-0000-0000000000b1', 'Gone', 'archived'),
            ('00000000-0000-0000-0000-0000000000e2', '00000000-0000-0000-0000-0000000000b1', 'Kept', 'active');
        INSERT INTO stock_movements (id, business_id, item_id, movement_type, quantity_delta) VALUES
            ('00000000-0000-0000-0000-0000000000f1', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000e1', 'restock', 3),
            ('00000000-0000-0000-0000-0000000000f2', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000e2', 'restock', 3);
        INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account,
                                          description, source, source_record_id) VALUES
            ('00000000-0000-0000-0000-0000000000b1', 'FIN-00001', 'Expense', 'Stock', 'Stock', 'archived item',
             'stock', '00000000-0000-0000-0000-0000000000e1'),
            ('00000000-0000-0000-0000-0000000000b1', 'FIN-00002', 'Expense', 'Stock', 'Stock', 'archived movement',
             'stock', '00000000-0000-0000-0000-0000000000f1'),
            ('00000000-0000-0000-0000-0000000000b1', 'FIN-00003', 'Expense', 'Stock', 'Stock', 'active item',
             'stock', '00000000-0000-0000-0000-0000000000e2'),
            ('00000000-0000-0000-0000-0000000000b1', 'FIN-00004', 'Expense', 'Stock', 'Stock', 'active movement',
             'stock', '00000000-0000-0000-0000-0000000000f2'),
            ('00000000-0000-0000-0000-0000000000b1', 'FIN-00005', 'Income', 'Sales', 'Cash', 'other source',
             'pos', '00000000-0000-0000-0000-0000000000e1');
    )sql");
    migrateAll();
    // Lists what is left in one string. The ORDER BY inside the aggregate is needed because
    // string_agg without it may join the rows in any order.
    EXPECT_EQ(text("SELECT string_agg(description, ',' ORDER BY transaction_no) FROM finance_transactions"),
              "active item,active movement,other source");
}

// Stores whole numbers under the older column types and lets the rest of the list convert them, to
// check that size and sign survive and that fractions can be stored afterwards.
TEST_F(SchemaBackfill, WholeNumberQuantitiesBecomeThreeDecimals) {
    // At statement 125 the quantity columns are still INTEGER; the check after the script confirms
    // it for stock_items. A later stopping point could skip the conversion that this test is
    // about.
    migrateFirst(125);
    // 2147483647 is the largest INTEGER, so the new type must keep ten digits before the point
    // besides its three decimals. The movement of -7 checks that the sign is kept.
    script(R"sql(
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop');
        INSERT INTO stock_items (id, business_id, name, quantity, low_stock_threshold) VALUES
            ('00000000-0000-0000-0000-0000000000e1', '00000000-0000-0000-0000-0000000000b1', 'Soap', 2147483647, 4);
        INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000e1', 'sale', -7);
        INSERT INTO sales (id, business_id, receipt_number) VALUES
            ('00000000-0000-0000-0000-000000000011', '00000000-0000-0000-0000-0000000000b1', 'SAL-00001');
        INSERT INTO sale_items (business_id, sale_id, item_name, quantity) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-000000000011', 'Soap', 3);
    )sql");
    EXPECT_EQ(columnType("stock_items", "quantity"), "integer");

    migrateAll();
    // Each subquery must yield a single value and would fail on more than one row, so the script
    // stores one row per table. The trailing zeros show the scale of the new type: a NUMERIC
    // without a scale would print 4 and not 4.000.
    EXPECT_EQ(text("SELECT concat_ws(',', (SELECT quantity || '/' || low_stock_threshold FROM stock_items),"
                   " (SELECT quantity_delta FROM stock_movements), (SELECT quantity FROM sale_items))"),
              "2147483647.000/4.000,-7.000,3.000");
    // An INTEGER column would round 1.25 to 1, so reading 1.250 back shows that the column now
    // keeps fractions.
    script("UPDATE stock_items SET quantity = 1.25");
    EXPECT_EQ(text("SELECT quantity::text FROM stock_items"), "1.250");
}

} // namespace
} // namespace veltmark::schema_test
