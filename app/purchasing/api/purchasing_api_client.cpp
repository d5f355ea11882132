/*
 * Sends purchase order requests to the back end and turns the answers into records. Each call
 * builds a route with the token and business id, passes it through one shared send step and awaits
 * the JSON answer. The calls that change data first await a request identity: drafts carry it in
 * their body, while the delete hands it over separately because it has no draft.
 */
#include "app/purchasing/api/purchasing_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

// Shared by all the calls here, so a change to the 30 second limit reaches every route.
const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(30), .mapProtocolErrors = false};

// Fixes the exception type in one place, so the calls below need no error handling of their own.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<PurchasingApiException>(std::move(call), kFrame);
}

// The id goes through api::segment before it joins the path; p1 gives /purchasing/p1, to which
// receiving adds its own ending.
QString purchasePath(const QString& id) {
    return QStringLiteral("/purchasing/") + api::segment(id);
}

} // namespace

PurchasingApiException PurchasingApiException::fromResponse(const QByteArray& body, int status) {
    return PurchasingApiException(
        api::errorAnswerMessage(body).value_or(QStringLiteral("Purchasing request failed.")), status);
}

QString PurchasingApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// The arguments are taken by value because the coroutine can still be waiting after the caller's
// own strings are gone.
QCoro::Task<QList<PurchaseOrderRecord>> PurchasingApiClient::listPurchases(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/purchasing"), token, businessId));
    co_return api::readList(answer, "purchases", &PurchaseOrderRecord::fromJson);
}

QCoro::Task<PurchaseOrderRecord> PurchasingApiClient::getPurchase(QString token, QString businessId,
                                                                  QString purchaseId) const {
    co_return PurchaseOrderRecord::fromJson(
        co_await send(api::makeCall("GET", purchasePath(purchaseId), token, businessId)));
}

QCoro::Task<PurchaseOrderRecord> PurchasingApiClient::createPurchase(QString token, QString businessId,
                                                                     PurchaseDraft draft) const {
    // The identity is set on a copy, so the body must come from ready; draft itself stays as the
    // caller passed it.
    const PurchaseDraft ready = co_await draft.withLocalIdentity();
    co_return PurchaseOrderRecord::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/purchasing"), token, businessId, ready.toJson())));
}

QCoro::Task<PurchaseOrderRecord> PurchasingApiClient::updatePurchase(QString token, QString businessId,
                                                                     PurchaseDraft draft, QString purchaseId) const {
    // The edit sends the same full set of keys as a create, so a field left empty in the draft
    // goes out empty instead of being left out.
    const PurchaseDraft ready = co_await draft.withLocalIdentity();
    co_return PurchaseOrderRecord::fromJson(
        co_await send(api::makeCall("PATCH", purchasePath(purchaseId), token, businessId, ready.toJson())));
}

QCoro::Task<void> PurchasingApiClient::deletePurchase(QString token, QString businessId, QString purchaseId) const {
    const auto identity = co_await PurchaseRequestIdentity::create();
    // The answer is dropped; a failed call still reaches the caller as an exception from this
    // await.
    co_await send(api::deleteCall(purchasePath(purchaseId), token, businessId, identity));
}

QCoro::Task<PurchaseOrderRecord> PurchasingApiClient::receivePurchase(QString token, QString businessId,
                                                                      PurchaseReceiveDraft draft,
                                                                      QString purchaseId) const {
    // Uses its own draft type, which carries line ids and serials instead of the order's fields.
    const PurchaseReceiveDraft ready = co_await draft.withLocalIdentity();
    co_return PurchaseOrderRecord::fromJson(co_await send(api::makeCall(
        "POST", purchasePath(purchaseId) + QStringLiteral("/receive"), token, businessId, ready.toJson())));
}
