#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::auth {

/// Mounts /auth inside the given group (the /api group): sign-in pages,
/// Google, e-mail codes, sessions, PINs, API keys and deletions.
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

/// Mounts the browser routes again under /auth at the router's root.
void registerRootRoutes(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::auth
