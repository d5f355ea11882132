/*
 * Mounts the purchase order endpoints under /purchasing; each route puts a permission check ahead
 * of its handler method, and all of them share one handler and service.
 */
#include "lib/purchasing/api/purchasing_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/http/body_limits.hpp"
#include "lib/purchasing/api/handlers.hpp"
#include "lib/purchasing/api/service.hpp"

#include <utility>

namespace veltmark::purchasing {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    // The pool is moved away here, so this must stay after the auth service is built from it;
    // swapped, that service would get a null pointer.
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    // Captures by reference, which holds because it is called only while this function runs.
    auto can = [&](const char* action) { return auth::requirePermission(authService, "purchasing", action); };

    http::RouterGroup group = auth::businessGroup(api, authService, "/purchasing");
    group.get("", {can("view"), on(handler, &Handler::listPurchases)}, lists::listAdmission());
    group.post("", {can("create"), on(handler, &Handler::createPurchase)}, http::bodies::write());
    group.get("/:id", {can("view"), on(handler, &Handler::getPurchase)});
    group.patch("/:id", {can("edit"), on(handler, &Handler::updatePurchase)}, http::bodies::write());
    group.del("/:id", {can("delete"), on(handler, &Handler::archivePurchase)});
    // Receiving has no permission of its own: whoever may edit a purchase may also receive it.
    group.post("/:id/receive", {can("edit"), on(handler, &Handler::receivePurchase)}, http::bodies::write());
}

} // namespace veltmark::purchasing
