/*
 * Turns an employee request into one service call and one answer. A method first takes the
 * caller's context and stops when there is none; create and update then bind their body, and the
 * service call runs inside `serve`, which is given `employeeError` for failures and so ends in
 * `mapError`. The business id comes from the caller's context and not from the request, which
 * keeps a caller within its own business.
 */
#include "lib/employee/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <optional>
#include <utility>

namespace veltmark::employee {

namespace {

using auth::authContext;

template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    // The pair ties the path parameter "id" to the not-found error, so a malformed id such as
    // "not-a-uuid" answers 404 like an unknown one.
    auth::serve(ctx, operation, employeeError, std::forward<F>(call), {{"id", kEmployeeNotFound}});
}

/// The body as a draft; an unreadable one answers 400 "invalid_json" without
/// a log line.
std::optional<EmployeeDraft> bindDraft(http::Context& ctx) {
    return auth::bindBodyAs(ctx, readEmployeeDraft, "invalid_json", "Invalid employee payload.");
}

json::Value textList(const std::vector<std::string>& texts) {
    return json::stringArray(texts);
}

} // namespace

// Tests the error kinds one after another; whatever matches none of them becomes the general
// server error, so a new kind needs its own branch here to get another status.
ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kEmployeeNotFound)) {
        return {404, "employee_not_found", "Employee not found."};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    if (errorIs(error, kInvalidEmployeeInput)) {
        // This branch passes the error's own text to the client, for example "invalid employee
        // input: role is required", so what the service throws under this kind must be fit to
        // show.
        std::string message = error.what();
        return {400, "invalid_employee", message.empty() ? "Invalid employee details." : message};
    }
    if (errorIs(error, kGrantDenied)) {
        return {403, "permission_denied", "You do not have permission to perform this action."};
    }
    return auth::serverError();
}

void employeeError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "employee", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listEmployees(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_employees", [&] {
        lists::ListAnswer answer(ctx, "employees");
        m_service->listEmployees(caller->businessId, ctx.query("search"), ctx.query("status"), ctx.query("department"),
                                 answer);
        // Reached only when the listing did not throw; an exception leaves the answer unfinished
        // and goes to `serve`.
        answer.finish();
    });
}

void Handler::createEmployee(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto draft = bindDraft(ctx);
    if (!draft) {
        return;
    }
    serve(ctx, "create_employee", [&] {
        // The service call is an argument, so it completes before anything is written and a throw
        // leaves no half-made 201. The draft is moved out, so this lambda can run only once.
        ctx.json(201, toJson(m_service->createEmployee({caller->userId, caller->businessId}, std::move(*draft))));
    });
}

void Handler::listRoles(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_roles",
          [&] { ctx.json(200, json::Object{{"roles", textList(m_service->listRoles(caller->businessId))}}); });
}

void Handler::listDepartments(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_departments", [&] {
        ctx.json(200, json::Object{{"departments", textList(m_service->listDepartments(caller->businessId))}});
    });
}

void Handler::getEmployee(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_employee",
          [&] { ctx.json(200, toJson(m_service->getEmployee(caller->businessId, ctx.param("id")))); });
}

void Handler::updateEmployee(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto draft = bindDraft(ctx);
    if (!draft) {
        return;
    }
    serve(ctx, "update_employee", [&] {
        ctx.json(200, toJson(m_service->updateEmployee({caller->userId, caller->businessId}, ctx.param("id"),
                                                       std::move(*draft))));
    });
}

void Handler::archiveEmployee(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_employee", [&] {
        // No body is bound here, so the two ids that a draft carries as request_id and device_id
        // come from headers instead.
        m_service->archiveEmployee({caller->userId, caller->businessId}, ctx.param("id"),
                                   ctx.header("X-Request-ID"), ctx.header("X-Device-ID"));
        ctx.noContent();
    });
}

} // namespace veltmark::employee
