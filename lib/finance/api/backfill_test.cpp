// Guarantees the ledger backfill over HTTP on a real database: which records
// become ledger rows and how, that a second run writes nothing, that five
// concurrent runs write each record once, and that a sale deleted while a
// backfill runs leaves no row behind.

#include "lib/finance/api/testing/finance_harness.hpp"
#include "lib/pos/api/testing/pos_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace veltmark::financetest {
namespace {

class FinanceBackfillTest : public FinanceTest {};

json::Object counts(long long pos, long long purchasing, long long stock) {
    return {{"pos_transactions", pos},
            {"purchasing_transactions", purchasing},
            {"stock_transactions", stock},
            {"total_transactions", pos + purchasing + stock}};
}

/// "number|source|amount|description|counterparty|account|reference|date|status|notes|record|payment"
std::vector<std::string> fullRows(db::Pool& pool, const std::string& businessId) {
    std::vector<std::string> rows;
    for (const db::Row row : pool.exec(
             "SELECT concat_ws('|', transaction_no, source, amount::text, description, counterparty, account, "
             "reference, transaction_date::text, status, notes, source_record_id, source_payment_id, "
             "transaction_type, category) FROM finance_transactions WHERE business_id = $1 "
             "ORDER BY ledger_number(transaction_no)",
             {businessId})) {
        rows.push_back(row.get<std::string>(0));
    }
    return rows;
}

TEST_F(FinanceBackfillTest, WritesExactlyTheMissingRowsOnce) {
    Shop shop(server());
    Shop other(server());
    const std::string& biz = shop.businessId();
    postest::enableEvents(pool(), biz, {"finance.backfill_completed"});

    // Sales: a walk-in payment without reference, a named one with, and
    // payments that are never backfilled (0, negative, of another business).
    std::string walkIn = addSale(pool(), biz, "SAL-00001");
    std::string p1 = addSalePayment(pool(), biz, walkIn, 250.5, "", "2025-01-02T10:00:00+03:00");
    std::string named = addSale(pool(), biz, "SAL-00002", "Ann");
    std::string p2 = addSalePayment(pool(), biz, named, 100, "MM-77", "2025-01-01T10:00:00+03:00");
    addSalePayment(pool(), biz, named, 0);
    addSalePayment(pool(), biz, named, -3);
    std::string foreignSale = addSale(pool(), other.businessId(), "SAL-00001");
    addSalePayment(pool(), other.businessId(), foreignSale, 40);
    // A payment whose row a user deleted is not written again.
    std::string seen = addSale(pool(), biz, "SAL-00003");
    std::string p3 = addSalePayment(pool(), biz, seen, 60);
    pool().exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, "
                "description, amount, status, source, source_record_id, source_payment_id) VALUES "
                "($1, 'FIN-00001', 'Income', 'Sales Revenue', 'Cash', 'POS sale SAL-00003', 60, 'Deleted', 'pos', $2, $3)",
                {biz, seen, p3});

    // Purchases: dated, undated (its order's day), of a deleted order.
    std::string order = addPurchaseOrder(pool(), biz, "Acme", "", "Received", "2025-02-10T09:00:00+03:00");
    std::string q1 = addPurchasePayment(pool(), biz, order, 300, "2025-02-12");
    std::string q2 = addPurchasePayment(pool(), biz, order, 20);
    std::string gone = addPurchaseOrder(pool(), biz, "Gone", "PO-9", "Deleted");
    addPurchasePayment(pool(), biz, gone, 99, "2025-02-01");

    // Stock: opening stock and a restock are written (exact cents); a sale,
    // an uncosted restock and an archived item's movement are not.
    std::string phone = addItem(pool(), biz, "Phone");
    std::string opening = addMovement(pool(), biz, phone, "initial", 3, 2500, "first lot");
    std::string restock = addMovement(pool(), biz, phone, "restock", 3, 0.35);
    addMovement(pool(), biz, phone, "sale", -1, 2500);
    addMovement(pool(), biz, phone, "restock", 5, 0);
    std::string old = addItem(pool(), biz, "Old", "archived");
    addMovement(pool(), biz, old, "initial", 1, 10);

