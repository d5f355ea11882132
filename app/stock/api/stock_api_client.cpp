/*
 * Turns calls on the stock module into back-end requests and the JSON answers into stock model
 * types. Most methods build an api::ApiCall with the token and business id, await it through send,
 * and decode the returned object on the spot. The paged item list takes the raw body instead and
 * decodes it on a worker thread. Writes first await a local identity step, because its result goes
 * into the request. The client keeps no state between calls, so the order of calls matters only
 * through the ids and cursors that callers pass on.
 */
#include "app/stock/api/stock_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

// Shared by both ways of sending, so a change here moves the limit for the import and large pages
// as well as for short reads.
const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(15)};

// Not a coroutine itself: it hands on the task of sendJson, with the call moved into it. Failures
// are typed as StockApiException by the template argument.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<StockApiException>(std::move(call), kFrame);
}

QString itemPath(const QString& itemId) {
    return QStringLiteral("/stock/items/") + api::segment(itemId);
}

// With ids that api::segment leaves unchanged, item "i1" and movement "m2" give
// "/stock/items/i1/movements/m2".
QString movementPath(const QString& itemId, const QString& movementId) {
    return itemPath(itemId) + QStringLiteral("/movements/") + api::segment(movementId);
}

// Runs on a pool thread, so it works only on its argument and returns by value. Keep UI objects
// and shared state out of it.
StockItemPage decodeItemPage(const QByteArray& body) {
    const QJsonObject answer = api::decodeAnswer(body);
    return StockItemPage{api::readList(answer, "items", &StockItem::fromJson),
                         api::JsonReader(answer).text("next_cursor")};
}

} // namespace

// The status is ignored: a 404 and a 500 without a readable message give the same text. A message
// that is present but empty is kept, since value_or replaces only a missing one.
StockApiException StockApiException::fromResponse(const QByteArray& body, int) {
    return StockApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Stock request failed.")));
}

QString StockApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// Parameters are taken by value here and in the other coroutines so that the copies live in the
// coroutine frame. References could dangle once the caller goes on after the first suspension.
QCoro::Task<QList<StockItem>> StockApiClient::listItems(QString token, QString businessId,
                                                        std::optional<QString> status) const {
    api::ApiCall call = api::makeCall("GET", QStringLiteral("/stock/items"), token, businessId);
    // The match is exact and case-sensitive: "All Status" sends no filter, while "all status"
    // would be sent as one.
    if (status && *status != QLatin1String("All Status")) {
        call.query.append({QStringLiteral("status"), *status});
    }
    const QJsonObject answer = co_await send(call);
    co_return api::readList(answer, "items", &StockItem::fromJson);
}

QCoro::Task<StockItemPage> StockApiClient::listItemsPage(QString token, QString businessId, int pageSize,
                                                         QString cursor) const {
    api::ApiCall call = api::makeCall("GET", QStringLiteral("/stock/items"), token, businessId);
    call.query.append({QStringLiteral("page_size"), QString::number(pageSize)});
    // The first page leaves the parameter out instead of sending it empty. If that page answers
    // with next_cursor "c2", passing "c2" here fetches the page after it.
    if (!cursor.isEmpty()) {
        call.query.append({QStringLiteral("cursor"), cursor});
    }
    // send would return an object already parsed, so the bytes are fetched as they are and the
    // parsing is left to the worker.
    const QByteArray body = co_await api::sendForBody<StockApiException>(std::move(call), kFrame);
    // Made in a statement of its own: a lambda inside the awaited expression
    // is destroyed twice by this compiler's coroutines.
    QFuture<StockItemPage> decoding = QtConcurrent::run(&decodeItemPage, body);
    // Suspends until the worker is done, without blocking the calling thread.
    co_return co_await decoding;
}

QCoro::Task<StockItem> StockApiClient::getItem(QString token, QString businessId, QString itemId) const {
    co_return StockItem::fromJson(co_await send(api::makeCall("GET", itemPath(itemId), token, businessId)));
}

QCoro::Task<QString> StockApiClient::getItemImageData(QString token, QString businessId, QString itemId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", itemPath(itemId) + QStringLiteral("/image"), token, businessId));
    co_return api::JsonReader(answer).text("image_data");
}

