/*
 * Turns requests into service calls and their outcomes into answers. A handler first asks for the
 * caller, then binds the body if its route takes one, and returns at once when either is missing.
 * Only then does it enter serve, which passes a thrown error to customerError and so to mapError.
 * The business id comes from the caller in each handler, never from the request.
 */
#include "lib/customers/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <utility>

namespace veltmark::customers {

namespace {

using auth::authContext;
using auth::bindBody;

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    // Ties the path parameter "id" to the missing-customer error, so that an id that is no uuid is
    // answered with 404.
    auth::serve(ctx, operation, customerError, std::forward<F>(call), {{"id", kCustomerNotFound}});
}

} // namespace

// Only invalid input passes its own text on to the client, as in "invalid customer input: phone
// number is required". An error that matches no kind ends as the server error.
ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidCustomerInput)) {
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    if (errorIs(error, kCustomerNotFound)) {
        return {404, "customer_not_found", "Customer not found."};
    }
    return auth::serverError();
}

void customerError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "customers", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listCustomers(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    repository::ListFilter filter{ctx.query("search"), ctx.query("status"), ctx.query("source")};
    serve(ctx, "list_customers", [&] {
        // The service fills `answer` in place, so finish() has to come after it. If the call
        // throws, finish() is skipped.
        lists::ListAnswer answer(ctx, "customers");
        m_service->listCustomers(caller->businessId, filter, answer);
        answer.finish();
    });
}

void Handler::createCustomer(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readCustomerRequest);
    if (!body) {
        return;
    }
    // The body is moved into the service, so this call can run only once.
    serve(ctx, "create_customer",
          [&] { ctx.json(201, toJson(m_service->createCustomer(caller->businessId, std::move(*body)))); });
}

void Handler::listSources(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_sources", [&] {
        ctx.json(200, json::Object{{"sources", json::stringArray(m_service->listSources(caller->businessId))}});
    });
}

void Handler::getCustomer(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_customer",
          [&] { ctx.json(200, toJson(m_service->getCustomer(caller->businessId, ctx.param("id")))); });
}

void Handler::updateCustomer(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readCustomerRequest);
    if (!body) {
        return;
    }
    // Binding comes before the service's checks: an unreadable body is refused even when the id is
    // blank.
    serve(ctx, "update_customer", [&] {
        ctx.json(200, toJson(m_service->updateCustomer(caller->businessId, ctx.param("id"), std::move(*body))));
    });
}

void Handler::archiveCustomer(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_customer", [&] {
        // No body is bound on this route, so the identity comes from headers instead of the body's
        // fields.
        WriteIdentity identity{std::string(ctx.header("X-Request-ID")), std::string(ctx.header("X-Device-ID"))};
        m_service->archiveCustomer(caller->businessId, ctx.param("id"), std::move(identity));
        ctx.noContent();
    });
}

} // namespace veltmark::customers
