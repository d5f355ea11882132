#include "lib/dashboard/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <utility>

namespace veltmark::dashboard {

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::summary(http::Context& ctx) {
    auto caller = auth::authContext(ctx);
    if (!caller) {
        return;
    }
    try {
        Summary s = m_service->summary(caller->businessId, ctx.query("period"), ctx.query("start"), ctx.query("end"));
        ctx.json(200, toJson(s));
    } catch (const std::exception& e) {
        // The path as sent and the error on one line, so a request cannot
        // write lines of its own into the log.
        log::info("dashboard summary failed status=500 method={} path={} client={} error={}", ctx.method(),
                  ctx.request().rawPath, ctx.clientIp(), text::oneLine(e.what()));
        auth::errorResponse(ctx, 500, "dashboard_summary_failed", "Could not load dashboard.");
    }
}

} // namespace veltmark::dashboard
