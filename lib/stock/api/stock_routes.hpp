#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::stock {

/// Mounts /stock in the /api group, behind the session and business checks,
/// with one permission check of the module "stock" per route.
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

/// Adds the catalogue routes (products, one product, its image, categories)
/// to the storefront group, which already checks the API key.
void registerStorefrontRoutes(http::RouterGroup& storefront, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::stock
