#include "server/modules.hpp"

#include "server/docs/docs.hpp"

#include "lib/core/auth/api/auth_routes.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/customers/api/customers_routes.hpp"
#include "lib/dashboard/api/dashboard_routes.hpp"
#include "lib/documents/api/documents_routes.hpp"
#include "lib/employee/api/employee_routes.hpp"
#include "lib/finance/api/finance_routes.hpp"
#include "lib/notifications/api/notifications_routes.hpp"
#include "lib/pos/api/pos_routes.hpp"
#include "lib/purchasing/api/purchasing_routes.hpp"
#include "lib/settings/api/settings_routes.hpp"
#include "lib/stock/api/stock_routes.hpp"
#include "lib/suppliers/api/suppliers_routes.hpp"

namespace veltmark::server {

void mountModules(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auth::registerRootRoutes(router, cfg, pool);

    auto api = router.group("/api");
    auth::registerRoutes(api, cfg, pool);
    stock::registerRoutes(api, cfg, pool);
    customers::registerRoutes(api, cfg, pool);
    dashboard::registerRoutes(api, cfg, pool);
    suppliers::registerRoutes(api, cfg, pool);
    purchasing::registerRoutes(api, cfg, pool);
    pos::registerRoutes(api, cfg, pool);
    documents::registerRoutes(api, cfg, pool);
    employee::registerRoutes(api, cfg, pool);
    finance::registerRoutes(api, cfg, pool);
    settings::registerRoutes(api, cfg, pool);
    notifications::registerRoutes(api, cfg, pool);

    docs::registerDocsRoutes(router, cfg.app.publicBaseUrl);

    auto keys = std::make_shared<auth::Service>(cfg, pool);
    auto storefront = router.group("/api/v1/storefront", {auth::requireAPIKey(keys, {"publishable", "secret"})});
    stock::registerStorefrontRoutes(storefront, cfg, pool);
    pos::registerStorefrontRoutes(storefront, cfg, pool);
}

} // namespace veltmark::server
