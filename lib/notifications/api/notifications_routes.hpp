#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::notifications {

/// Mounts /push in the /api group, behind the session and business checks;
/// every member may register a device, so no permission check.
void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::notifications
