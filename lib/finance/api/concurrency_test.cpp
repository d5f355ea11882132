// Guarantees that manual transactions created while sales are rung up share
// one "FIN-" series with the sales' ledger rows: every number once, no gaps.

#include "lib/finance/api/testing/finance_harness.hpp"
#include "lib/pos/api/testing/pos_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::financetest {
namespace {

class FinanceConcurrencyTest : public FinanceTest {};

TEST_F(FinanceConcurrencyTest, ManualCreatesAmidSalesGetUniqueNumbersWithoutGaps) {
    Shop owner(server());
    postest::Shop till(server(), owner.businessId(), "owner", {});
    std::string item = till.addItem(postest::ItemSpec("Tea").qty(1000));
    constexpr int kEach = 40;
    runParallel(2 * kEach, 16, [&](int i) {
        if (i % 2 == 0) {
            owner.create(manual(5 + i));
        } else {
            till.sell({{"amount_paid", 30},
                       {"items", json::Array{postest::line(item, 1, 30)}},
                       {"payments", json::Array{postest::payment("Cash", 10), postest::payment("Card", 20)}}});
        }
    });
    db::Result r = pool().exec(
        "SELECT count(*), count(DISTINCT transaction_no), min(ledger_number(transaction_no)), "
        "max(ledger_number(transaction_no)), count(*) FILTER (WHERE source = 'manual') "
        "FROM finance_transactions WHERE business_id = $1",
        {owner.businessId()});
    const std::int64_t rows = kEach + 2 * kEach; // one row per manual create, two per sale
    EXPECT_EQ(r[0].get<std::int64_t>(0), rows);
    EXPECT_EQ(r[0].get<std::int64_t>(1), rows);
    EXPECT_EQ(r[0].get<std::int64_t>(2), 1);
    EXPECT_EQ(r[0].get<std::int64_t>(3), rows);
    EXPECT_EQ(r[0].get<std::int64_t>(4), kEach);
    EXPECT_EQ(nextNumber(pool(), owner.businessId()), rows + 1);
}

} // namespace
} // namespace veltmark::financetest
