// The schema list builds an empty database, leaves an up-to-date one alone
// without reading its ledger row by row, keeps its statements at their numbered positions, stops at a failing
// statement naming it, and gives the tables the types and the cascades that
// the modules rely on.

#include "lib/core/database/migrations/tests/schema_fixture.hpp"

#include "lib/core/support/text.hpp"

namespace veltmark::schema_test {
namespace {

// Unlike the other tests here, this one uses plain TEST without the fixture: it only inspects the
// list in memory, so it also runs when no test database is configured and SetUp would skip. Each
// anchor pairs a 1-based position with the start of the statement expected there. Matching only
// the start lets the tail of an anchored statement change without touching this table.
TEST(SchemaList, StatementsKeepTheirPositions) {
    // Error lines name statements by position; these anchors catch a shift.
    const std::vector<std::pair<std::size_t, std::string_view>> anchors = {
        {1, "CREATE EXTENSION IF NOT EXISTS pgcrypto"},
        {2, "CREATE TABLE IF NOT EXISTS users ("},
        {9, "CREATE TABLE IF NOT EXISTS employees ("},
        {10, "CREATE UNIQUE INDEX IF NOT EXISTS idx_employees_business_email_unique ON employees"},
        {13, "DELETE FROM employees AS e USING business_memberships"},
        {51, "CREATE TABLE IF NOT EXISTS business_settings ("},
        {73, "CREATE TABLE IF NOT EXISTS sales ("},
        {98, "CREATE TABLE IF NOT EXISTS finance_transaction_sequences ("},
        {100, "DELETE FROM finance_transactions AS ft"},
        {110, "UPDATE purchase_orders AS r SET order_number = 'PO-'"},
        {125, "UPDATE business_settings AS s SET next_item_number"},
        {126, "ALTER TABLE sale_items ALTER COLUMN quantity TYPE NUMERIC(14, 3)"},
        {132, "CREATE TABLE IF NOT EXISTS api_keys ("},
        {137, "ALTER TABLE sales ADD COLUMN IF NOT EXISTS shipping_address"},
        {138, "ALTER TABLE sale_items ADD COLUMN IF NOT EXISTS position"},
        {157, "CREATE INDEX IF NOT EXISTS idx_finance_transactions_stock_record ON finance_transactions"},
        {158, "INSERT INTO finance_transaction_sequences AS seq"},
        {159, "CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_live_order ON finance_transactions"},
        {168, "CREATE INDEX IF NOT EXISTS idx_pos_templates_business_order ON pos_templates"},
    };
    // The size is asserted, not merely expected, because the loop indexes by anchor position: the
    // last one, 168, reads all[167] and would run past the end of a shorter list. Adding or
    // removing a statement means changing this number, and every anchor after the place of the
    // change.
    const auto& all = allStatements();
    ASSERT_EQ(all.size(), 168u);
    // Positions count from 1 and the vector from 0, so anchor 10 reads all[9]. A move inside the
    // list shows up even though the size stays the same: taking statement 60 to position 80 pulls
    // the one at 73 down to 72, so anchor 73 fails while 51 and 98 still match.
    for (const auto& [position, start] : anchors) {
        EXPECT_TRUE(text::startsWith(db::summarizeStatement(all[position - 1]), start))
            << "statement " << position << ": " << db::summarizeStatement(all[position - 1]);
    }
    // The whole of statement 5 fits its one-line summary.
    const std::string five = db::summarizeStatement(all[4]);
    // This compares the whole summary, not just its start, so a summary that cut, wrapped or
    // marked a statement of this length would fail. The text is 90 characters long, which means
    // the one-line form has to hold at least that many.
    EXPECT_EQ(five, "ALTER TABLE businesses ADD COLUMN IF NOT EXISTS pin_enabled BOOLEAN NOT NULL DEFAULT FALSE");
    EXPECT_EQ(five.size(), 90u);
}

// Runs the list three times on one database: the first builds it, the second settles the rows
// inserted in between, and the third is the run under test. The fixture gives each test a new
// TestDatabase, which is why the tests can reuse the same fixed ids without clashing.
TEST_F(SchemaDb, UpToDateDatabaseIsLeftAlone) {
    migrateAll();
    // Taken before the data goes in, which is harmless because the dump is schema-only and rows do
    // not appear in it. Comparing against this first dump at the end covers both later runs.
    const std::string built = schemaDump();

    // Data that every data fix and backfill looks at, then one start to settle it.
    script(R"sql(
        INSERT INTO users (id, email) VALUES ('00000000-0000-0000-0000-0000000000a1', 'owner@shop.test');
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop'),
                                                 ('00000000-0000-0000-0000-0000000000b2', 'Other');
        INSERT INTO business_memberships (user_id, business_id, role)
            VALUES ('00000000-0000-0000-0000-0000000000a1', '00000000-0000-0000-0000-0000000000b1', 'owner');
        INSERT INTO business_settings (business_id, next_customer_number)
            VALUES ('00000000-0000-0000-0000-0000000000b1', 1), ('00000000-0000-0000-0000-0000000000b2', 9);
        INSERT INTO employees (business_id, user_id, full_name, role, department, can_login, phone)
            VALUES ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000a1',
                    'Owner', 'Owner', 'Admin', TRUE, '0700');
        INSERT INTO customers (business_id, name, phone) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Ann', ''),
                                                                ('00000000-0000-0000-0000-0000000000b1', 'Ben', '');
        INSERT INTO stock_items (business_id, name, quantity) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Soap', 2.5);
        INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, description)
            VALUES ('00000000-0000-0000-0000-0000000000b1', 'FIN-00042', 'Income', 'Sales', 'Cash', 'Sale');
    )sql");
    // The new rows did not exist when the list first ran, so its data fixes may rightly change
    // them now. Without this run those first-time changes would land in the measured run and look
    // like needless writes.
    migrateAll();
    const auto rowsBefore = rowVersions();

