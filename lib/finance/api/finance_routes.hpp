#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::finance {

/// Mounts /finance in the /api group, behind the session and business checks,
/// with one permission check of the module "finance" per route.
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::finance
