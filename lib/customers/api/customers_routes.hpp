#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::customers {

/// Mounts /customers in the /api group, behind the session and business
/// checks, with one permission check of the module "customers" per route.
/// A create or update that archives the customer also needs the delete right.
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::customers