    // Nothing else writes between the snapshot and the comparison, so a difference can only come
    // from this run. That also rules out a bookkeeping row in a public table that is rewritten on
    // each start.
    migrateAll();
    EXPECT_EQ(schemaDump(), built);
    // The maps are keyed by table name, so a table that appeared or vanished would fail here as
    // well as a rewritten, added or deleted row.
    EXPECT_EQ(rowVersions(), rowsBefore);
    // The script adds a ledger row numbered FIN-00042 but no sequence row for b1, so the value has
    // to be derived by the list: 42 + 1 = 43. Reading it after the third run also shows that a
    // repeated start does not push the number further.
    EXPECT_EQ(text("SELECT next_number::text FROM finance_transaction_sequences "
                   "WHERE business_id = '00000000-0000-0000-0000-0000000000b1'"),
              "43");
}

// Measures the work instead of the time: the list runs inside one open transaction, PostgreSQL's
// per-transaction counters for the ledger table are read before it ends, and then it is rolled
// back. Counters give the same verdict on a slow or a fast machine.
TEST_F(SchemaDb, UpToDateStartReadsLedgerRowsByIndexOnly) {
    // A start costs next to nothing on an up-to-date database, however long
    // its ledger: no statement reads the ledger row by row. Shown on a ledger
    // of two businesses, large enough that a scan of it is never the cheaper
    // plan, with the table statistics that a live database has.
    constexpr int kLedgerRows = 20000;
    // The schema is built first and the ledger filled afterwards, so the rows below meet the list
    // as existing data on the next run.
    migrateAll();
    // One archived and one active item, each with a movement. The ledger rows loaded next refer
    // only to f2, the movement of the active item; none refers to f1, so the zero deletions
    // expected below hold for a ledger that has no entry of the archived item.
    script(R"sql(
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop'),
                                                 ('00000000-0000-0000-0000-0000000000b2', 'Other');
        INSERT INTO stock_items (id, business_id, name, status) VALUES
            ('00000000-0000-0000-0000-0000000000e1', '00000000-0000-0000-0000-0000000000b1', 'Gone', 'archived'),
            ('00000000-0000-0000-0000-0000000000e2', '00000000-0000-0000-0000-0000000000b1', 'Kept', 'active');
        INSERT INTO stock_movements (id, business_id, item_id, movement_type, quantity_delta) VALUES
            ('00000000-0000-0000-0000-0000000000f1', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000e1', 'restock', 3),
            ('00000000-0000-0000-0000-0000000000f2', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000e2', 'restock', 3);
    )sql");
    // Even n goes to b1 and odd n to b2, 10000 rows each. Every fifth row, 4000 in all, has source
    // 'stock' and names movement f2; the others get a random record id. For n = 20000 the number
    // is FIN-020000 and the row belongs to b1, so b1 holds the highest number as long as
    // kLedgerRows is even. The insert goes through query() because it needs a bound parameter,
    // which script() does not take.
    query(R"sql(
        INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account,
                                          description, source, source_record_id)
        SELECT CASE WHEN n % 2 = 0 THEN '00000000-0000-0000-0000-0000000000b1'::uuid
                    ELSE '00000000-0000-0000-0000-0000000000b2'::uuid END,
               'FIN-' || lpad(n::text, 6, '0'), 'Income', 'Sales', 'Cash', 'Sale ' || n,
               CASE WHEN n % 5 = 0 THEN 'stock' ELSE 'pos' END,
               CASE WHEN n % 5 = 0 THEN '00000000-0000-0000-0000-0000000000f2' ELSE gen_random_uuid()::text END
        FROM generate_series(1, $1::int) AS n)sql",
          {kLedgerRows});
    // Lets the list do its first-time work on the loaded rows, such as deriving the sequence
    // numbers, so the measured run finds nothing left to change.
    migrateAll();
    // Has to come after the load: the planner would otherwise choose plans without knowing the
    // ledger's size or how its values are spread, and could pick a scan for that reason alone.
    script("ANALYZE");

    // The whole list once more, as one start runs it, counted by the
    // transaction's own table statistics.
    const auto& all = allStatements();
    // Joins the statements in list order into one script, so a single connection runs them all
    // within one transaction. The list therefore must not contain statements that PostgreSQL
    // refuses inside a transaction block, such as CREATE INDEX CONCURRENTLY.
    std::string list;
    for (std::string_view statement : all) {
        list.append(statement).append(";\n");
    }
    // One connection is held from BEGIN to ROLLBACK because the pg_stat_xact views show only the
    // current transaction of the session that asks. Reading the counters through query() would use
    // another connection and see none of this work.
    auto conn = m_pool->acquire();
    conn.execScript("BEGIN;\n" + list);
    // Adds the rows read by sequential scans to those fetched through indexes, so a large index
    // scan counts as much as a table scan. The index figure is NULL for a table without indexes,
    // which COALESCE turns into 0 to keep the sum usable.
    auto counts = conn.exec("SELECT seq_tup_read + COALESCE(idx_tup_fetch, 0), n_tup_upd, n_tup_del "
                            "FROM pg_stat_xact_user_tables WHERE relname = 'finance_transactions'");
    // Comes before the assertions, since a failed ASSERT returns at once and would leave the
    // transaction open. It also releases the table locks taken by the list: conn is still held
    // below, so text() works on a different connection and could otherwise wait on them.
    conn.execScript("ROLLBACK");
    ASSERT_EQ(counts.size(), 1u);
    // The limit leaves room for a few index lookups but not for a pass over the data: the full
    // ledger would count 20000, one business 10000 and the stock entries alone 4000.
    EXPECT_LT(counts[0].get<std::int64_t>(0), 100) << "ledger rows read by one start";
    // The counters record rows as they are written, so an update or delete made by the list shows
    // here even though the transaction was rolled back.
    EXPECT_EQ(counts[0].get<std::int64_t>(1), 0) << "ledger rows rewritten by one start";
    EXPECT_EQ(counts[0].get<std::int64_t>(2), 0) << "ledger rows deleted by one start";
    // The highest ledger number of b1 is 20000, so its next number is 20001. This confirms that
    // the backfill did take place in the settling run and that the low read count does not come
    // from its absence.
    EXPECT_EQ(text("SELECT next_number::text FROM finance_transaction_sequences "
                   "WHERE business_id = '00000000-0000-0000-0000-0000000000b1'"),
              std::to_string(kLedgerRows + 1));
}

