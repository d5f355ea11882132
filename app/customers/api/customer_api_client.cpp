/*
 * Turns each customer operation into a back-end call and reads the JSON answer into records. A
 * method builds its call from the token, the business id and a path, awaits send, and passes the
 * object to a reader. Create and update first await a draft copy that carries its request and
 * device ids, while delete makes an identity of its own. The client holds no fields, so calls
 * share nothing through it.
 */
#include "app/customers/api/customer_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(15)};

// Naming the exception type and frame once gives every call here the same error class and the same
// 15 second answer limit.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<CustomerApiException>(std::move(call), kFrame);
}

// Only the id goes through segment, so the slashes of the route stay as written: c1 gives
// /customers/c1.
QString customerPath(const QString& id) {
    return QStringLiteral("/customers/") + api::segment(id);
}

} // namespace

// The status parameter is unnamed because the message depends on the body alone.
CustomerApiException CustomerApiException::fromResponse(const QByteArray& body, int) {
    return CustomerApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Customer request failed.")));
}

QString CustomerApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// Parameters are values because a suspended coroutine can outlive the caller's temporaries.
QCoro::Task<QList<CustomerRecord>> CustomerApiClient::listCustomers(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/customers"), token, businessId));
    co_return api::readList(answer, "customers", &CustomerRecord::fromJson);
}

QCoro::Task<QStringList> CustomerApiClient::listSources(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/customers/sources"), token, businessId));
    co_return api::JsonReader(answer).texts("sources");
}

QCoro::Task<CustomerRecord> CustomerApiClient::getCustomer(QString token, QString businessId, QString customerId) const {
    co_return CustomerRecord::fromJson(co_await send(api::makeCall("GET", customerPath(customerId), token, businessId)));
}

QCoro::Task<CustomerRecord> CustomerApiClient::createCustomer(QString token, QString businessId,
                                                              CustomerDraft draft) const {
    // This must finish before toJson runs, since the body carries both ids.
    const CustomerDraft ready = co_await draft.withLocalIdentity();
    co_return CustomerRecord::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/customers"), token, businessId, ready.toJson())));
}

QCoro::Task<CustomerRecord> CustomerApiClient::updateCustomer(QString token, QString businessId, QString customerId,
                                                              CustomerDraft draft) const {
    const CustomerDraft ready = co_await draft.withLocalIdentity();
    co_return CustomerRecord::fromJson(
        co_await send(api::makeCall("PATCH", customerPath(customerId), token, businessId, ready.toJson())));
}

QCoro::Task<void> CustomerApiClient::deleteCustomer(QString token, QString businessId, QString customerId) const {
    // A delete has no draft to hold the ids, so a separate identity goes with the call.
    const auto identity = co_await CustomerRequestIdentity::create();
    co_await send(api::deleteCall(customerPath(customerId), token, businessId, identity));
}
