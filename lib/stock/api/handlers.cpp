/*
 * Answers the stock routes by turning each request into one call on the shared `Service`. A
 * handler first resolves the caller and stops when there is none, then reads the body where the
 * route has one, and then runs the service call inside a `serve` lambda. The business id handed to
 * the service comes from the caller, not from the path or the body, so a request is bound to its
 * own business. Failures reach `stockError`, which classifies them with `mapError`. The handlers
 * keep no state of their own between requests.
 */
#include "lib/stock/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <optional>
#include <utility>

namespace veltmark::stock {

namespace {

using auth::authContext;
using auth::bindBody;
using auth::Caller;

/// The identity of a delete, which carries no body.
WriteIdentity headerIdentity(const http::Context& ctx) {
    // Both values are copied into owned strings, the request id first and the device id second;
    // the initialiser is positional, so swapping them would still compile.
    return WriteIdentity{std::string(ctx.header("X-Request-ID")), std::string(ctx.header("X-Device-ID"))};
}

/// Whether the route's item id may name an item: a uuid as it stands (white
/// space around it makes none), or blank (which the service refuses as
/// missing).
bool namesAnItem(const http::Context& ctx) {
    // The trimmed text is tested for emptiness alone, while the uuid test sees the id untrimmed.
    // When this is false, the two lists that use it skip the service and answer with an empty
    // list.
    const std::string_view id = ctx.param("id");
    return text::trim(id).empty() || auth::isUuid(id);
}

/// Reads an import's body as every body is read, except that a body whose
/// parse stopped at a count of the route after more rows than an import
/// takes is refused for its rows, as the service refuses a readable one.
std::optional<BulkImportRequest> readImport(http::Context& ctx) {
    // Handlers are tried in order, so the specific parse errors must stay ahead of
    // `std::exception`.
    try {
        return readBulkImportRequest(json::Reader::fromBody(ctx.request().body, ctx.bodyLimits().json));
    } catch (const json::LimitExceeded& e) {
        // Both tests are needed: 500 rows with 2,000 serials each also stop the parse, but 500 is
        // within the row limit, so that body gets the general answer below.
        if (text::iequals(e.member(), "rows") && e.elements() > kMaxImportRows) {
            // Going through `stockError` with the invalid-input kind gives the same code and
            // message shape as a refusal by the service.
            stockError(ctx, "import_items", Error(kInvalidStockInput, kTooManyImportRows));
            return std::nullopt;
        }
        auth::errorResponse(ctx, 400, "invalid_request", "Request body is invalid.");
    } catch (const json::TextTooLong& e) {
        // Here the parser's own message goes to the client, unlike the fixed text of the
        // neighbouring branches.
        auth::errorResponse(ctx, 400, "invalid_request", e.what());
    } catch (const std::exception&) {
        auth::errorResponse(ctx, 400, "invalid_request", "Request body is invalid.");
    }
    // Each path to this point has already written an error answer, so the caller must return
    // without writing another.
    return std::nullopt;
}

/// Runs one service call; its failure becomes the module's error answer.
template <typename F>
void serve(http::Context& ctx, std::string_view operation, F&& call) {
    // Pairs each route parameter with the not-found error that belongs to it. `listMovements` and
    // `listAvailableSerials` call `auth::serve` without these pairs, because they answer a
    // malformed id with an empty list.
    auth::serve(ctx, operation, stockError, std::forward<F>(call), {{"id", kStockItemNotFound}, {"movementID", kStockMovementNotFound}});
}

} // namespace

// The first matching kind wins, so the order of the tests decides what an error wrapping several
// kinds is reported as.
ErrorAnswer mapError(const std::exception& error) {
    if (errorIs(error, kInvalidStockInput)) {
        // The one branch that sends the error's own text to the client; whatever is thrown with
        // this kind must be fit for users to read.
        return {400, "invalid_input", error.what()};
    }
    // Tested before the item, so an error wrapping both kinds is reported as a missing movement.
    if (errorIs(error, kStockMovementNotFound)) {
        return {404, "stock_movement_not_found", "Stock movement not found."};
    }
    if (errorIs(error, kStockItemNotFound)) {
        return {404, "stock_item_not_found", "Stock item not found."};
    }
    if (errorIs(error, idempotency::ErrRequestInProgress)) {
        return {409, "request_in_progress", "This request is still being processed."};
    }
    // An unrecognised error gets a fixed text, which keeps its details out of the response.
    return {500, "server_error", "Something went wrong."};
}

void stockError(http::Context& ctx, std::string_view operation, const std::exception& error) {
    const ErrorAnswer answer = mapError(error);
    // The original error travels along with the mapped answer, since a 500 no longer says what
    // went wrong.
    auth::answerError(ctx, "stock", operation, {answer.status, answer.code, answer.message}, error);
}

// The pointer must not be null: the handlers dereference it without a test.
Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

void Handler::listItems(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // The initialiser follows the filter's field order. Images are included for exactly "true";
    // "1" or "TRUE" leaves them out. The page size is passed on as text, unparsed.
    repository::ItemListFilter filter{ctx.query("search"), ctx.query("status"), ctx.query("category"),
                                      ctx.query("include_images") == "true", ctx.query("page_size"),
                                      ctx.query("cursor")};
    serve(ctx, "list_items", [&] {
        lists::ListAnswer answer(ctx, "items");
        // The service writes the items into `answer` and returns a cursor or nothing. Each branch
        // finishes the answer once, and `next_cursor` is written only when there is a cursor.
        if (std::optional<std::string> next = m_service->listItems(caller->businessId, filter, answer)) {
            answer.finish("next_cursor", *next);
        } else {
            answer.finish();
        }
    });
}

void Handler::createItem(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readCreateItemRequest);
    if (!body) {
        return;
    }
    // The body is moved into the service, so the lambda can be run only once.
    serve(ctx, "create_item",
          [&] { ctx.json(201, toJson(m_service->createItem(caller->businessId, caller->userId, std::move(*body)))); });
}

