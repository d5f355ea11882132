/*
 * Registers the five document routes on a business group under /documents. In each route the
 * permission check stands before the handler, so a refused caller does not reach it. The routes
 * share one handler over one service, and their checks share one auth service.
 */
#include "lib/documents/api/documents_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/removal_guard.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/http/body_limits.hpp"
#include "lib/documents/api/handlers.hpp"
#include "lib/documents/api/service.hpp"

#include <utility>

namespace veltmark::documents {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    // Moves the pool away, so the auth service has to take its copy first.
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    auto can = [&](const char* action) { return auth::requirePermission(authService, "documents", action); };
    // Stands on create and update because a body whose status is the deleted one removes a
    // document without the DELETE route.
    auto deleting = auth::requireDeleteForRemoval(can("delete"), std::string(kStatusDeleted));

    http::RouterGroup documents = auth::businessGroup(api, authService, "/documents");
    documents.get("", {can("view"), on(handler, &Handler::listDocuments)}, lists::listAdmission());
    documents.post("", {can("create"), deleting, on(handler, &Handler::createDocument)}, http::bodies::write());
    documents.get("/:id", {can("view"), on(handler, &Handler::getDocument)});
    documents.patch("/:id", {can("edit"), deleting, on(handler, &Handler::updateDocument)}, http::bodies::write());
    documents.del("/:id", {can("delete"), on(handler, &Handler::archiveDocument)});
}

} // namespace veltmark::documents
