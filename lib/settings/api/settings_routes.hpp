#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::settings {

/// Mounts /settings in the /api group, behind the session and business checks:
/// the settings and the till templates, readable by every member, changed
/// with the permissions of the module "settings".
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::settings
