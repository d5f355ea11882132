#pragma once

// The steps every module's handlers share: who is calling, reading the body
// into a request record, answering a failed service call, and binding a
// handler's method to a route.

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <exception>
#include <memory>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltmark::auth {

/// Who is calling.
struct Caller {
    std::string userId;
    std::string businessId;
};

/// The user and business of the request. Behind the guards both are always
/// present; otherwise it answers 401 "unauthorized" or 400 "missing_business"
/// and gives nothing.
std::optional<Caller> authContext(http::Context& ctx);

/// Reads the body into a request record, within the route's body limits; an
/// unreadable body or one past those limits answers 400 with `code` and
/// `message` (a text too long for its key with the message that names the
/// key) and writes no log line.
template <typename Read>
auto bindBodyAs(http::Context& ctx, Read read, std::string_view code, std::string_view message)
    -> std::optional<decltype(read(std::declval<json::Reader>()))> {
    try {
        return read(json::Reader::fromBody(ctx.request().body, ctx.bodyLimits().json));
    } catch (const json::TextTooLong& e) {
        errorResponse(ctx, 400, code, e.what());
        return std::nullopt;
    } catch (const std::exception&) {
        errorResponse(ctx, 400, code, message);
        return std::nullopt;
    }
}

/// Reads the body into a request record; an unreadable body answers 400
/// "invalid_request" with `message` and writes no log line.
template <typename Read>
auto bindBody(http::Context& ctx, Read read, std::string_view message = "Request body is invalid.")
    -> std::optional<decltype(read(std::declval<json::Reader>()))> {
    return bindBodyAs(ctx, std::move(read), "invalid_request", message);
}

/// Status, code and message of a failed service call.
struct ErrorAnswer {
    unsigned status = 500;
    std::string code;
    std::string message;
};

/// A repeat of a write that is still being processed: 409
/// "request_in_progress".
inline ErrorAnswer requestInProgress() {
    return {409, "request_in_progress", "This request is still being processed."};
}

/// Any failure a module does not name: 500 "server_error", telling nothing
/// of the cause.
inline ErrorAnswer serverError() {
    return {500, "server_error", "Something went wrong."};
}

/// A wait for the database (a connection, a turn, a session's load) that ran
/// out: 503 "server_busy", to be tried again after `Retry-After`.
inline ErrorAnswer serverBusy() {
    return {503, std::string(http::kBusyCode), std::string(http::kBusyMessage)};
}

/// Whether a wait for the database ran out during this request.
inline bool waitRanOut(const http::Context& ctx) {
    const std::uint64_t* before = ctx.get<std::uint64_t>(db::kExpiredWaitsAtStart);
    return before != nullptr && db::expiredConnectionWaits() != *before;
}

/// Logs "<module> <operation> failed status=... method=... path=... client=...
/// error=..." and answers with the error envelope. The path is the one sent
/// (still percent-encoded) and the error is kept on one line, so a request
/// cannot write lines of its own into the log. A failure that a wait for the
/// database running out caused is answered, and logged, as 503. An answer
/// that can no longer change (its header is out, or the server answered 503
/// in its place) stands: the line gives the status the client was sent, and
/// the error why the answer stopped (the client left, say).
inline void answerError(http::Context& ctx, std::string_view module, std::string_view operation,
                        const ErrorAnswer& mapped, const std::exception& error) {
    // A list given back to wait for room has not failed: it runs again.
    if (ctx.waitsAgain()) {
        return;
    }
    const ErrorAnswer answer = mapped.status >= 500 && waitRanOut(ctx) ? serverBusy() : mapped;
    const unsigned sent = ctx.answerFixed() ? ctx.response().status : answer.status;
    log::info("{} {} failed status={} method={} path={} client={} error={}", module, operation, sent,
              ctx.method(), ctx.request().rawPath, ctx.clientIp(), text::oneLine(error.what()));
    if (ctx.answerFixed()) {
        return;
    }
    if (answer.status == 503) {
        ctx.setHeader("Retry-After", http::kBusyRetrySeconds);
    }
    errorResponse(ctx, answer.status, answer.code, answer.message);
}

/// Runs one service call of a handler; its failure goes to `fail` (the
/// module's error answer) with the operation's name. A client gone while its
/// answer was written is no failure of the call: the request just ends
/// (`http::ClientGone`).
template <typename Fail, typename Call>
void serve(http::Context& ctx, std::string_view operation, Fail&& fail, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        if (http::clientGone(e)) {
            throw;
        }
        fail(ctx, operation, e);
    }
}

/// Whether `id` is the text of a uuid.
using text::isUuid;

/// A path parameter naming a record and the error its absence raises.
struct RecordParam {
    std::string_view name;
    const ErrorKind& notFound;
};

/// Runs one service call of a route whose path names records by uuid: a
/// parameter of `records` that is not blank and, as it stands, no uuid (white
/// space around one included) names no record, and answers as that record's
/// absence without reaching the database. A blank one is left to the service,
/// which names it missing.
template <typename Fail, typename Call>
void serve(http::Context& ctx, std::string_view operation, Fail&& fail, Call&& call,
           std::initializer_list<RecordParam> records) {
    for (const RecordParam& record : records) {
        const std::string_view id = ctx.param(record.name);
        if (!text::trim(id).empty() && !isUuid(id)) {
            fail(ctx, operation, Error(record.notFound, "id is not a uuid"));
            return;
        }
    }
    serve(ctx, operation, std::forward<Fail>(fail), std::forward<Call>(call));
}

/// The routes under `prefix`, open only to a signed-in caller acting for a
/// business.
inline http::RouterGroup businessGroup(const http::RouterGroup& api, const std::shared_ptr<Service>& service,
                                       std::string_view prefix) {
    return api.group(prefix, {requireSession(service), requireBusiness(service)});
}

/// A route's handler calling `method` of the shared module handler.
template <typename H>
http::Handler on(std::shared_ptr<H> handler, void (H::*method)(http::Context&)) {
    return [handler = std::move(handler), method](http::Context& ctx) { ((*handler).*method)(ctx); };
}

} // namespace veltmark::auth
