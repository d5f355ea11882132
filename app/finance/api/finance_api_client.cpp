/*
 * Turns calls on the finance ledger into HTTP requests and the JSON answers into transactions.
 * Requests go through send(), which sets the time limit and the exception type. Create, update and
 * delete first wait for a local request identity; reads go out directly. The client keeps no
 * state, so token and business id come with each call.
 */
#include "app/finance/api/finance_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(20)};

// Hands on the task without being a coroutine itself. kFrame is a namespace constant, so it
// outlives any request still running.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<FinanceApiException>(std::move(call), kFrame);
}

QString transactionPath(const QString& id) {
    return QStringLiteral("/finance/transactions/") + api::segment(id);
}

} // namespace

// Without a message in the body, a status of 502 gives "Request failed with HTTP 502.".
FinanceApiException FinanceApiException::fromResponse(const QByteArray& body, int status) {
    return FinanceApiException(
        api::errorAnswerMessage(body).value_or(QStringLiteral("Request failed with HTTP %1.").arg(status)));
}

QString FinanceApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// The arguments are taken by value so that the coroutine owns them throughout the wait.
QCoro::Task<QList<FinanceTransaction>> FinanceApiClient::listTransactions(QString token, QString businessId,
                                                                          QString search, QString type,
                                                                          QString status) const {
    api::ApiCall call = api::makeCall("GET", QStringLiteral("/finance/transactions"), token, businessId);
    const QList<QPair<QString, QString>> filters{
        {QStringLiteral("search"), search.trimmed()},
        {QStringLiteral("type"), type.trimmed()},
        {QStringLiteral("status"), status.trimmed()},
    };
    // With " rent march ", "  " and "Cleared" only search=rent march and status=Cleared are added;
    // the blank type is left out.
    for (const auto& [key, value] : filters) {
        if (!value.isEmpty()) {
            call.query.append({key, value});
        }
    }
    const QJsonObject answer = co_await send(call);
    // Lenient: an answer whose "transactions" is not a list gives an empty list, and an entry that
    // is not an object is skipped.
    co_return api::readList(answer, "transactions", &FinanceTransaction::fromJson, api::ListRule::Lenient);
}

QCoro::Task<FinanceTransaction> FinanceApiClient::getTransaction(QString token, QString businessId,
                                                                 QString transactionId) const {
    co_return FinanceTransaction::fromJson(
        co_await send(api::makeCall("GET", transactionPath(transactionId), token, businessId)));
}

QCoro::Task<FinanceTransaction> FinanceApiClient::createTransaction(QString token, QString businessId,
                                                                    FinanceTransactionDraft draft) const {
    // The identity must be in the draft before toJson(), since it travels in the body.
    const FinanceTransactionDraft ready = co_await draft.withLocalIdentity();
    co_return FinanceTransaction::fromJson(co_await send(
        api::makeCall("POST", QStringLiteral("/finance/transactions"), token, businessId, ready.toJson())));
}

QCoro::Task<FinanceTransaction> FinanceApiClient::updateTransaction(QString token, QString businessId,
                                                                    FinanceTransactionDraft draft,
                                                                    QString transactionId) const {
    const FinanceTransactionDraft ready = co_await draft.withLocalIdentity();
    co_return FinanceTransaction::fromJson(
        co_await send(api::makeCall("PATCH", transactionPath(transactionId), token, businessId, ready.toJson())));
}

// Here the identity goes in the headers instead of a body. The answer is ignored; a failure
// arrives as an exception.
QCoro::Task<void> FinanceApiClient::deleteTransaction(QString token, QString businessId, QString transactionId) const {
    const auto identity = co_await FinanceRequestIdentity::create();
    co_await send(api::deleteCall(transactionPath(transactionId), token, businessId, identity));
}
