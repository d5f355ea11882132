/*
 * Turns HTTP requests into service calls and their results into JSON. A handler first takes the
 * signed-in caller, then the body where it needs one, and returns early when either is absent. The
 * rest runs inside serve, so an exception from the service goes through financeError and mapError
 * and becomes an error answer. The business id given to the service comes from the auth context.
 */
#include "lib/finance/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"

#include <utility>

namespace veltmark::finance {

namespace {

using auth::authContext;
using auth::bindBody;

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    // Fixes financeError as the error path, so a handler supplies just its operation name and the
    // work to run.
    auth::serve(ctx, operation, financeError, std::forward<F>(call), {{"id", kTransactionNotFound}});
}

} // namespace

ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidTransactionInput)) {
        // The exception's own text goes into the answer here, so messages of this error kind must
        // suit the client; the 404 below uses a fixed text.
        return {400, "invalid_input", error.what()};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return auth::requestInProgress();
    }
    if (errorIs(error, kTransactionNotFound)) {
        return {404, "transaction_not_found", "Transaction not found."};
    }
    // An unrecognised error gets the shared server error; financeError still hands the original
    // exception on beside it.
    return auth::serverError();
}

void financeError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    auth::answerError(ctx, "finance", operation, mapError(error), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listTransactions(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_transactions", [&] {
        // A ledger has no paging: its rows go into the answer as they come.
        lists::ListAnswer answer(ctx, "transactions");
        m_service->listTransactions(caller->businessId, ctx.query("search"), ctx.query("type"), ctx.query("status"),
                                    answer);
        // Reached only when the service returns normally; an exception skips it and takes the
        // error path.
        answer.finish();
    });
}

void Handler::createTransaction(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readTransactionRequest);
    if (!body) {
        return;
    }
    serve(ctx, "create_transaction", [&] {
        ctx.json(201, toJson(m_service->createTransaction(caller->businessId, caller->userId, std::move(*body))));
    });
}

void Handler::getTransaction(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_transaction",
          [&] { ctx.json(200, toJson(m_service->getTransaction(caller->businessId, ctx.param("id")))); });
}

void Handler::updateTransaction(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // The same reader as for creation, so an edit is read by the same rules as a new transaction.
    auto body = bindBody(ctx, readTransactionRequest);
    if (!body) {
        return;
    }
    serve(ctx, "update_transaction", [&] {
        ctx.json(200, toJson(m_service->updateTransaction(caller->businessId, caller->userId, ctx.param("id"),
                                                          std::move(*body))));
    });
}

void Handler::archiveTransaction(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_transaction", [&] {
        m_service->archiveTransaction(caller->businessId, caller->userId, ctx.param("id"),
                                      ctx.header("X-Request-ID"), ctx.header("X-Device-ID"));
        // Comes after the service call, so an archive that throws does not answer 204.
        ctx.noContent();
    });
}

void Handler::backfillTransactions(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "backfill_transactions",
          [&] { ctx.json(200, toJson(m_service->backfillTransactions(caller->businessId, caller->userId))); });
}

} // namespace veltmark::finance
