/*
 * Wires the finance endpoints to their handlers: builds one auth service and one handler over the
 * same pool, opens a business group under /finance, and puts a permission check ahead of the
 * handler on each route.
 */
#include "lib/finance/api/finance_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/finance/api/handlers.hpp"

#include <utility>

namespace veltmark::finance {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    // The pool is moved away here, so the auth service above has to be built from it first.
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    auto can = [&](const char* action) { return auth::requirePermission(authService, "finance", action); };

    http::RouterGroup finance = auth::businessGroup(api, authService, "/finance");
    // Listing alone carries a list admission, as its answer has no paging to bound it.
    finance.get("/transactions", {can("view"), on(handler, &Handler::listTransactions)}, lists::listAdmission());
    finance.post("/transactions", {can("create"), on(handler, &Handler::createTransaction)});
    finance.get("/transactions/:id", {can("view"), on(handler, &Handler::getTransaction)});
    finance.patch("/transactions/:id", {can("edit"), on(handler, &Handler::updateTransaction)});
    finance.del("/transactions/:id", {can("delete"), on(handler, &Handler::archiveTransaction)});
    finance.post("/backfill", {can("create"), on(handler, &Handler::backfillTransactions)});
}

} // namespace veltmark::finance
