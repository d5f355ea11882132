#pragma once

// The client of the back end's finance ledger (/finance/transactions).
// Every call takes the session token and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_models.hpp"

#include <QList>

#include <QCoro/QCoroTask>

class FinanceApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Request failed with HTTP <status>.".
    static FinanceApiException fromResponse(const QByteArray& body, int status);
};

class FinanceApiClient {
public:
    QString baseUrl() const;

    /// Filters are sent trimmed and only when not empty (the pages send none).
    QCoro::Task<QList<FinanceTransaction>> listTransactions(QString token, QString businessId, QString search = {},
                                                            QString type = {}, QString status = {}) const;
    QCoro::Task<FinanceTransaction> getTransaction(QString token, QString businessId, QString transactionId) const;
    QCoro::Task<FinanceTransaction> createTransaction(QString token, QString businessId,
                                                      FinanceTransactionDraft draft) const;
    QCoro::Task<FinanceTransaction> updateTransaction(QString token, QString businessId, FinanceTransactionDraft draft,
                                                      QString transactionId) const;
    /// Marks the transaction deleted.
    QCoro::Task<void> deleteTransaction(QString token, QString businessId, QString transactionId) const;
};
