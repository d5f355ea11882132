/*
 * Turns each supplier operation into one HTTP call and reads the JSON answer into records or
 * string lists. A request method builds its call with the token and business id, then awaits it
 * through the local send, which sets the exception type and the time limit for them all. Create
 * and update first complete the draft's identity and send it in the body, while delete passes an
 * identity to the call itself. The client holds no fields, so calls share no state.
 */
#include "app/suppliers/api/supplier_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(15)};

// Not a coroutine itself: it returns the task of sendJson, with the call moved in.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<SupplierApiException>(std::move(call), kFrame);
}

// Get, update and delete all build their path here, so an id is treated alike in each: "s1" gives
// "/suppliers/s1".
QString supplierPath(const QString& id) {
    return QStringLiteral("/suppliers/") + api::segment(id);
}

} // namespace

// The status is ignored; the message depends on the body alone.
SupplierApiException SupplierApiException::fromResponse(const QByteArray& body, int) {
    return SupplierApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Supplier request failed.")));
}

QString SupplierApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

QCoro::Task<QList<SupplierRecord>> SupplierApiClient::listSuppliers(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/suppliers"), token, businessId));
    co_return api::readList(answer, "suppliers", &SupplierRecord::fromJson);
}

QCoro::Task<QStringList> SupplierApiClient::listCategories(QString token, QString businessId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", QStringLiteral("/suppliers/categories"), token, businessId));
    co_return api::JsonReader(answer).texts("categories");
}

QCoro::Task<QStringList> SupplierApiClient::listPaymentTerms(QString token, QString businessId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", QStringLiteral("/suppliers/payment-terms"), token, businessId));
    co_return api::JsonReader(answer).texts("payment_terms");
}

QCoro::Task<SupplierRecord> SupplierApiClient::getSupplier(QString token, QString businessId, QString supplierId) const {
    co_return SupplierRecord::fromJson(co_await send(api::makeCall("GET", supplierPath(supplierId), token, businessId)));
}

QCoro::Task<SupplierRecord> SupplierApiClient::createSupplier(QString token, QString businessId,
                                                              SupplierDraft draft) const {
    // The completed copy is what gets serialised; the draft passed in keeps its own ids.
    const SupplierDraft ready = co_await draft.withLocalIdentity();
    co_return SupplierRecord::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/suppliers"), token, businessId, ready.toJson())));
}

// The PATCH carries the whole draft, not just changed fields, so the caller must fill in every
// value it wants kept.
QCoro::Task<SupplierRecord> SupplierApiClient::updateSupplier(QString token, QString businessId, SupplierDraft draft,
                                                              QString supplierId) const {
    const SupplierDraft ready = co_await draft.withLocalIdentity();
    co_return SupplierRecord::fromJson(
        co_await send(api::makeCall("PATCH", supplierPath(supplierId), token, businessId, ready.toJson())));
}

QCoro::Task<void> SupplierApiClient::deleteSupplier(QString token, QString businessId, QString supplierId) const {
    const auto identity = co_await SupplierRequestIdentity::create();
    co_await send(api::deleteCall(supplierPath(supplierId), token, businessId, identity));
}
