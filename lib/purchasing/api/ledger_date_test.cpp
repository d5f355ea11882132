// Guarantees that a payment dated D books its ledger row on D whatever the
// server's time zone; run with the zone set west of UTC.

#include "lib/purchasing/api/testing/purchasing_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace veltmark::purchasingtest {
namespace {

class PurchaseLedgerDateTest : public PurchasingTest {};

TEST_F(PurchaseLedgerDateTest, PaymentDayIsTheLedgerDay) {
    ASSERT_STREQ(std::getenv("TZ"), "America/New_York");
    Shop shop(server());
    json::Object body = draft(json::Array{orderLine("A", 1, 100)},
                              json::Array{orderPayment(10, "2025-03-01"), orderPayment(20, "2025-12-31")});
    std::string id = idOf(shop.createOrder(body));
    auto rows = purchaseLedger(pool(), shop.businessId(), id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].date, "2025-03-01");
    EXPECT_EQ(rows[1].date, "2025-12-31");
    // The answer writes the stored day as midnight UTC of that day.
    EXPECT_EQ(shop.order(id).at("payments").as_array()[0].at("payment_date"), "2025-03-01T00:00:00Z");
}

} // namespace
} // namespace veltmark::purchasingtest
