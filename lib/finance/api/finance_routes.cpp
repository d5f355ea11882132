#include "lib/finance/api/finance_routes.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/finance/api/handlers.hpp"

#include <utility>

namespace veltmark::finance {

namespace {

using Method = void (Handler::*)(http::Context&);

http::Handler on(const std::shared_ptr<Handler>& handler, Method method) {
    return [handler, method](http::Context& ctx) { ((*handler).*method)(ctx); };
}

} // namespace

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    auto can = [&](const char* action) { return auth::requirePermission(authService, "finance", action); };

    http::RouterGroup finance =
        api.group("/finance", {auth::requireSession(authService), auth::requireBusiness(authService)});
    finance.get("/transactions", {can("view"), on(handler, &Handler::listTransactions)});
    finance.post("/transactions", {can("create"), on(handler, &Handler::createTransaction)});
    finance.get("/transactions/:id", {can("view"), on(handler, &Handler::getTransaction)});
    finance.patch("/transactions/:id", {can("edit"), on(handler, &Handler::updateTransaction)});
    finance.del("/transactions/:id", {can("delete"), on(handler, &Handler::archiveTransaction)});
    finance.post("/backfill", {can("create"), on(handler, &Handler::backfillTransactions)});
}

} // namespace veltmark::finance
