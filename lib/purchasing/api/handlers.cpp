/*
 * Turns each purchasing request into one service call and one answer. A handler first takes the
 * caller from the request and, for writes with a body, binds that body; if either yields nothing
 * it returns at once and the service is not called. The service call then runs inside the local
 * `serve`, which hands a failure to `purchaseError`, where `mapError` picks the status and text.
 * The business and user ids passed to the service come from the caller, not from the body or path.
 */
#include "lib/purchasing/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <optional>
#include <utility>

namespace veltmark::purchasing {

namespace {

using auth::authContext;
using auth::bindBody;

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    // The pair ties the name "id" to the missing-order error. The tests expect a path id such as
    // "not-a-uuid" to answer 404 like an unknown order.
    auth::serve(ctx, operation, purchaseError, std::forward<F>(call), {{"id", kPurchaseNotFound}});
}

} // namespace

// The first matching kind decides, so an error that wraps two kinds takes the earlier branch. Only
// the two invalid-input kinds send `what()` to the client, so text thrown under them is public;
// the other kinds tested here get an answer that does not carry it.
ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidPurchaseInput)) {
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    if (errorIs(error, kInvalidPurchaseReceive)) {
        return {400, "invalid_receive", error.what()};
    }
    if (errorIs(error, kPurchaseAlreadyReceived)) {
        return {409, "purchase_already_received", "Purchase order is already received."};
    }
    if (errorIs(error, kPurchaseNotFound)) {
        return {404, "purchase_not_found", "Purchase order not found."};
    }
    return auth::serverError();
}

// Takes the mapped answer and the original error side by side, so the log line can hold detail
// that the client's answer leaves out.
void purchaseError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "purchasing", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listPurchases(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_purchases", [&] {
        // The service writes the orders into `answer`, and `finish` runs only once it has
        // returned; an exception skips `finish` and goes to the error path.
        lists::ListAnswer answer(ctx, "purchases");
        m_service->listPurchases(caller->businessId, ctx.query("search"), ctx.query("status"), ctx.query("supplier"),
                                 answer);
        answer.finish();
    });
}

void Handler::createPurchase(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // Binding stays outside `serve`, so a malformed body never reaches `purchaseError` and leaves
    // no "create_purchase failed" log line.
    auto body = bindBody(ctx, readPurchaseDraft);
    if (!body) {
        return;
    }
    serve(ctx, "create_purchase", [&] {
        // The draft is moved out of `body`, so this callable must not run twice.
        ctx.json(201, toJson(m_service->createPurchase(caller->businessId, caller->userId, std::move(*body))));
    });
}

void Handler::getPurchase(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_purchase",
          [&] { ctx.json(200, toJson(m_service->getPurchase(caller->businessId, ctx.param("id")))); });
}

void Handler::updatePurchase(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readPurchaseDraft);
    if (!body) {
        return;
    }
    serve(ctx, "update_purchase", [&] {
        ctx.json(200, toJson(m_service->updatePurchase(caller->businessId, caller->userId, ctx.param("id"),
                                                       std::move(*body))));
    });
}

void Handler::archivePurchase(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_purchase", [&] {
        // No body is read here, so the request and device ids that mark a repeated write come from
        // headers instead.
        m_service->archivePurchase(caller->businessId, caller->userId, ctx.param("id"), ctx.header("X-Request-ID"),
                                   ctx.header("X-Device-ID"));
        ctx.noContent();
    });
}

void Handler::receivePurchase(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // A receipt without a body is a receipt of no serials.
    std::optional<ReceivePurchaseRequest> body;
    // Only a zero-length body takes this path; "{}" is bound like other bodies and also ends with
    // no items.
    if (ctx.request().body.empty()) {
        body.emplace();
    } else {
        body = bindBody(ctx, readReceivePurchaseRequest);
        if (!body) {
            return;
        }
    }
    serve(ctx, "receive_purchase", [&] {
        ctx.json(200, toJson(m_service->receivePurchase(caller->businessId, caller->userId, ctx.param("id"),
                                                        std::move(*body))));
    });
}

} // namespace veltmark::purchasing
