#include "lib/dashboard/api/dashboard_routes.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/dashboard/api/handlers.hpp"

#include <utility>

namespace veltmark::dashboard {

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool, Clock clock) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    if (!clock) {
        clock = timefmt::now;
    }
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool), std::move(clock)));
    http::RouterGroup dashboard =
        api.group("/dashboard", {auth::requireSession(authService), auth::requireBusiness(authService)});
    dashboard.get("/summary", {auth::requirePermission(authService, "dashboard", "view"),
                               [handler](http::Context& ctx) { handler->summary(ctx); }});
}

} // namespace veltmark::dashboard
