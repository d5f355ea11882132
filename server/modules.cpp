/*
 * Wires each module's endpoints into the router by passing it, or a group made from it, to
 * register functions that also take the configuration and, except for the documentation, the one
 * shared database pool.
 */
#include "server/modules.hpp"

#include "server/docs/docs.hpp"

#include "lib/core/auth/api/auth_routes.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/customers/api/customers_routes.hpp"
#include "lib/documents/api/documents_routes.hpp"
#include "lib/employee/api/employee_routes.hpp"
#include "lib/finance/api/finance_routes.hpp"
#include "lib/pos/api/pos_routes.hpp"
#include "lib/stock/api/stock_routes.hpp"

namespace veltmark::server {

void mountModules(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auth::registerRootRoutes(router, cfg, pool);

    auto api = router.group("/api");
    auth::registerRoutes(api, cfg, pool);
    stock::registerRoutes(api, cfg, pool);
    customers::registerRoutes(api, cfg, pool);
    pos::registerRoutes(api, cfg, pool);
    documents::registerRoutes(api, cfg, pool);
    employee::registerRoutes(api, cfg, pool);
    finance::registerRoutes(api, cfg, pool);

    docs::registerDocsRoutes(router, cfg.app.publicBaseUrl);

    auto keys = std::make_shared<auth::Service>(cfg, pool);
    // This group starts from the router itself rather than from the /api group, so it spells out
    // the full prefix and brings its own check: an API key of either listed type.
    auto storefront = router.group("/api/v1/storefront", {auth::requireAPIKey(keys, {"publishable", "secret"})});
    stock::registerStorefrontRoutes(storefront, cfg, pool);
    pos::registerStorefrontRoutes(storefront, cfg, pool);
}

} // namespace veltmark::server
