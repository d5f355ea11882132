/*
 * Answers the summary request by passing the caller's business and the raw query texts to the
 * service, then sending the result as JSON with status 200.
 */
#include "lib/dashboard/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"

#include <utility>

namespace veltmark::dashboard {

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::summary(http::Context& ctx) {
    auto caller = auth::authContext(ctx);
    if (!caller) {
        return;
    }
    try {
        // The business comes from the caller's login, never from the query string.
        Summary s = m_service->summary(caller->businessId, ctx.query("period"), ctx.query("start"), ctx.query("end"));
        ctx.json(200, toJson(s));
    } catch (const std::exception& e) {
        auth::answerError(ctx, "dashboard", "summary", {500, "dashboard_summary_failed", "Could not load dashboard."},
                          e);
    }
}

} // namespace veltmark::dashboard
