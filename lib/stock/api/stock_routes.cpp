/*
 * Binds the stock URLs to handler methods, once for signed-in staff and once for the storefront
 * catalogue. Each registration builds its own Service and Handler over the pool it is given, and
 * its route lambdas share that one handler. A staff request passes the session check, the business
 * check and then the route's own permission check before the handler runs. The storefront routes
 * add no check themselves, so the group passed in must already carry one.
 */
#include "lib/stock/api/stock_routes.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/http/body_limits.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/stock/api/handlers.hpp"
#include "lib/stock/api/service.hpp"

#include <utility>

namespace veltmark::stock {

namespace {

using Method = void (Handler::*)(http::Context&);

// Copies the shared pointer into the lambda, so the handler outlives the registering function for
// as long as a route holds it. The pointer is dereferenced first because shared_ptr has no ->*
// operator.
http::Handler on(const std::shared_ptr<Handler>& handler, Method method) {
    return [handler, method](http::Context& ctx) { ((*handler).*method)(ctx); };
}

} // namespace

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // Takes a copy of the pool, and has to come before the next line moves the pool away.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    // Capturing by reference holds only because the lambda is called while this function runs and
    // is never stored.
    auto can = [&](const char* action) { return auth::requirePermission(authService, "stock", action); };

    http::RouterGroup stock =
        api.group("/stock", {auth::requireSession(authService), auth::requireBusiness(authService)});
    stock.get("/items", {can("view"), on(handler, &Handler::listItems)}, lists::listAdmission());
    stock.post("/items", {can("create"), on(handler, &Handler::createItem)}, http::bodies::write());
    stock.get("/items/:id/image", {can("view"), on(handler, &Handler::getItemImage)});
    stock.get("/items/:id", {can("view"), on(handler, &Handler::getItem)});
    stock.patch("/items/:id", {can("edit"), on(handler, &Handler::updateItem)}, http::bodies::write());
    stock.del("/items/:id", {can("delete"), on(handler, &Handler::archiveItem)});
    // Adding a restock asks for "create", while changing or removing its movement later asks for
    // "edit" or "delete".
    stock.post("/items/:id/restocks", {can("create"), on(handler, &Handler::restockItem)},
               http::bodies::write());
    stock.get("/items/:id/movements", {can("view"), on(handler, &Handler::listMovements)}, lists::listAdmission());
    stock.get("/items/:id/movements/:movementID", {can("view"), on(handler, &Handler::getMovement)});
    stock.patch("/items/:id/movements/:movementID", {can("edit"), on(handler, &Handler::updateRestockMovement)},
                http::bodies::write());
    stock.del("/items/:id/movements/:movementID", {can("delete"), on(handler, &Handler::deleteRestockMovement)});
    stock.get("/items/:id/serials", {can("view"), on(handler, &Handler::listAvailableSerials)});
    stock.get("/categories", {can("view"), on(handler, &Handler::listCategories)});
    stock.get("/brands", {can("view"), on(handler, &Handler::listBrands)});
    // An import runs up to a thousand writes: long work, which never takes
    // the turns kept for short requests.
    stock.handle("POST", "/import", {can("create"), on(handler, &Handler::importItems)}, lists::longWorkAdmission(),
                 http::bodies::import());
}

void registerStorefrontRoutes(http::RouterGroup& storefront, const config::Config& cfg,
                              std::shared_ptr<db::Pool> pool) {
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    storefront.get("/products", {on(handler, &Handler::listStorefrontProducts)});
    storefront.get("/products/:id", {on(handler, &Handler::getStorefrontProduct)});
    storefront.get("/products/:id/image", {on(handler, &Handler::getStorefrontProductImage)});
    storefront.get("/categories", {on(handler, &Handler::listStorefrontCategories)});
}

} // namespace veltmark::stock
