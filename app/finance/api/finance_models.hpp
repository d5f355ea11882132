#pragma once

// Finance ledger transactions as the back end sends them, and the body of a
// manual transaction's create or edit.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

struct FinanceTransaction {
    QString id;
    /// "FIN-" and a counter.
    QString transactionNo;
    std::optional<QDateTime> transactionDate;
    /// "Income", "Expense", "Payable" or "Receivable".
    QString type;
    QString category;
    QString counterparty;
    QString account;
    QString reference;
    QString description;
    /// Expenses and payables arrive negative.
    double amount = 0;
    QString status;
    QString notes;
    /// "manual", "pos", "purchasing" or "stock".
    QString source;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static FinanceTransaction fromJson(const QJsonObject& json);
};

struct FinanceTransactionDraft {
    QString requestId;
    QString deviceId;
    /// Sent as its local calendar day ("YYYY-MM-DD"), or null when absent.
    std::optional<QDateTime> transactionDate;
    QString type;
    QString category;
    QString counterparty;
    QString account;
    QString reference;
    QString description;
    double amount = 0;
    QString status;
    QString notes;

    JsonOut toJson() const;
    QCoro::Task<FinanceTransactionDraft> withLocalIdentity() const;
};
