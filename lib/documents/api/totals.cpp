/*
 * Adds up a document in whole cents and thousandths of a unit, and turns the sums back into
 * doubles only at the end, so no floating-point error builds up across lines.
 */
#include "lib/documents/api/totals.hpp"

#include "lib/core/amounts/amounts.hpp"

#include <algorithm>

namespace veltmark::documents {

DocumentTotals calculateTotals(const std::vector<DocumentItemRequest>& items,
                               const std::vector<DocumentPaymentRequest>& payments, bool pricesIncludeTax,
                               double discount, double tax) {
    using namespace amounts;
    DocumentTotals t;
    std::int64_t subtotal = 0;
    std::int64_t millis = 0;
    t.lineTotals.reserve(items.size());
    for (const DocumentItemRequest& line : items) {
        const std::int64_t lineTotal = lineTotalCents(line.quantity, line.unitPrice);
        t.lineTotals.push_back(fromCents(lineTotal));
        subtotal = addSaturated(subtotal, lineTotal);
        millis = addSaturated(millis, toMillis(line.quantity));
    }
    // A discount above the subtotal goes negative here and is raised to 0 below: 10.00 less 12.00
    // gives -200 cents, then 0.
    std::int64_t total = addSaturated(subtotal, -toCents(discount));
    if (!pricesIncludeTax) {
        total = addSaturated(total, toCents(tax));
    }
    total = std::max<std::int64_t>(total, 0);
    std::int64_t paid = 0;
    for (const DocumentPaymentRequest& p : payments) {
        paid = addSaturated(paid, toCents(p.amount));
    }
    t.subtotal = fromCents(subtotal);
    t.total = fromCents(total);
    t.amountPaid = fromCents(paid);
    // Overpaying leaves no negative balance: a total of 50.00 with 60.00 paid owes 0, while
    // `amountPaid` still says 60.00.
    t.balanceDue = fromCents(std::max<std::int64_t>(addSaturated(total, -paid), 0));
    t.paymentStatus = paymentStatus(t.total, t.amountPaid);
    t.itemCount = static_cast<double>(millis) / 1000.0;
    return t;
}

} // namespace veltmark::documents
