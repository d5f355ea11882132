#pragma once

// The exact decimal rules of money and quantities. Amounts travel as doubles
// and the database keeps money with two decimals and quantities with three,
// so every decision is taken on the values as they will be stored: a double
// is read as its shortest decimal text and rounded half away from zero, as
// PostgreSQL rounds a numeric.

#include <cstdint>
#include <string>
#include <string_view>

namespace veltmark::amounts {

// Payment statuses.
inline constexpr std::string_view kUnpaid = "Unpaid";
inline constexpr std::string_view kPartial = "Partial";
inline constexpr std::string_view kPaid = "Paid";

/// `v` in whole units of 10^-places (2: cents, 3: thousandths), rounded half
/// away from zero from its shortest decimal text; saturates far beyond what
/// the columns hold.
std::int64_t toUnits(double v, int places);
inline std::int64_t toCents(double v) { return toUnits(v, 2); }
inline std::int64_t toMillis(double v) { return toUnits(v, 3); }
/// The double nearest to `v` rounded to cents.
double roundCents(double v);
/// Whole cents as the double nearest to them.
inline double fromCents(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

/// A line's total in cents: the quantity as stored (thousandths) times the
/// unit price as stored (cents), rounded half away from zero to cents.
/// Saturates far beyond what the columns hold.
std::int64_t lineTotalCents(double quantity, double unitPrice);
/// a + b in the same units, saturated like the values it adds.
std::int64_t addSaturated(std::int64_t a, std::int64_t b);

// What the columns hold: money is numeric(14, 2) and quantities are
// numeric(14, 3), both up to 14 digits in their smallest unit.
inline constexpr std::int64_t kMaxColumnUnits = 99'999'999'999'999;

/// True when the amount, rounded to cents, fits a money column.
bool fitsMoney(double v);
/// True when an amount already in cents fits a money column.
bool fitsMoneyCents(std::int64_t cents);
/// True when the quantity, rounded to thousandths, fits a quantity column.
bool fitsQuantity(double v);
/// True when quantity times unit price (a line total or a stock value),
/// rounded to cents, fits a money column.
bool fitsProduct(double quantity, double unitPrice);

/// "Unpaid" when the amount paid is 0 or less, else "Partial" while the total
/// is greater than the amount paid, else "Paid"; compared in cents.
std::string paymentStatus(double total, double amountPaid);
/// The amount paid minus the total in cents, never below 0.
double changeDue(double total, double amountPaid);
/// True while the total in cents is greater than the amount paid in cents.
bool owesBalance(double total, double amountPaid);

/// What the business keeps of one payment, in cents: the part of it that
/// still falls within the total after the payments before it (their sum in
/// `paidBeforeCents`), never below 0. The rest is change handed back, so a
/// sale of 42,300 paid with 50,000 keeps 42,300, and a payment made once the
/// total is covered keeps nothing.
std::int64_t keptCents(std::int64_t totalCents, std::int64_t paidBeforeCents, std::int64_t paymentCents);

} // namespace veltmark::amounts
