#pragma once

// The arithmetic rules of a sale: its total, change and payment status. The
// exact cents and thousandths rules behind them are the shared ones of
// lib/core/amounts.

#include "lib/core/amounts/amounts.hpp"

#include <string>
#include <string_view>

namespace veltmark::pos {

using amounts::changeDue;
using amounts::fromCents;
using amounts::keptCents;
using amounts::owesBalance;
using amounts::paymentStatus;
using amounts::roundCents;
using amounts::toCents;
using amounts::toMillis;
using amounts::toUnits;

struct SaleAmounts {
    double subtotal = 0;
    double total = 0;
    double change = 0;
    std::string paymentStatus;
    bool owesBalance = false;
};

/// total = subtotal - discount, plus the tax unless the prices include it,
/// and 0 when below 0; change and status from the amount paid.
SaleAmounts saleAmounts(double subtotal, double discount, double tax, bool pricesIncludeTax, double amountPaid);

/// A quantity in its shortest form, with an exponent from a million up and
/// below 0.0001 (3, 2.5, 1e+06), as the low-stock event prints it.
std::string formatQuantity(double quantity);

/// True for a uuid in its canonical lower-case text form, the only form in
/// which an id text equals a stored id read as text.
bool isCanonicalUuid(std::string_view text);

} // namespace veltmark::pos
