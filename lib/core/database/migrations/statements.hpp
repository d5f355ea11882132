#pragma once

// The schema list is long; it is kept in three files by position so that each
// reads in one sitting. `migrationStatements()` joins them in order.

#include <string_view>
#include <vector>

namespace veltmark::db::migrations {

/// Positions 1 to 50: extension, accounts, sessions, employees, stock,
/// customers, suppliers and purchasing.
void appendStatements1To50(std::vector<std::string_view>& list);

/// Positions 51 to 100: business settings, notifications, idempotency, till
/// templates, sales, documents and the finance ledger.
void appendStatements51To100(std::vector<std::string_view>& list);

/// Positions 101 on: record codes and their counters, quantity types, API
/// keys, storefront sale columns, then the later additions.
void appendStatements101On(std::vector<std::string_view>& list);

} // namespace veltmark::db::migrations