QCoro::Task<StockItem> StockApiClient::createItem(QString token, QString businessId, StockItemDraft draft) const {
    // The body must come from ready, not draft, or the result of the identity step would be
    // missing from the request. The update and restock methods follow the same rule.
    const StockItemDraft ready = co_await draft.withLocalIdentity();
    co_return StockItem::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/stock/items"), token, businessId, ready.toJson())));
}

QCoro::Task<StockItem> StockApiClient::updateItem(QString token, QString businessId, QString itemId,
                                                  StockItemUpdate update) const {
    const StockItemUpdate ready = co_await update.withLocalIdentity();
    co_return StockItem::fromJson(
        co_await send(api::makeCall("PATCH", itemPath(itemId), token, businessId, ready.toJson())));
}

QCoro::Task<void> StockApiClient::archiveItem(QString token, QString businessId, QString itemId) const {
    // A delete has no draft to carry an identity, so one is made here and handed to deleteCall.
    const auto identity = co_await StockRequestIdentity::create();
    co_await send(api::deleteCall(itemPath(itemId), token, businessId, identity));
}

QCoro::Task<StockItem> StockApiClient::restockItem(QString token, QString businessId, StockRestockDraft draft,
                                                   QString itemId) const {
    const StockRestockDraft ready = co_await draft.withLocalIdentity();
    co_return StockItem::fromJson(co_await send(
        api::makeCall("POST", itemPath(itemId) + QStringLiteral("/restocks"), token, businessId, ready.toJson())));
}

QCoro::Task<QList<StockMovement>> StockApiClient::listMovements(QString token, QString businessId,
                                                                QString itemId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", itemPath(itemId) + QStringLiteral("/movements"), token, businessId));
    co_return api::readList(answer, "movements", &StockMovement::fromJson);
}

QCoro::Task<StockMovement> StockApiClient::getMovement(QString token, QString businessId, QString itemId,
                                                       QString movementId) const {
    co_return StockMovement::fromJson(
        co_await send(api::makeCall("GET", movementPath(itemId, movementId), token, businessId)));
}

// itemId and movementId are both QString, so swapping them compiles and addresses the wrong path.
// A restock is created under "/restocks" but changed as a movement, and the answer here is the
// movement, not the item.
QCoro::Task<StockMovement> StockApiClient::updateRestockMovement(QString token, QString businessId,
                                                                 StockRestockDraft draft, QString itemId,
                                                                 QString movementId) const {
    const StockRestockDraft ready = co_await draft.withLocalIdentity();
    co_return StockMovement::fromJson(co_await send(
        api::makeCall("PATCH", movementPath(itemId, movementId), token, businessId, ready.toJson())));
}

QCoro::Task<void> StockApiClient::deleteRestockMovement(QString token, QString businessId, QString itemId,
                                                        QString movementId) const {
    const auto identity = co_await StockRequestIdentity::create();
    co_await send(api::deleteCall(movementPath(itemId, movementId), token, businessId, identity));
}

QCoro::Task<QStringList> StockApiClient::listAvailableSerials(QString token, QString businessId,
                                                              QString itemId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", itemPath(itemId) + QStringLiteral("/serials"), token, businessId));
    co_return api::JsonReader(answer).texts("serials");
}

QCoro::Task<QStringList> StockApiClient::listCategories(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/stock/categories"), token, businessId));
    co_return api::JsonReader(answer).texts("categories");
}

QCoro::Task<QStringList> StockApiClient::listBrands(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/stock/brands"), token, businessId));
    co_return api::JsonReader(answer).texts("brands");
}

QCoro::Task<StockImportResult> StockApiClient::importItems(QString token, QString businessId,
                                                           QList<StockImportRow> rows, QString requestId) const {
    // Not const, because a retry replaces the request id below. The device id stays the one from
    // create.
    auto identity = co_await StockRequestIdentity::create();
    // Passing "r1" again repeats request_id "r1"; an empty argument keeps the new id.
    if (!requestId.isEmpty()) {
        identity.requestId = requestId;
    }
    JsonOut body = JsonOut::object();
    body.put(QStringLiteral("request_id"), identity.requestId);
    body.put(QStringLiteral("device_id"), identity.deviceId);
    JsonOut list = JsonOut::array();
    // Appending in sequence keeps the rows in the caller's order. An empty list is still sent,
    // with an empty "rows" array.
    for (const StockImportRow& row : rows) {
        list.append(row.toJson());
    }
    body.put(QStringLiteral("rows"), list);
    co_return StockImportResult::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/stock/import"), token, businessId, body)));
}
