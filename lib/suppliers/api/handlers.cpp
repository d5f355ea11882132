/*
 * Turns supplier requests into service calls and their results into answers. Each handler first
 * needs a caller and, for create and update, a bound body, and returns early without them. The
 * rest runs inside serve, which is given supplierError to answer failures through mapError. The
 * business id always comes from the caller, never from the request, which keeps each call within
 * the caller's own business.
 */
#include "lib/suppliers/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <utility>

namespace veltmark::suppliers {

namespace {

using auth::authContext;
using auth::bindBody;

// Fixes the module's error writer and its not-found error for the "id" parameter in one place, so
// a handler names only its operation.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    auth::serve(ctx, operation, supplierError, std::forward<F>(call), {{"id", kSupplierNotFound}});
}

} // namespace

// Only invalid input passes the error's own text on to the client, so messages of that kind must
// be fit to show. An error matched by none of the tests becomes the general server error.
ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidSupplierInput)) {
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    if (errorIs(error, kSupplierNotFound)) {
        return {404, "supplier_not_found", "Supplier not found."};
    }
    return auth::serverError();
}

void supplierError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "suppliers", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listSuppliers(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_suppliers", [&] {
        // The service fills this answer while it reads. finish comes last and is skipped if the
        // service throws.
        lists::ListAnswer answer(ctx, "suppliers");
        m_service->listSuppliers(caller->businessId, ctx.query("search"), ctx.query("status"), ctx.query("category"),
                                 answer);
        answer.finish();
    });
}

void Handler::createSupplier(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readSupplierRequest);
    if (!body) {
        return;
    }
    // The body is moved into the service, so the lambda can be run only once.
    serve(ctx, "create_supplier",
          [&] { ctx.json(201, toJson(m_service->createSupplier(caller->businessId, std::move(*body)))); });
}

void Handler::listCategories(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_categories", [&] {
        ctx.json(200, json::Object{{"categories", json::stringArray(m_service->listCategories(caller->businessId))}});
    });
}

void Handler::listPaymentTerms(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_payment_terms", [&] {
        ctx.json(200, json::Object{
                          {"payment_terms", json::stringArray(m_service->listPaymentTerms(caller->businessId))}});
    });
}

void Handler::getSupplier(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_supplier",
          [&] { ctx.json(200, toJson(m_service->getSupplier(caller->businessId, ctx.param("id")))); });
}

void Handler::updateSupplier(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readSupplierRequest);
    if (!body) {
        return;
    }
    serve(ctx, "update_supplier", [&] {
        // The path decides which supplier changes; the request body has no supplier id.
        ctx.json(200, toJson(m_service->updateSupplier(caller->businessId, ctx.param("id"), std::move(*body))));
    });
}

void Handler::archiveSupplier(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_supplier", [&] {
        // No body is bound here, so the request and device ids come from headers, where create and
        // update read them from the body.
        m_service->archiveSupplier(caller->businessId, ctx.param("id"), ctx.header("X-Request-ID"),
                                   ctx.header("X-Device-ID"));
        ctx.noContent();
    });
}

} // namespace veltmark::suppliers
