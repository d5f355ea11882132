#pragma once

// Opening and committing a transaction as steps of an operation: a failure
// carries the step's words ("begin create supplier: ...") and keeps its kinds.

#include "lib/core/database/database.hpp"
#include "lib/core/support/errors.hpp"

#include <string_view>

namespace veltmark::db {

/// Begins a transaction; a failure is wrapped with `words`.
inline Tx beginTx(Pool& pool, std::string_view words) {
    return step(words, [&] { return pool.begin(); });
}

/// Commits the transaction; a failure is wrapped with `words`.
inline void commitTx(Tx& tx, std::string_view words) {
    step(words, [&] { tx.commit(); });
}

} // namespace veltmark::db
