/*
 * Turns HTTP requests on sales into service calls and writes the answers. A handler first gets the
 * caller, then binds the body where the route has one, and stops at the first of these that yields
 * nothing. The service call runs inside `serve`, so whatever it throws passes through `posError`
 * and `mapError` and becomes one error answer. The business and user ids come from the caller, not
 * from the request's body or path, which keeps each call within the caller's own business.
 */
#include "lib/pos/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <optional>
#include <utility>

namespace veltmark::pos {

namespace {

using auth::authContext;
using auth::bindBody;
using auth::Caller;

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    // Hands over `posError` as the way to answer failures and ties the route's `id` to
    // `kSaleNotFound`, the error of a sale route whose id leads to no sale.
    auth::serve(ctx, operation, posError, std::forward<F>(call), {{"id", kSaleNotFound}});
}

} // namespace

// The first matching kind wins. Only invalid input and short stock pass on the error's own text,
// because it says which value was wrong; the others answer with a fixed sentence.
ErrorAnswer mapError(const std::exception& error) {
    // The client reads this text, for example "invalid sale input: tax cannot be negative", so an
    // error of this kind must be worded for users.
    if (errorIs(error, kInvalidSaleInput)) {
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, kStockItemNotFound)) {
        return {404, "stock_item_not_found", "Stock item not found."};
    }
    if (errorIs(error, kSaleNotFound)) {
        return {404, "sale_not_found", "Sale not found."};
    }
    if (errorIs(error, kCustomerRequired)) {
        return {400, "customer_required", "Customer is required for credit sales."};
    }
    if (errorIs(error, kInsufficientStock)) {
        return {400, "insufficient_stock", error.what()};
    }
    if (errorIs(error, kEmptyOrder)) {
        return {400, "empty_order", "Order must contain at least one item."};
    }
    if (errorIs(error, kCustomerNameRequired)) {
        return {400, "customer_name_required", "Customer name is required."};
    }
    if (errorIs(error, kCustomerPhoneRequired)) {
        return {400, "customer_phone_required", "Customer phone is required."};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return {409, "request_in_progress", "This request is still being processed."};
    }
    // An unknown error may carry internal details, so its text stays out of the answer.
    return {500, "server_error", "Something went wrong."};
}

void posError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    const ErrorAnswer answer = mapError(error);
    // The original error goes along with the mapped answer, since the answer alone no longer tells
    // what caused a 500.
    auth::answerError(ctx, "pos", operation, {answer.status, answer.code, answer.message}, error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listSales(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_sales", [&] {
        // The service writes the sales into `answer` as it goes; `finish` may come only after it
        // has returned.
        lists::ListAnswer answer(ctx, "sales");
        m_service->listSales(caller->businessId, answer);
        answer.finish();
    });
}

void Handler::getSale(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_sale", [&] {
        SaleRead read = m_service->getSale(caller->businessId, ctx.param("id"));
        if (read.linesRead) {
            ctx.json(200, toJson(read.sale));
            return;
        }
        // Lines past what one write may carry are written as they are read,
        // never held: the sale's other members first, the item count last.
        json::Value head = toJson(read.sale);
        // Both members are written separately below. Left in the head, they would appear twice in
        // the object.
        head.as_object().erase("items");
        head.as_object().erase("item_count");
        const std::string members = json::stringify(head);
        // The substr drops the outer braces, so `{"id":"a","notes":""}` becomes
        // `"id":"a","notes":""` and fits inside the record being written. The view points into
        // `members`, which therefore has to stay alive here.
        lists::ListAnswer answer(ctx, lists::ListAnswer::Record{},
                                 std::string_view(members).substr(1, members.size() - 2), "items");
        // The count is known only once the last line has been written, which is why it follows the
        // items.
        const double itemCount = m_service->writeSaleLines(caller->businessId, read.sale.id, answer);
        json::Object tail;
        tail["item_count"] = itemCount;
        const std::string written = json::stringify(tail);
        answer.finishWithMembers(std::string_view(written).substr(1, written.size() - 2));
    });
}

void Handler::createSale(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readCreateSaleRequest);
    if (!body) {
        return;
    }
    serve(ctx, "create_sale", [&] {
        // The body is moved into the service and must not be read after this call.
        ctx.json(201, toJson(m_service->createSale(caller->businessId, caller->userId, std::move(*body))));
    });
}

void Handler::updateSale(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readUpdateSaleRequest);
    if (!body) {
        return;
    }
    serve(ctx, "update_sale", [&] {
        ctx.json(200, toJson(m_service->updateSale(caller->businessId, caller->userId, ctx.param("id"),
                                                   std::move(*body))));
    });
}

void Handler::updateSaleStatus(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // The extra text replaces the general message for a body that does not bind.
    auto body = bindBody(ctx, readUpdateSaleStatusRequest, "Valid status is required.");
    if (!body) {
        return;
    }
    serve(ctx, "update_sale_status", [&] {
        // The status is passed without a move because the answer still needs it.
        m_service->updateSaleStatus(caller->businessId, ctx.param("id"), body->status);
        // The status as sent; the stored one is trimmed.
        ctx.json(200, json::Object{{"status", body->status}});
    });
}

void Handler::recordSalePayment(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readRecordSalePaymentRequest);
    if (!body) {
        return;
    }
    serve(ctx, "record_sale_payment", [&] {
        ctx.json(200, toJson(m_service->recordSalePayment(caller->businessId, caller->userId, ctx.param("id"),
                                                          std::move(*body))));
    });
}

void Handler::deleteSale(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // A delete has no body: its identity travels in the headers.
    WriteIdentity identity{std::string(ctx.header("X-Request-ID")), std::string(ctx.header("X-Device-ID"))};
    serve(ctx, "delete_sale", [&] {
        m_service->deleteSale(caller->businessId, caller->userId, ctx.param("id"), std::move(identity));
        // Reached only when the delete did not throw.
        ctx.noContent();
    });
}

} // namespace veltmark::pos
