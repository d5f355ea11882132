#pragma once

// The dashboard's read of one business: 19 queries sent as one batch on one
// pooled connection, inside one read-only snapshot, read back in order. Any
// query that fails or cannot be read fails the whole summary.

#include "lib/core/database/database.hpp"
#include "lib/dashboard/api/models.hpp"
#include "lib/dashboard/api/period.hpp"

#include <string_view>
#include <vector>

namespace veltmark::dashboard::repository {

/// The 19 queries of a summary with their parameters, in batch order.
std::vector<db::Statement> summaryQueries(std::string_view businessId, const Period& period, int year);

/// The summary of [period.start, period.end) against the period just before
/// it, with the year series of `year` (local months); `period` of the answer
/// is left empty.
Summary summary(db::Pool& pool, std::string_view businessId, const Period& period, int year);

} // namespace veltmark::dashboard::repository
