#pragma once

// A document's totals, worked out on the values exactly as the database will
// store them: quantities in thousandths, prices, discount, tax and payments
// in cents, each rounded half away from zero.

#include "lib/documents/api/models.hpp"

#include <string>
#include <vector>

namespace veltmark::documents {

struct DocumentTotals {
    std::vector<double> lineTotals; // per requested line: quantity x unit price, in cents
    double subtotal = 0;            // the sum of the line totals
    double total = 0;               // subtotal - discount (+ tax unless prices include it), not below 0
    double amountPaid = 0;          // the sum of the payments
    double balanceDue = 0;          // total - amount paid, not below 0
    std::string paymentStatus;      // "Unpaid", "Partial" or "Paid"
    double itemCount = 0;           // the sum of the quantities
};

DocumentTotals calculateTotals(const std::vector<DocumentItemRequest>& items,
                               const std::vector<DocumentPaymentRequest>& payments, bool pricesIncludeTax,
                               double discount, double tax);

} // namespace veltmark::documents