// Follows an upgrade that breaks halfway: stop before the unique index, insert rows that violate
// it, check the error and what remains, then remove the conflict and run the whole list again.
TEST_F(SchemaDb, FailingStatementIsNamedAndEarlierOnesStay) {
    // An older database whose live employees share an address in two letter
    // cases: the unique index (statement 10) cannot be built.
    migrateFirst(9);
    // Statement 9 has created the employees table and statement 10 has not yet added the index, so
    // both spellings of the address can be inserted. The same insert would be refused on a fully
    // migrated database.
    script(R"sql(
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop');
        INSERT INTO employees (business_id, full_name, email)
            VALUES ('00000000-0000-0000-0000-0000000000b1', 'Ann', 'Ann@Shop.test'),
                   ('00000000-0000-0000-0000-0000000000b1', 'Ann Again', 'ann@shop.test');
    )sql");

    // FAIL() records the failure and returns from the test instead of throwing, so the handler
    // below does not swallow it when the run wrongly succeeds.
    try {
        migrateAll();
        FAIL() << "the upgrade passed over a duplicate address";
    } catch (const std::exception& e) {
        // Position 10 is index 9 of the list. Only the start of the message is compared, because
        // what follows the colon is the cause of the failure and its wording is not fixed here.
        const std::string expected =
            "run migration statement 10 (" + db::summarizeStatement(allStatements()[9]) + "): ";
        EXPECT_TRUE(text::startsWith(e.what(), expected)) << e.what();
    }
    // The failed run neither undid the work of the earlier statements nor went on past the tenth:
    // the table is still there, while the index and the objects of later statements are not.
    EXPECT_TRUE(relationExists("employees"));
    EXPECT_FALSE(relationExists("idx_employees_business_email_unique"));
    EXPECT_FALSE(relationExists("idx_employees_business_status")); // statement 11 never ran
    EXPECT_FALSE(relationExists("sessions"));

    // An archived employee does not hold the address: the next start passes.
    script("UPDATE employees SET status = 'Archived' WHERE full_name = 'Ann Again'");
    // There is no resume point to set: the list is run from its first statement again, and those
    // already applied have to pass over their own results.
    migrateAll();
    EXPECT_TRUE(relationExists("idx_employees_business_email_unique"));
    // Created by statement 132, so its presence shows that the run went far beyond the statement
    // that had stopped it.
    EXPECT_TRUE(relationExists("api_keys"));
}

