/*
 * Wires the dashboard's service and handler together and mounts its one route, with the permission
 * check listed ahead of the handler.
 */
#include "lib/dashboard/api/dashboard_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/dashboard/api/handlers.hpp"

#include <utility>

namespace veltmark::dashboard {

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool, Clock clock) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    if (!clock) {
        clock = timefmt::now;
    }
    // The pool is moved only here, after the auth service was given it; swapping the two would
    // hand that service an empty pointer.
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool), std::move(clock)));
    http::RouterGroup dashboard = auth::businessGroup(api, authService, "/dashboard");
    dashboard.get("/summary",
                  {auth::requirePermission(authService, "dashboard", "view"), auth::on(handler, &Handler::summary)});
}

} // namespace veltmark::dashboard
