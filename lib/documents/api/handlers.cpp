/*
 * Turns HTTP requests for documents into service calls, and their results or exceptions into
 * answers. A handler first gets the caller, then the body where it takes one, and stops if either
 * is missing. Only then does it enter `serve`, whose callback calls the service and writes the
 * success answer. An exception there goes to `documentsError`, which takes status and code from
 * `mapError`. The business id comes from the caller's auth context, not from the request's input.
 */
#include "lib/documents/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <utility>

namespace veltmark::documents {

namespace {

using auth::authContext;
using auth::bindBody;

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    auth::serve(ctx, operation, documentsError, std::forward<F>(call), {{"id", kDocumentNotFound}});
}

} // namespace

ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidDocumentInput)) {
        // The exception's own text reaches the client here, so whatever throws this kind must word
        // it for clients.
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    if (errorIs(error, kDocumentNotFound)) {
        return {404, "document_not_found", "Document not found."};
    }
    // Unrecognised errors answer without their text; `documentsError` still hands the exception on
    // beside this answer.
    return auth::serverError();
}

void documentsError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "documents", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listDocuments(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    repository::ListFilter filter{ctx.query("search"), ctx.query("type"), ctx.query("status")};
    // The callback borrows locals by reference and moves the filter out, so it must run once,
    // before this handler returns.
    serve(ctx, "list_documents", [&] {
        lists::ListAnswer answer(ctx, "documents");
        m_service->listDocuments(caller->businessId, std::move(filter), answer);
        answer.finish();
    });
}

void Handler::createDocument(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readCreateDocumentRequest);
    if (!body) {
        return;
    }
    serve(ctx, "create_document", [&] {
        ctx.json(201, toJson(m_service->createDocument(caller->businessId, caller->userId, std::move(*body))));
    });
}

void Handler::getDocument(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_document",
          [&] { ctx.json(200, toJson(m_service->getDocument(caller->businessId, ctx.param("id")))); });
}

void Handler::updateDocument(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readUpdateDocumentRequest);
    if (!body) {
        return;
    }
    serve(ctx, "update_document", [&] {
        ctx.json(200, toJson(m_service->updateDocument(caller->businessId, ctx.param("id"), std::move(*body))));
    });
}

void Handler::archiveDocument(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_document", [&] {
        // This route binds no body, so the write identity comes from headers; create and update
        // read theirs from the body.
        WriteIdentity identity{std::string(ctx.header("X-Request-ID")), std::string(ctx.header("X-Device-ID"))};
        m_service->archiveDocument(caller->businessId, ctx.param("id"), std::move(identity));
        ctx.noContent();
    });
}

} // namespace veltmark::documents
