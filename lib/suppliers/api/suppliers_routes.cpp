/*
 * Wires the supplier endpoints: it builds the auth service and the handler, then puts a permission
 * check in front of each route. The group under "/suppliers" comes from `auth::businessGroup`.
 */
#include "lib/suppliers/api/suppliers_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/suppliers/api/handlers.hpp"
#include "lib/suppliers/api/service.hpp"

#include <utility>

namespace veltmark::suppliers {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // Takes a copy of the pool pointer, and has to come first: the next line moves the pointer
    // away into the supplier service.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    auto can = [&](const char* action) { return auth::requirePermission(authService, "suppliers", action); };

    http::RouterGroup group = auth::businessGroup(api, authService, "/suppliers");
    // The list is the one route here registered with an admission, `lists::listAdmission()`.
    group.get("", {can("view"), on(handler, &Handler::listSuppliers)}, lists::listAdmission());
    group.post("", {can("create"), on(handler, &Handler::createSupplier)});
    // The fixed paths come before the id, so neither is taken for a supplier.
    group.get("/categories", {can("view"), on(handler, &Handler::listCategories)});
    group.get("/payment-terms", {can("view"), on(handler, &Handler::listPaymentTerms)});
    group.get("/:id", {can("view"), on(handler, &Handler::getSupplier)});
    // Permission words differ from the handler names: "edit" guards the update and "delete" the
    // archive.
    group.patch("/:id", {can("edit"), on(handler, &Handler::updateSupplier)});
    group.del("/:id", {can("delete"), on(handler, &Handler::archiveSupplier)});
}

} // namespace veltmark::suppliers
