#pragma once

// The one case fold of every comparison that ignores letter case. The
// database compares such texts through its own `lower()`, whose Unicode
// rules follow its encoding and locale ("É" and "é" are one letter there), so
// a check made before a statement asks the database for the same fold
// instead of folding ASCII letters only.

#include "lib/core/database/database.hpp"

#include <functional>
#include <string>
#include <vector>

namespace veltmark::db {

/// Texts in lower case, one for each text given and in the same order.
using CaseFold = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

/// The texts as the database's `lower()` gives them, in their order; no
/// statement for an empty list.
std::vector<std::string> lowerCase(Pool& pool, const std::vector<std::string>& texts);
std::vector<std::string> lowerCase(Tx& tx, const std::vector<std::string>& texts);

/// `lowerCase` on the pool, as a `CaseFold` (the pool must outlive it).
CaseFold databaseCaseFold(Pool& pool);

} // namespace veltmark::db