    EXPECT_EQ(shop.backfill(), counts(2, 2, 2));
    std::string today = timefmt::localDate(timefmt::now());
    // Pending rows as they read: number|source|amount|description|counterparty|
    // account|reference|date|status|notes|record|payment|type|category.
    std::vector<std::string> expected = {
        "FIN-00001|pos|60.00|POS sale SAL-00003|||||Deleted||" + seen + "|" + p3 + "|Income|Sales Revenue",
        "FIN-00002|pos|100.00|POS sale SAL-00002|Ann|Cash|MM-77|2025-01-01|Cleared||" + named + "|" + p2 +
            "|Income|Sales Revenue",
        "FIN-00003|pos|250.50|POS sale SAL-00001|Walk-in Customer|Cash|SAL-00001|2025-01-02|Cleared||" + walkIn + "|" +
            p1 + "|Income|Sales Revenue",
        "FIN-00004|purchasing|-20.00|Purchase order " + order + "|Acme|Bank|" + order + "|2025-02-10|Cleared||" +
            order + "|" + q2 + "|Expense|Inventory Purchase",
        "FIN-00005|purchasing|-300.00|Purchase order " + order + "|Acme|Bank|" + order + "|2025-02-12|Cleared||" +
            order + "|" + q1 + "|Expense|Inventory Purchase",
        "FIN-00006|stock|-7500.00|Opening stock: Phone|Phone|Stock|" + opening + "|" + today + "|Cleared|first lot|" +
            opening + "|" + opening + "|Expense|Inventory Adjustment",
        "FIN-00007|stock|-1.05|Stock restock: Phone|Phone|Stock|" + restock + "|" + today + "|Cleared||" + restock +
            "|" + restock + "|Expense|Inventory Adjustment",
    };
    std::vector<std::string> rows = fullRows(pool(), biz);
    // The first row was put in with empty texts; compare the rest exactly.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], expected[i]);
    }
    EXPECT_TRUE(ledgerRows(pool(), other.businessId()).empty());

    // Nothing more to write; the event is raised for 0 too.
    EXPECT_EQ(shop.backfill(), counts(0, 0, 0));
    EXPECT_EQ(fullRows(pool(), biz).size(), expected.size());
    auto events = postest::eventsOf(pool(), biz, "finance.backfill_completed", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, "Finance sync completed");
    EXPECT_EQ(events[0].body, "6 existing records were synced to finance.");
    EXPECT_EQ(events[0].route, "finance");
    EXPECT_EQ(events[0].payload, json::Value(counts(2, 2, 2)));
    EXPECT_EQ(events[1].body, "0 existing records were synced to finance.");
}

TEST_F(FinanceBackfillTest, SalePaymentsAreBookedWithoutTheChange) {
    Shop shop(server());
    const std::string& biz = shop.businessId();
    // Paid with 50,000 for 42,300: 7,700 was change.
    std::string tendered = addSale(pool(), biz, "SAL-00001", "", 42300);
    addSalePayment(pool(), biz, tendered, 50000, "", "2025-01-01T10:00:00Z");
    // 600 then 700 for 1,000: the second keeps 400; a third keeps nothing.
    std::string split = addSale(pool(), biz, "SAL-00002", "", 1000);
    addSalePayment(pool(), biz, split, 600, "", "2025-01-02T10:00:00Z");
    addSalePayment(pool(), biz, split, 700, "", "2025-01-02T11:00:00Z");
    addSalePayment(pool(), biz, split, 50, "", "2025-01-02T12:00:00Z");
    // The first payment already has its row; the missing second one still
    // counts it: 300 of 1,000 paid, so the next 900 keeps 700.
    std::string credit = addSale(pool(), biz, "SAL-00003", "Ann", 1000);
    std::string booked = addSalePayment(pool(), biz, credit, 300, "", "2025-01-03T10:00:00Z");
    pool().exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, "
                "description, amount, status, source, source_record_id, source_payment_id) VALUES "
                "($1, 'FIN-00001', 'Income', 'Sales Revenue', 'Cash', 'POS sale SAL-00003', 300, 'Cleared', 'pos', $2, "
                "$3)",
                {biz, credit, booked});
    addSalePayment(pool(), biz, credit, 900, "", "2025-01-04T10:00:00Z");

    EXPECT_EQ(shop.backfill(), counts(4, 0, 0));
    EXPECT_EQ(ledgerTexts(pool(), biz, "amount::text"), (std::vector<std::string>{"300.00", "42300.00", "600.00", "400.00", "700.00"}));
    EXPECT_EQ(shop.backfill(), counts(0, 0, 0));
}

