/*
 * Connects the settings and template paths to one shared handler, which sits on one service.
 * Routes that change something put a permission check for their action ahead of the handler, while
 * the reads rely on the checks of the group alone.
 */
#include "lib/settings/api/settings_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/http/body_limits.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/settings/api/handlers.hpp"
#include "lib/settings/api/service.hpp"

#include <utility>

namespace veltmark::settings {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // The pool is copied here and moved on the next line. Swapping the two lines would hand the
    // auth service an empty pointer.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    // Captures by reference, so it may be called during registration but must not outlive it.
    auto can = [&](const char* action) { return auth::requirePermission(authService, "settings", action); };

    http::RouterGroup settings = auth::businessGroup(api, authService, "/settings");
    settings.get("", {on(handler, &Handler::getSettings)});
    settings.patch("", {can("edit"), on(handler, &Handler::updateSettings)}, http::bodies::write());
    settings.get("/pos-templates", {on(handler, &Handler::listTemplates)}, lists::listAdmission());
    settings.post("/pos-templates", {can("create"), on(handler, &Handler::createTemplate)});
    settings.patch("/pos-templates/:id", {can("edit"), on(handler, &Handler::updateTemplate)});
    settings.del("/pos-templates/:id", {can("delete"), on(handler, &Handler::deleteTemplate)});
}

} // namespace veltmark::settings
