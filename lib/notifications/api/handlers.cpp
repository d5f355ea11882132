/*
 * Turns a device registration request into one service call and the outcome into a JSON answer.
 * The caller comes from the request context and the record from the shared body binder; either one
 * missing ends the request before the service is reached.
 */
#include "lib/notifications/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"

#include <utility>

namespace veltmark::notifications {

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::registerDevice(http::Context& ctx) {
    auto caller = auth::authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = auth::bindBodyAs(ctx, readRegisterDeviceRequest, "invalid_json", "Use a valid JSON request.");
    if (!body) {
        return;
    }
    try {
        std::string id = m_service->registerDevice(caller->businessId, caller->userId, std::move(*body));
        ctx.json(200, json::Object{{"id", std::move(id)}});
    } catch (const std::exception& e) {
        // Only rejected input shows its own message; any other failure, such as a database error,
        // gets a fixed text that gives nothing of it away.
        if (errorIs(e, kInvalidNotificationInput)) {
            auth::errorResponse(ctx, 400, "invalid_notification", e.what());
        } else {
            auth::errorResponse(ctx, 500, "server_error", "Something went wrong.");
        }
    }
}

} // namespace veltmark::notifications
