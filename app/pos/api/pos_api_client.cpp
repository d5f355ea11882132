/*
 * Turns each sales operation into one HTTP request and reads the answer into sale records.
 * Requests go through send(), which fixes the error type and the time limit, so the methods differ
 * in verb, path and body. Methods that take a draft first complete its ids on a copy and send that
 * copy, while a deletion passes its identity separately, since it has no draft to hold one.
 */
#include "app/pos/api/pos_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

#include <QJsonDocument>

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(20)};

// Not a coroutine itself: it hands on the inner task. kFrame lives for the whole program, so it
// stays valid while that task waits.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<PosApiException>(std::move(call), kFrame);
}

QString salePath(const QString& id) {
    return QStringLiteral("/pos/sales/") + api::segment(id);
}

// A missing key, null, a number, an object and "" all give nullopt, so fromResponse() can go on to
// its next candidate.
std::optional<QString> nonEmptyText(const QJsonValue& value) {
    if (value.isString() && !value.toString().isEmpty()) {
        return value.toString();
    }
    return std::nullopt;
}

} // namespace

PosApiException PosApiException::fromResponse(const QByteArray& body, int status) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject json = doc.object();
        const QJsonValue error = json.value(QLatin1String("error"));
        if (error.isObject()) {
            if (auto message = nonEmptyText(error.toObject().value(QLatin1String("message")))) {
                return PosApiException(*message);
            }
        }
        // An error object without usable text also gets here; being no string it yields nothing,
        // and the top-level "message" is tried next.
        if (auto message = nonEmptyText(error)) {
            return PosApiException(*message);
        }
        if (auto message = nonEmptyText(json.value(QLatin1String("message")))) {
            return PosApiException(*message);
        }
    }
    const QString raw = QString::fromUtf8(body);
    // A JSON object without usable text, such as {"code":7}, is returned as it stands. The size is
    // counted after decoding: 199 passes, 200 gives the status text.
    if (!raw.isEmpty() && raw.size() < 200) {
        return PosApiException(raw);
    }
    return PosApiException(QStringLiteral("POS request failed (HTTP %1).").arg(status));
}

QString PosApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

QCoro::Task<QList<PosSaleRecord>> PosApiClient::listSales(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/pos/sales"), token, businessId));
    // Under the lenient rule a "sales" value that is no list reads as an empty list, and entries
    // that are no objects are skipped.
    co_return api::readList(answer, "sales", &PosSaleRecord::fromJson, api::ListRule::Lenient);
}

QCoro::Task<PosSaleRecord> PosApiClient::getSale(QString token, QString businessId, QString saleId) const {
    co_return PosSaleRecord::fromJson(co_await send(api::makeCall("GET", salePath(saleId), token, businessId)));
}

QCoro::Task<PosSaleRecord> PosApiClient::createSale(QString token, QString businessId, PosSaleDraft draft) const {
    const PosSaleDraft ready = co_await draft.withLocalIdentity();
    co_return PosSaleRecord::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/pos/sales"), token, businessId, ready.toJson())));
}

QCoro::Task<PosSaleRecord> PosApiClient::updateSale(QString token, QString businessId, PosSaleUpdateDraft draft,
                                                    QString saleId) const {
    const PosSaleUpdateDraft ready = co_await draft.withLocalIdentity();
    co_return PosSaleRecord::fromJson(
        co_await send(api::makeCall("PUT", salePath(saleId), token, businessId, ready.toJson())));
}

QCoro::Task<void> PosApiClient::updateSaleStatus(QString token, QString businessId, QString saleId) const {
    JsonOut body = JsonOut::object();
    body.put(QStringLiteral("status"), QStringLiteral("Completed"));
    co_await send(api::makeCall("PATCH", salePath(saleId) + QStringLiteral("/status"), token, businessId, body));
}

QCoro::Task<PosSaleRecord> PosApiClient::recordSalePayment(QString token, QString businessId,
                                                           PosSalePaymentDraft draft, QString saleId) const {
    const PosSalePaymentDraft ready = co_await draft.withLocalIdentity();
    co_return PosSaleRecord::fromJson(co_await send(
        api::makeCall("POST", salePath(saleId) + QStringLiteral("/payments"), token, businessId, ready.toJson())));
}

QCoro::Task<void> PosApiClient::deleteSale(QString token, QString businessId, QString saleId) const {
    // Makes a new identity on each call, so calling this again sends a different request id. A
    // retry must use the overload below with the identity kept from the first try.
    RequestIdentity identity = co_await PosRequestIdentity::create();
    co_await deleteSale(std::move(token), std::move(businessId), std::move(saleId), std::move(identity));
}

QCoro::Task<void> PosApiClient::deleteSale(QString token, QString businessId, QString saleId,
                                           RequestIdentity identity) const {
    // Only a missing device id is filled in; the request id goes out exactly as the caller gave
    // it.
    if (identity.deviceId.isEmpty()) {
        identity.deviceId = co_await api::localDeviceId();
    }
    co_await send(api::deleteCall(salePath(saleId), token, businessId, identity));
}
