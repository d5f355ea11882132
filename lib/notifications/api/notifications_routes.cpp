/*
 * Builds the registration's service and handler over the given pool and binds the handler to POST
 * /devices in the /push business group.
 */
#include "lib/notifications/api/notifications_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/notifications/api/handlers.hpp"
#include "lib/notifications/api/service.hpp"

#include <utility>

namespace veltmark::notifications {

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // Copies the pool pointer, so it has to come before the next line, which moves the pointer
    // away.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    http::RouterGroup push = auth::businessGroup(api, authService, "/push");
    push.post("/devices", {auth::on(handler, &Handler::registerDevice)});
}

} // namespace veltmark::notifications
