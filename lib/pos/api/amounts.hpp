#pragma once

// The arithmetic rules of a sale: its total, change and payment status, and
// the exact decimal rounding that decides them. Amounts travel as doubles and
// the database keeps money with two decimals and quantities with three, so
// every decision is taken on the values as they will be stored: a double is
// read as its shortest decimal text and rounded half away from zero, as
// PostgreSQL rounds a numeric.

#include <cstdint>
#include <string>
#include <string_view>

namespace veltmark::pos {

/// `v` in whole units of 10^-places (2: cents, 3: thousandths), rounded half
/// away from zero from its shortest decimal text; saturates far beyond what
/// the columns hold.
std::int64_t toUnits(double v, int places);
inline std::int64_t toCents(double v) { return toUnits(v, 2); }
inline std::int64_t toMillis(double v) { return toUnits(v, 3); }
/// The double nearest to `v` rounded to cents.
double roundCents(double v);

/// "Unpaid" when the amount paid is 0 or less, else "Partial" while the total
/// is greater than the amount paid, else "Paid"; compared in cents.
std::string paymentStatus(double total, double amountPaid);
/// The amount paid minus the total in cents, never below 0.
double changeDue(double total, double amountPaid);
/// True while the total in cents is greater than the amount paid in cents.
bool owesBalance(double total, double amountPaid);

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
