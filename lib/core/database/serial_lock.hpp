#pragma once

// The business's serial lock: every write that brings serial numbers into
// stock (item creation, restock, restock edit, the import's rows, purchase
// receipts) takes it before it checks its serials against the stock and holds
// it until its transaction ends, so two writers never both find a serial
// missing and both bring it in. Writers of other businesses do not wait.
//
// In the lock order of the back end (lib/core/idempotency/idempotency.hpp)
// it comes after the idempotency claim and the writer's own record row (a
// purchase order, the restock movement being corrected) and before any
// `stock_items` or `business_settings` row. Writes that bring no serial do
// not take it.

#include "lib/core/database/database.hpp"
#include "lib/core/support/errors.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veltmark::db {

/// $1 business.
inline constexpr std::string_view kLockBusinessSerials =
    "SELECT pg_advisory_xact_lock(hashtext('veltmark.serials'), hashtext($1::text))";

/// True when the list holds a serial worth checking (one that is not empty).
inline bool bringsSerials(const std::vector<std::string>& serials) {
    for (const std::string& serial : serials) {
        if (!serial.empty()) {
            return true;
        }
    }
    return false;
}

/// The first serial that the list names a second time, compared as the
/// check against the stock compares them (exactly, empty ones left out);
/// nothing when each is named once. One write cannot bring one serial twice:
/// the second unit could never be sold.
inline std::optional<std::string> repeatedSerial(const std::vector<std::string>& serials) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(serials.size());
    for (const std::string& serial : serials) {
        if (!serial.empty() && !seen.insert(serial).second) {
            return serial;
        }
    }
    return std::nullopt;
}

/// Waits for, then holds until the transaction ends, the business's serial
/// lock; a failure carries the words "lock business serials".
inline void lockBusinessSerials(Tx& tx, std::string_view businessId) {
    step("lock business serials", [&] { tx.exec(kLockBusinessSerials, {businessId}); });
}

} // namespace veltmark::db
