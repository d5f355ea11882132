#include "server/modules.hpp"

#include "server/docs/docs.hpp"

namespace veltmark::server {

void mountModules(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto api = router.group("/api");
    (void)api;
    (void)pool;
    docs::registerDocsRoutes(router, cfg.app.publicBaseUrl);
}

} // namespace veltmark::server
