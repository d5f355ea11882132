#pragma once

// How much one write may carry. Each bound lies far beyond what a shop sends
// (a till sale of a few dozen lines, a spreadsheet of a few hundred rows) and
// keeps any one request from holding the database, and with it the other
// writes of its business, for more than a moment.

#include <cstddef>

namespace veltmark::limits {

/// Rows of one stock import.
inline constexpr std::size_t kMaxImportRows = 1000;
/// Lines of one sale, storefront order, document or purchase order.
inline constexpr std::size_t kMaxLines = 1000;
/// Payments of one sale, document or purchase order.
inline constexpr std::size_t kMaxPayments = 500;
/// Serials that one write brings in or takes out, all its lines together.
inline constexpr std::size_t kMaxSerials = 10000;
/// Units of the serial-tracked lines of one purchase order, and so the
/// serials its receipt brings in: the receipt takes one serial per unit in
/// one request, so an order holds no more than a receipt can carry. A
/// delivery may hold more than one sale takes out.
inline constexpr std::size_t kMaxPurchaseSerials = 20000;

} // namespace veltmark::limits