// Checks the types after the whole list has run, since a later statement can change what an
// earlier one created; statement 126, for instance, alters sale_items.quantity.
TEST_F(SchemaDb, ColumnsHaveTheirFinalTypes) {
    migrateAll();
    // The expected names are spelled the way format_type prints them, not as the statements write
    // them: NUMERIC(14, 3) comes back as numeric(14,3) without the space, and an array of text as
    // text[].
    const std::vector<std::array<std::string, 3>> columns = {
        {"sale_items", "quantity", "numeric(14,3)"},
        {"stock_items", "quantity", "numeric(14,3)"},
        {"stock_items", "low_stock_threshold", "numeric(14,3)"},
        {"stock_movements", "quantity_delta", "numeric(14,3)"},
        {"purchase_order_items", "quantity", "numeric(14,3)"},
        {"document_items", "quantity", "numeric(14,3)"},
        {"sales", "total_amount", "numeric(14,2)"},
        {"business_settings", "vat_rate", "numeric(6,3)"},
        {"business_settings", "notification_rules", "text[]"},
        {"finance_transaction_sequences", "next_number", "bigint"},
        {"sale_items", "position", "integer"},
        {"sale_payments", "position", "integer"},
        {"purchase_order_items", "position", "integer"},
        {"purchase_order_payments", "position", "integer"},
        {"document_items", "position", "integer"},
        {"document_payments", "position", "integer"},
    };
    // A wrong type fails only its own entry and the loop goes on. A missing column yields no row,
    // so text() throws and the test ends there.
    for (const auto& [table, column, type] : columns) {
        EXPECT_EQ(columnType(table, column), type) << table << "." << column;
    }
    // A new settings row holds the documented defaults.
    script(R"sql(
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop');
        INSERT INTO business_settings (business_id) VALUES ('00000000-0000-0000-0000-0000000000b1');
    )sql");
    // Joins four defaults into one string separated by '|', so a single comparison covers them and
    // the order inside both arrays. No WHERE is needed because the database holds just this one
    // settings row, and text() would throw on a second. The rate prints as 18.000 because its type
    // keeps three decimals.
    EXPECT_EQ(text("SELECT array_to_string(notification_rules, ',') || '|' || array_to_string(payment_methods, ',')"
                   " || '|' || vat_rate::text || '|' || currency_label FROM business_settings"),
              "sales.created,sales.payment_recorded,purchasing.created,purchasing.received,stock.low_stock,"
              "stock.restocked,finance.transaction_created|Cash,Mobile Money,Card,Bank|18.000|UGX - Ugandan shilling");
}

