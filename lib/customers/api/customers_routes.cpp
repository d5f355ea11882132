/*
 * Builds one service and one handler, which all the routes share, and mounts them under
 * /customers. A route lists its guards ahead of its handler: the permission check comes first, and
 * create and update add a second guard that looks for a status that archives.
 */
#include "lib/customers/api/customers_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/removal_guard.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/customers/api/handlers.hpp"
#include "lib/customers/api/service.hpp"

#include <utility>

namespace veltmark::customers {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // The pool is copied here because the next line moves it away.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    // Captures by reference, so it must not outlive this function; it is called only while the
    // routes are being listed.
    auto can = [&](const char* action) { return auth::requirePermission(authService, "customers", action); };
    auto archiving = auth::requireDeleteForRemoval(can("delete"), std::string(kStatusArchived));

    http::RouterGroup customers = auth::businessGroup(api, authService, "/customers");
    customers.get("", {can("view"), on(handler, &Handler::listCustomers)}, lists::listAdmission());
    customers.post("", {can("create"), archiving, on(handler, &Handler::createCustomer)});
    customers.get("/sources", {can("view"), on(handler, &Handler::listSources)});
    customers.get("/:id", {can("view"), on(handler, &Handler::getCustomer)});
    customers.patch("/:id", {can("edit"), archiving, on(handler, &Handler::updateCustomer)});
    customers.del("/:id", {can("delete"), on(handler, &Handler::archiveCustomer)});
}

} // namespace veltmark::customers
