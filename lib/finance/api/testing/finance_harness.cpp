/*
 * Sets up and inspects the data of finance tests. The `add` helpers insert source records directly
 * with SQL and return their ids, so a sale, order or item has to be added before the payments or
 * movements that refer to it. `Shop` sends its requests through the HTTP routes, and the ledger
 * helpers read the resulting rows from the database.
 */
#include "lib/finance/api/testing/finance_harness.hpp"

#include "lib/core/auth/api/auth_routes.hpp"
#include "lib/finance/api/finance_routes.hpp"
#include "lib/pos/api/pos_routes.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace veltmark::financetest {

namespace {

// Takes the first column of the first row, so the statement must return one; the inserts below do
// so with RETURNING.
std::string oneId(db::Pool& pool, std::string_view sql, const db::Params& params) {
    return pool.exec(sql, params)[0].get<std::string>(0);
}

// An empty time becomes NULL. It turns into the current time only where the statement wraps it in
// COALESCE.
db::Param timeOrNow(const std::string& t) {
    return t.empty() ? db::Param() : db::Param(t);
}

} // namespace

void mountFinance(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    http::RouterGroup api = router.group("/api");
    pos::registerRoutes(api, cfg, pool);
    finance::registerRoutes(api, cfg, pool);
}

// A status other than 201 marks the test as failed but lets it go on with an empty object. Tests
// that expect a refusal have to post for themselves.
json::Object Shop::create(const json::Object& body) const {
    HttpResponse r = post("/api/finance/transactions", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

json::Object Shop::backfill() const {
    HttpResponse r = post("/api/finance/backfill", json::Object{});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : json::Object{};
}

// The fixed date keeps results independent of the day the test runs. Give a positive amount:
// `manual(50, "Expense")` is stored as -50.
json::Object manual(double amount, const std::string& type) {
    return {{"type", type},           {"category", "Rent"},          {"account", "Cash"},
            {"description", "Shop"}, {"amount", amount},            {"transaction_date", "2025-03-04"}};
}

std::string addSale(db::Pool& pool, const std::string& businessId, const std::string& receipt,
                    const std::string& customer, double total) {
    return oneId(pool,
                 "INSERT INTO sales (business_id, receipt_number, customer_name, total_amount) "
                 "VALUES ($1, $2, $3, $4) RETURNING id",
                 {businessId, receipt, customer, total});
}

// The backfill keeps only what fits the sale's total: payments of 60 and 70 on a sale of 100 give
// rows of 60 and 40. The position is not set here, so among equal positions `createdAt` decides
// which payment counts first.
std::string addSalePayment(db::Pool& pool, const std::string& businessId, const std::string& saleId, double amount,
                           const std::string& reference, const std::string& createdAt) {
    return oneId(pool,
                 "INSERT INTO sale_payments (business_id, sale_id, method, amount, reference, created_at) "
                 "VALUES ($1, $2, 'Cash', $3, $4, COALESCE($5::timestamptz, now())) RETURNING id",
                 {businessId, saleId, amount, reference, timeOrNow(createdAt)});
}

// The status "Deleted" keeps the order's payments out of the backfill. `createdAt` matters for
// undated payments, which are booked on the order's local day.
std::string addPurchaseOrder(db::Pool& pool, const std::string& businessId, const std::string& supplier,
                             const std::string& reference, const std::string& status, const std::string& createdAt) {
    return oneId(pool,
                 "INSERT INTO purchase_orders (business_id, supplier_name, reference, status, created_at) "
                 "VALUES ($1, $2, $3, $4, COALESCE($5::timestamptz, now())) RETURNING id",
                 {businessId, supplier, reference, status, timeOrNow(createdAt)});
}

// There is no COALESCE here, so an empty date stays NULL and gives an undated payment.
std::string addPurchasePayment(db::Pool& pool, const std::string& businessId, const std::string& orderId,
                               double amount, const std::string& paymentDate) {
    return oneId(pool,
                 "INSERT INTO purchase_order_payments (business_id, purchase_order_id, payment_date, method, amount) "
                 "VALUES ($1, $2, $3::date, 'Bank', $4) RETURNING id",
                 {businessId, orderId, timeOrNow(paymentDate), amount});
}

// Movements of an item with the status "archived" are not backfilled.
std::string addItem(db::Pool& pool, const std::string& businessId, const std::string& name,
                    const std::string& status) {
    return oneId(pool, "INSERT INTO stock_items (business_id, name, status) VALUES ($1, $2, $3) RETURNING id",
                 {businessId, name, status});
}

// Only "initial" and "restock" with positive quantity and cost can be backfilled: 3 at 2.50 gives
// 7.50, while 1 at 0.004 rounds to 0.00 and is left out.
std::string addMovement(db::Pool& pool, const std::string& businessId, const std::string& itemId,
                        const std::string& type, double quantity, double cost, const std::string& notes) {
    return oneId(pool,
                 "INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, cost_price, notes) "
                 "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                 {businessId, itemId, type, quantity, cost, notes});
}

std::vector<std::string> ledgerRows(db::Pool& pool, const std::string& businessId) {
    return ledgerTexts(pool, businessId, "transaction_no || '|' || source || '|' || amount::text || '|' || description");
}

// The expression is pasted into the SQL, so it must be valid SQL written by the test. Deleted rows
// are included. Sorting by `ledger_number` avoids text order, where "10" comes before "9".
std::vector<std::string> ledgerTexts(db::Pool& pool, const std::string& businessId, const std::string& expression) {
    std::vector<std::string> rows;
    for (const db::Row row : pool.exec("SELECT " + expression +
                                           " FROM finance_transactions WHERE business_id = $1 "
                                           "ORDER BY ledger_number(transaction_no)",
                                       {businessId})) {
        rows.push_back(row.get<std::string>(0));
    }
    return rows;
}

// Reads the counter without advancing it; -1 means the business has no counter row yet.
long long nextNumber(db::Pool& pool, const std::string& businessId) {
    db::Result r = pool.exec("SELECT next_number FROM finance_transaction_sequences WHERE business_id = $1",
                             {businessId});
    return r.empty() ? -1 : r[0].get<std::int64_t>(0);
}

// The threads draw from one counter, so each index below `count` runs exactly once. With 3 tasks
// on 2 threads, 0, 1 and 2 are run, then the draws of 3 and 4 end the loops.
void runParallel(int count, int threads, const std::function<void(int)>& task) {
    std::atomic<int> next{0};
    veltmark::testing::TestThreads workers;
    for (int t = 0; t < threads; ++t) {
        workers.start([&] {
            for (int i = next++; i < count; i = next++) {
                task(i);
            }
        });
    }
    // The threads use `next` and `task` by reference, so they must finish before this function
    // returns.
    workers.join();
}

} // namespace veltmark::financetest
