#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/dashboard/api/service.hpp"

#include <memory>

namespace veltmark::dashboard {

/// Mounts /dashboard in the /api group, behind the session and business
/// checks, with the summary behind the permission dashboard.view. The cache
/// reads `clock` (the system clock when none is given).
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool,
                    Clock clock = {});

} // namespace veltmark::dashboard
