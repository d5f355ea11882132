#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"

#include <memory>

namespace veltmark::server {

/// Mounts the sign-in routes, every module's group under /api, the
/// documentation routes and the storefront group, in that order.
void mountModules(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

} // namespace veltmark::server
