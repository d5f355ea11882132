/*
 * Turns HTTP requests for settings and till templates into service calls, and the results into
 * JSON answers. Each handler first gets the caller, and those with a body then bind it; when
 * either step yields nothing, the handler returns without reaching the service. The service call
 * runs inside `serve`, so what it throws goes to `settingsError` and through `mapError` to a
 * status and code. The business id passed on is the caller's, not one from the path or the body.
 */
#include "lib/settings/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <utility>

namespace veltmark::settings {

namespace {

using auth::authContext;
using auth::bindBody;

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    auth::serve(ctx, operation, settingsError, std::forward<F>(call));
}

} // namespace

ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidSettingsInput)) {
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    // No error text is handed over here, so the details of an unexpected failure go to
    // `answerError` but not into this answer.
    return auth::serverError();
}

void settingsError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "settings", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::getSettings(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // Only the exact text "false" leaves the logo out.
    const bool includeLogo = ctx.query("include_logo") != "false";
    serve(ctx, "get_settings",
          [&] { ctx.json(200, toJson(m_service->getSettings(caller->businessId, includeLogo))); });
}

void Handler::updateSettings(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readUpdateSettingsRequest);
    if (!body) {
        return;
    }
    // The lambda moves from `body`, so it may run only once. The argument of `ctx.json` is
    // evaluated before the call, so a service that throws leaves no 200 begun.
    serve(ctx, "update_settings",
          [&] { ctx.json(200, toJson(m_service->updateSettings(caller->businessId, std::move(*body)))); });
}

void Handler::listTemplates(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_pos_templates", [&] {
        lists::ListAnswer answer(ctx, "templates");
        m_service->listTemplates(caller->businessId, answer);
        // The rows went into `answer` as they were read, with no vector of templates in between;
        // this line is reached only when the whole list came through without a throw.
        answer.finish();
    });
}

void Handler::createTemplate(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readTemplateRequest);
    if (!body) {
        return;
    }
    serve(ctx, "create_pos_template",
          [&] { ctx.json(201, toJson(m_service->createTemplate(caller->businessId, std::move(*body)))); });
}

void Handler::updateTemplate(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readTemplateRequest);
    if (!body) {
        return;
    }
    serve(ctx, "update_pos_template", [&] {
        ctx.json(200, toJson(m_service->updateTemplate(caller->businessId, ctx.param("id"), std::move(*body))));
    });
}

void Handler::deleteTemplate(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // A delete has no body: its identity comes in the headers.
    WriteIdentity identity{std::string(ctx.header("X-Request-ID")), std::string(ctx.header("X-Device-ID"))};
    serve(ctx, "delete_pos_template", [&] {
        m_service->deleteTemplate(caller->businessId, ctx.param("id"), std::move(identity));
        // Comes after the service call, so a delete that throws gets the error answer instead.
        ctx.noContent();
    });
}

} // namespace veltmark::settings