TEST_F(FinanceBackfillTest, ConcurrentBackfillsWriteEachRecordOnce) {
    Shop shop(server());
    const std::string& biz = shop.businessId();
    pool().exec("WITH s AS (INSERT INTO sales (business_id, receipt_number, total_amount) "
                "SELECT $1, 'SAL-' || g, 10 FROM generate_series(1, 200) g RETURNING id) "
                "INSERT INTO sale_payments (business_id, sale_id, method, amount) SELECT $1, id, 'Cash', 10 FROM s",
                {biz});
    std::string item = addItem(pool(), biz, "Bolt");
    for (int i = 0; i < 20; ++i) {
        addMovement(pool(), biz, item, "restock", 2, 1.5);
    }
    std::vector<json::Object> results(5);
    runParallel(5, 5, [&](int i) { results[i] = shop.backfill(); });
    long long pos = 0;
    long long stock = 0;
    for (const json::Object& r : results) {
        pos += r.at("pos_transactions").to_number<long long>();
        stock += r.at("stock_transactions").to_number<long long>();
    }
    EXPECT_EQ(pos, 200);
    EXPECT_EQ(stock, 20);
    db::Result check = pool().exec(
        "SELECT count(*), count(DISTINCT source_payment_id), max(ledger_number(transaction_no)) "
        "FROM finance_transactions WHERE business_id = $1",
        {biz});
    EXPECT_EQ(check[0].get<std::int64_t>(0), 220);
    EXPECT_EQ(check[0].get<std::int64_t>(1), 220);
    EXPECT_EQ(check[0].get<std::int64_t>(2), 220);
}

TEST_F(FinanceBackfillTest, SaleDeletedDuringABackfillLeavesNoRow) {
    postest::Shop shop(server());
    std::string item = shop.addItem(postest::ItemSpec("Cup").qty(5));
    json::Object sale = shop.sell({{"amount_paid", 100}, {"items", json::Array{postest::line(item, 1, 100)}}});
    std::string saleId(sale.at("id").as_string());
    // Make the sale an older record: its ledger rows were never written.
    pool().exec("DELETE FROM finance_transactions WHERE business_id = $1", {shop.businessId()});

    // Hold the business's ledger sequence so the backfill stops after reading
    // (and locking) its candidates, then delete the sale meanwhile.
    db::Tx blocker = pool().begin();
    blocker.exec("INSERT INTO finance_transaction_sequences (business_id, next_number) VALUES ($1, 1) "
                 "ON CONFLICT (business_id) DO UPDATE SET next_number = finance_transaction_sequences.next_number",
                 {shop.businessId()});
    auto backfill = std::async(std::launch::async, [&] { return shop.post("/api/finance/backfill", json::Object{}); });
    auto waitingOn = [&](const std::string& what) {
        return veltmark::testing::eventually([&] {
            // Only this test's database: other suites run the same statements.
            db::Result r = pool().exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                       "AND wait_event_type = 'Lock' AND query LIKE $1",
                                       {"%" + what + "%"});
            return r[0].get<std::int64_t>(0) > 0;
        });
    };
    ASSERT_TRUE(waitingOn("INSERT INTO finance_transactions"));
    auto deletion = std::async(std::launch::async, [&] { return shop.del("/api/pos/sales/" + saleId); });
    ASSERT_TRUE(waitingOn("FROM sales WHERE id"));
    blocker.rollback();

    HttpResponse filled = backfill.get();
    EXPECT_EQ(filled.status, 200) << filled.body;
    EXPECT_EQ(filled.json().at("pos_transactions").to_number<long long>(), 1);
    EXPECT_EQ(deletion.get().status, 204);
    EXPECT_TRUE(ledgerRows(pool(), shop.businessId()).empty());
}

} // namespace
} // namespace veltmark::financetest
