/*
 * Connects the sales URLs to the handler methods. Each registration function builds its own
 * service and handler on the pool it is given, and the route closures keep that handler alive.
 * Under /pos a request passes the session check, the business check and the route's permission
 * before it reaches its handler. The storefront routes add no guard of their own, so what protects
 * them has to sit on the group passed in.
 */
#include "lib/pos/api/pos_routes.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/http/body_limits.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/pos/api/handlers.hpp"
#include "lib/pos/api/service.hpp"

#include <utility>

namespace veltmark::pos {

namespace {

using Method = void (Handler::*)(http::Context&);

// The closure copies the shared pointer, so the handler outlives the registering function for as
// long as a route holds it.
http::Handler on(const std::shared_ptr<Handler>& handler, Method method) {
    return [handler, method](http::Context& ctx) { ((*handler).*method)(ctx); };
}

} // namespace

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // Takes its copy of the pool before the next line moves the pointer on; in the other order
    // this service could receive an empty one.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    auto can = [&](const char* action) { return auth::requirePermission(authService, "pos", action); };

    http::RouterGroup pos = api.group("/pos", {auth::requireSession(authService), auth::requireBusiness(authService)});
    pos.get("/sales", {can("view"), on(handler, &Handler::listSales)}, lists::listAdmission());
    pos.get("/sales/:id", {can("view"), on(handler, &Handler::getSale)});
    pos.post("/sales", {can("create"), on(handler, &Handler::createSale)}, http::bodies::write());
    pos.put("/sales/:id", {can("edit"), on(handler, &Handler::updateSale)}, http::bodies::write());
    pos.patch("/sales/:id/status", {can("edit"), on(handler, &Handler::updateSaleStatus)});
    pos.post("/sales/:id/payments", {can("edit"), on(handler, &Handler::recordSalePayment)}, http::bodies::write());
    pos.del("/sales/:id", {can("delete"), on(handler, &Handler::deleteSale)});
}

void registerStorefrontRoutes(http::RouterGroup& storefront, const config::Config& cfg,
                              std::shared_ptr<db::Pool> pool) {
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    storefront.post("/orders", {on(handler, &Handler::createStorefrontOrder)}, http::bodies::write());
    storefront.get("/orders/:id", {on(handler, &Handler::getStorefrontOrder)});
}

} // namespace veltmark::pos