// Deletes in widening steps: first a user, then an item, a customer and a supplier, and last the
// business. The order matters, because the references that must become NULL can only be checked
// while the rows holding them still exist.
TEST_F(SchemaDb, DeletionsCascadeOrLeaveNullReferences) {
    // The script below inserts parents before the rows that refer to them and gives fixed ids to
    // those that are referenced or deleted later. The counts further down depend on how many rows
    // it adds, so an extra row in a counted table changes the expected strings.
    migrateAll();
    // Business b1 with one row in every table; user a2 is a member who made
    // records; business b2 is a neighbour that must stay untouched.
    script(R"sql(
        INSERT INTO users (id, email) VALUES ('00000000-0000-0000-0000-0000000000a1', 'owner@shop.test'),
                                             ('00000000-0000-0000-0000-0000000000a2', 'clerk@shop.test');
        INSERT INTO businesses (id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Shop'),
                                                 ('00000000-0000-0000-0000-0000000000b2', 'Neighbour');
        INSERT INTO business_memberships (user_id, business_id, role) VALUES
            ('00000000-0000-0000-0000-0000000000a1', '00000000-0000-0000-0000-0000000000b1', 'owner'),
            ('00000000-0000-0000-0000-0000000000a2', '00000000-0000-0000-0000-0000000000b1', 'staff'),
            ('00000000-0000-0000-0000-0000000000a2', '00000000-0000-0000-0000-0000000000b2', 'owner');
        INSERT INTO business_membership_permissions (user_id, business_id, module, action) VALUES
            ('00000000-0000-0000-0000-0000000000a2', '00000000-0000-0000-0000-0000000000b1', 'pos', 'view'),
            ('00000000-0000-0000-0000-0000000000a1', '00000000-0000-0000-0000-0000000000b1', 'pos', 'view');
        INSERT INTO sessions (user_id, token_hash, expires_at) VALUES
            ('00000000-0000-0000-0000-0000000000a1', 'h1', now() + interval '1 day'),
            ('00000000-0000-0000-0000-0000000000a2', 'h2', now() + interval '1 day');
        INSERT INTO business_settings (business_id) VALUES ('00000000-0000-0000-0000-0000000000b1');
        INSERT INTO finance_transaction_sequences (business_id) VALUES ('00000000-0000-0000-0000-0000000000b1');
        INSERT INTO employees (business_id, user_id, full_name)
            VALUES ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000a2', 'Clerk');
        INSERT INTO stock_items (id, business_id, name) VALUES
            ('00000000-0000-0000-0000-0000000000e1', '00000000-0000-0000-0000-0000000000b1', 'Soap');
        INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, quantity_delta) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000e1',
             '00000000-0000-0000-0000-0000000000a2', 'initial', 5);
        INSERT INTO customers (id, business_id, name, phone) VALUES
            ('00000000-0000-0000-0000-0000000000c1', '00000000-0000-0000-0000-0000000000b1', 'Ann', '');
        INSERT INTO customers (business_id, name, phone)
            VALUES ('00000000-0000-0000-0000-0000000000b2', 'Neighbour customer', '');
        INSERT INTO suppliers (id, business_id, name, phone) VALUES
            ('00000000-0000-0000-0000-0000000000d1', '00000000-0000-0000-0000-0000000000b1', 'Acme', '');
        INSERT INTO purchase_orders (id, business_id, supplier_id, supplier_name) VALUES
            ('00000000-0000-0000-0000-0000000000f1', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000d1', 'Acme');
        INSERT INTO purchase_order_items (business_id, purchase_order_id, stock_item_id, item_name, quantity) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000f1',
             '00000000-0000-0000-0000-0000000000e1', 'Soap', 2);
        INSERT INTO purchase_order_payments (business_id, purchase_order_id, amount) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000f1', 10);
        INSERT INTO sales (id, business_id, customer_id, customer_name, receipt_number, created_by) VALUES
            ('00000000-0000-0000-0000-000000000011', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000c1', 'Ann', 'SAL-00001', '00000000-0000-0000-0000-0000000000a2');
        INSERT INTO sale_items (business_id, sale_id, stock_item_id, item_name, quantity) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-000000000011',
             '00000000-0000-0000-0000-0000000000e1', 'Soap', 1);
        INSERT INTO sale_payments (business_id, sale_id, method, amount) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-000000000011', 'Cash', 5);
        INSERT INTO documents (id, business_id, customer_id, customer_name, document_type, document_number, created_by)
            VALUES ('00000000-0000-0000-0000-000000000021', '00000000-0000-0000-0000-0000000000b1',
                    '00000000-0000-0000-0000-0000000000c1', 'Ann', 'invoice', 'INV-00001',
                    '00000000-0000-0000-0000-0000000000a2');
        INSERT INTO document_items (business_id, document_id, stock_item_id, item_name, quantity) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-000000000021',
             '00000000-0000-0000-0000-0000000000e1', 'Soap', 1);
        INSERT INTO document_payments (business_id, document_id, method, amount) VALUES
            ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-000000000021', 'Cash', 1);
        INSERT INTO finance_transactions (business_id, created_by, transaction_no, transaction_type, category,
                                          account, description)
            VALUES ('00000000-0000-0000-0000-0000000000b1', '00000000-0000-0000-0000-0000000000a2', 'FIN-00001',
                    'Income', 'Sales', 'Cash', 'Sale');
        INSERT INTO notifications (id, business_id, actor_user_id, event_key, module, title, body) VALUES
            ('00000000-0000-0000-0000-000000000031', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000a2', 'sales.created', 'pos', 'Sale', 'SAL-00001');
        INSERT INTO notification_devices (id, business_id, user_id, platform, device_token) VALUES
            ('00000000-0000-0000-0000-000000000041', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000a1', 'windows', 't1'),
            ('00000000-0000-0000-0000-000000000042', '00000000-0000-0000-0000-0000000000b1',
             '00000000-0000-0000-0000-0000000000a2', 'windows', 't2');
        INSERT INTO notification_deliveries (notification_id, user_id, device_id) VALUES
            ('00000000-0000-0000-0000-000000000031', '00000000-0000-0000-0000-0000000000a1',
             '00000000-0000-0000-0000-000000000041'),
            ('00000000-0000-0000-0000-000000000031', '00000000-0000-0000-0000-0000000000a2',
             '00000000-0000-0000-0000-000000000042');
        INSERT INTO idempotency_keys (business_id, device_id, request_id, scope)
            VALUES ('00000000-0000-0000-0000-0000000000b1', 'cloud', 'req-1', 'pos.sale.create');
        INSERT INTO pos_templates (business_id, name) VALUES ('00000000-0000-0000-0000-0000000000b1', 'Default');
        INSERT INTO api_keys (business_id, key_hash) VALUES ('00000000-0000-0000-0000-0000000000b1', 'k1');
    )sql");

    const std::string b1 = "00000000-0000-0000-0000-0000000000b1";
    const auto before = rowsOfBusiness(b1);
    // Guards the loops that follow: if the catalogue query found no tables, both would run zero
    // times and pass without checking anything.
    ASSERT_GE(before.size(), 24u);
    for (const auto& [table, rows] : before) {
        // A table that starts empty would pass the final zero check without proving a cascade. A
        // new table with a business_id column therefore fails here until the script above gives it
        // a row for b1.
        EXPECT_GE(rows, 1) << "the fixture has no row in " << table;
    }

    // Removing the clerk takes their access with them and keeps their records.
    script("DELETE FROM users WHERE id = '00000000-0000-0000-0000-0000000000a2'");
    // Counts whole tables, so the string shows both that the clerk's rows are gone and that the
    // owner's remain. Memberships drop from three to one, because a2 belonged to b1 and b2 and
    // loses both; the other four tables go from two rows to one.
    EXPECT_EQ(text("SELECT concat_ws(',', (SELECT count(*) FROM sessions), (SELECT count(*) FROM business_memberships),"
                   " (SELECT count(*) FROM business_membership_permissions), (SELECT count(*) FROM notification_devices),"
                   " (SELECT count(*) FROM notification_deliveries))"),
              "1,1,1,1,1");
    // Each of these tables holds one row that named the clerk. A count of 1 means the row survived
    // with its reference cleared; 0 would mean it was deleted along with the user or still holds
    // the old id.
    EXPECT_EQ(text("SELECT concat_ws(',', (SELECT count(*) FROM employees WHERE user_id IS NULL),"
                   " (SELECT count(*) FROM sales WHERE created_by IS NULL),"
                   " (SELECT count(*) FROM documents WHERE created_by IS NULL),"
                   " (SELECT count(*) FROM finance_transactions WHERE created_by IS NULL),"
                   " (SELECT count(*) FROM stock_movements WHERE created_by IS NULL),"
                   " (SELECT count(*) FROM notifications WHERE actor_user_id IS NULL))"),
              "1,1,1,1,1,1");

    // Removing an item keeps the lines that named it; removing a customer or
    // supplier keeps the records with the copied name.
    script(R"sql(
        DELETE FROM stock_items WHERE id = '00000000-0000-0000-0000-0000000000e1';
        DELETE FROM customers WHERE id = '00000000-0000-0000-0000-0000000000c1';
        DELETE FROM suppliers WHERE id = '00000000-0000-0000-0000-0000000000d1';
    )sql");
    // The leading 0 is the exception: the item's movement is deleted with it. The other counts
    // require both a NULL reference and the copied name, so a row that survived without its name
    // would not count.
    EXPECT_EQ(text("SELECT concat_ws(',', (SELECT count(*) FROM stock_movements),"
                   " (SELECT count(*) FROM sale_items WHERE stock_item_id IS NULL AND item_name = 'Soap'),"
                   " (SELECT count(*) FROM purchase_order_items WHERE stock_item_id IS NULL AND item_name = 'Soap'),"
                   " (SELECT count(*) FROM document_items WHERE stock_item_id IS NULL AND item_name = 'Soap'),"
                   " (SELECT count(*) FROM sales WHERE customer_id IS NULL AND customer_name = 'Ann'),"
                   " (SELECT count(*) FROM documents WHERE customer_id IS NULL AND customer_name = 'Ann'),"
                   " (SELECT count(*) FROM purchase_orders WHERE supplier_id IS NULL AND supplier_name = 'Acme'))"),
              "0,1,1,1,1,1,1");

    // Removing the business removes every row of it, everywhere.
    script("DELETE FROM businesses WHERE id = '00000000-0000-0000-0000-0000000000b1'");
    // Reads the table list from the catalogue again instead of naming tables, so each base table
    // with a business_id column is covered, including ones added later.
    for (const auto& [table, rows] : rowsOfBusiness(b1)) {
        EXPECT_EQ(rows, 0) << table;
    }
    // Delivery rows are inserted without a business_id and can only be reached through the
    // notification or device they refer to, so they are counted by hand. The last figure is the
    // neighbour's customer in b2, which has to survive: a cascade that reached too far would turn
    // that 1 into 0.
    EXPECT_EQ(text("SELECT concat_ws(',', (SELECT count(*) FROM business_membership_permissions),"
                   " (SELECT count(*) FROM notification_deliveries), (SELECT count(*) FROM customers))"),
              "0,0,1");
}

} // namespace
} // namespace veltmark::schema_test