void Handler::getItemImage(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_item_image", [&] {
        std::string image = m_service->getItemImageData(caller->businessId, ctx.param("id"));
        ctx.json(200, json::Object{{"image_data", std::move(image)}});
    });
}

void Handler::getItem(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_item", [&] { ctx.json(200, toJson(m_service->getItem(caller->businessId, ctx.param("id")))); });
}

void Handler::updateItem(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readUpdateItemRequest);
    if (!body) {
        return;
    }
    serve(ctx, "update_item", [&] {
        ctx.json(200,
                 toJson(m_service->updateItem(caller->businessId, caller->userId, ctx.param("id"), std::move(*body))));
    });
}

void Handler::archiveItem(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "archive_item", [&] {
        // A request without a body has no field for its request id, so the identity is taken from
        // the headers.
        m_service->archiveItem(caller->businessId, caller->userId, ctx.param("id"), headerIdentity(ctx));
        ctx.noContent();
    });
}

void Handler::restockItem(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readRestockRequest);
    if (!body) {
        return;
    }
    serve(ctx, "restock_item", [&] {
        ctx.json(200,
                 toJson(m_service->restockItem(caller->businessId, caller->userId, ctx.param("id"), std::move(*body))));
    });
}

void Handler::listMovements(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // An item that is not there has no movements, and an id that is no uuid
    // names no item.
    auth::serve(ctx, "list_movements", stockError, [&] {
        lists::ListAnswer answer(ctx, "movements");
        if (namesAnItem(ctx)) {
            m_service->listMovements(caller->businessId, ctx.param("id"), answer);
        }
        // Runs whether or not the service was asked, so an id that names no item still gets a
        // complete answer.
        answer.finish();
    });
}

void Handler::getMovement(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "get_movement", [&] {
        ctx.json(200, toJson(m_service->getMovement(caller->businessId, ctx.param("id"), ctx.param("movementID"))));
    });
}

void Handler::updateRestockMovement(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auto body = bindBody(ctx, readRestockRequest);
    if (!body) {
        return;
    }
    // Takes the same body as a restock, but passes no user id to the service.
    serve(ctx, "update_restock_movement", [&] {
        ctx.json(200, toJson(m_service->updateRestockMovement(caller->businessId, ctx.param("id"),
                                                              ctx.param("movementID"), std::move(*body))));
    });
}

void Handler::deleteRestockMovement(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "delete_restock_movement", [&] {
        m_service->deleteRestockMovement(caller->businessId, ctx.param("id"), ctx.param("movementID"),
                                         headerIdentity(ctx));
        ctx.noContent();
    });
}

void Handler::listAvailableSerials(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    auth::serve(ctx, "list_available_serials", stockError, [&] {
        std::vector<std::string> serials;
        // With an id that names no item the vector stays empty and the answer is a 200 with no
        // serials.
        if (namesAnItem(ctx)) {
            serials = m_service->listAvailableSerials(caller->businessId, ctx.param("id"));
        }
        ctx.json(200, json::Object{{"serials", json::stringArray(serials)}});
    });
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

void Handler::listBrands(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    serve(ctx, "list_brands", [&] {
        ctx.json(200, json::Object{{"brands", json::stringArray(m_service->listBrands(caller->businessId))}});
    });
}

void Handler::importItems(http::Context& ctx) {
    auto caller = authContext(ctx);
    if (!caller) {
        return;
    }
    // Used in place of `bindBody` so that an import with too many rows is told so even when the
    // parser gives up first.
    auto body = readImport(ctx);
    if (!body) {
        return;
    }
    // The status is 200 even if rows failed; each row's outcome is in the result.
    serve(ctx, "import_items",
          [&] { ctx.json(200, toJson(m_service->importItems(caller->businessId, caller->userId, std::move(*body)))); });
}

} // namespace veltmark::stock
