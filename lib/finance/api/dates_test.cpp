// Guarantees that ledger dates are the days given, whatever the server's time
// zone: this binary runs under a zone west of UTC (and the others east of it).

#include "lib/finance/api/testing/finance_harness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltmark::financetest {
namespace {

class FinanceDatesTest : public FinanceTest {};

std::string storedDate(db::Pool& pool, const std::string& id) {
    return pool.exec("SELECT transaction_date::text FROM finance_transactions WHERE id = $1", {id})[0]
        .get<std::string>(0);
}

TEST_F(FinanceDatesTest, DaysAreStoredAndShownAsGiven) {
    ASSERT_EQ(timefmt::localDate(*timefmt::parseRfc3339("2025-01-02T03:00:00Z")), "2025-01-01") << "not west of UTC";
    Shop shop(server());
    json::Object created = shop.create(manual());
    std::string id(created.at("id").as_string());
    EXPECT_EQ(storedDate(pool(), id), "2025-03-04");
    EXPECT_EQ(created.at("transaction_date"), "2025-03-04T00:00:00Z");

    json::Object today = manual();
    today.erase("transaction_date");
    json::Object undated = shop.create(today);
    std::string local = timefmt::localDate(timefmt::now());
    EXPECT_EQ(storedDate(pool(), std::string(undated.at("id").as_string())), local);

    HttpResponse edited = shop.patch("/api/finance/transactions/" + id, [] {
        json::Object b = manual();
        b["transaction_date"] = "2024-12-31";
        return b;
    }());
    EXPECT_EQ(edited.json().at("transaction_date"), "2024-12-31T00:00:00Z");
    EXPECT_EQ(storedDate(pool(), id), "2024-12-31");
}

TEST_F(FinanceDatesTest, BackfilledDaysAreTheRecordsDays) {
    Shop shop(server());
    const std::string& biz = shop.businessId();
    // 23:30 in New York on 1 January is already 2 January in UTC.
    std::string sale = addSale(pool(), biz, "SAL-00001");
    addSalePayment(pool(), biz, sale, 10, "", "2025-01-01T23:30:00-05:00");
    std::string order = addPurchaseOrder(pool(), biz, "Acme", "", "Draft", "2025-03-01T22:00:00-05:00");
    addPurchasePayment(pool(), biz, order, 5, "2025-02-12");
    addPurchasePayment(pool(), biz, order, 6);
    shop.backfill();
    std::vector<std::string> days = ledgerTexts(pool(), biz, "source || ' ' || transaction_date::text");
    EXPECT_EQ(days, (std::vector<std::string>{"pos 2025-01-01", "purchasing 2025-02-12", "purchasing 2025-03-01"}));
}

TEST_F(FinanceDatesTest, BackfilledPurchasePaymentsAreNumberedByTheirBookedDay) {
    Shop shop(server());
    const std::string& biz = shop.businessId();
    // 22:00 in New York on 1 March is 2 March in UTC: the undated payment is
    // booked on 1 March, so it comes before the payment dated 2 March even
    // though that payment's id sorts first.
    std::string order = addPurchaseOrder(pool(), biz, "Acme", "", "Draft", "2025-03-01T22:00:00-05:00");
    const char* insert = "INSERT INTO purchase_order_payments (id, business_id, purchase_order_id, payment_date, "
                         "method, amount) VALUES ($1, $2, $3, $4::date, 'Bank', $5)";
    pool().exec(insert, {"00000000-0000-4000-8000-000000000001", biz, order, std::string("2025-03-02"), 7});
    pool().exec(insert, {"ffffffff-ffff-4fff-bfff-ffffffffffff", biz, order, std::optional<std::string>(), 5});
    shop.backfill();
    std::vector<std::string> rows = ledgerTexts(pool(), biz, "transaction_date::text || ' ' || amount::text");
    EXPECT_EQ(rows, (std::vector<std::string>{"2025-03-01 -5.00", "2025-03-02 -7.00"}));
}

} // namespace
} // namespace veltmark::financetest
