#pragma once

// A customer as the back end sends it, and the body of a create or update.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

struct CustomerRecord {
    QString id;
    QString customerCode;
    std::optional<QDateTime> customerSince;
    QString customerType = QStringLiteral("Retail");
    QString name;
    QString phone;
    QString email;
    QString company;
    QString source;
    QString address;
    double creditLimit = 0;
    double openingBalance = 0;
    QString notes;
    QString status = QStringLiteral("Active");
    double totalSpend = 0;
    QString lastPurchase = QStringLiteral("No purchases");

    /// The code, else "CUS-" and the id's first 8 characters.
    QString displayId() const;
    static CustomerRecord fromJson(const QJsonObject& json);
};

struct CustomerDraft {
    QString requestId;
    QString deviceId;
    /// Sent as its own calendar day, "YYYY-MM-DD".
    QDateTime customerSince;
    QString customerType;
    QString name;
    QString phone;
    QString email;
    QString company;
    QString source;
    QString address;
    double creditLimit = 0;
    double openingBalance = 0;
    QString notes;
    QString status;

    JsonOut toJson() const;
    /// A copy whose empty request id and device id are filled.
    QCoro::Task<CustomerDraft> withLocalIdentity() const;
};
