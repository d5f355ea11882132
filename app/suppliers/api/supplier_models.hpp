#pragma once

// A supplier as the back end sends it, and the body of a create or update.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

struct SupplierRecord {
    QString id;
    QString supplierCode;
    std::optional<QDateTime> supplierSince;
    QString supplierType = QStringLiteral("Local");
    QString name;
    QString contactPerson;
    QString phone;
    QString email;
    QString category;
    QString address;
    QString taxId;
    QString paymentTerms;
    double openingBalance = 0;
    QString notes;
    QString status = QStringLiteral("Active");
    double outstanding = 0;
    QString lastSupply = QStringLiteral("No supplies");
    double totalPurchases = 0;

    /// The code, else "SUP-" and the id's first 8 characters.
    QString displayId() const;
    static SupplierRecord fromJson(const QJsonObject& json);
};

struct SupplierDraft {
    QString requestId;
    QString deviceId;
    /// Sent as its own calendar day, "YYYY-MM-DD".
    QDateTime supplierSince;
    QString supplierType;
    QString name;
    QString contactPerson;
    QString phone;
    QString email;
    QString category;
    QString address;
    QString taxId;
    QString paymentTerms;
    double openingBalance = 0;
    QString notes;
    QString status;

    JsonOut toJson() const;
    QCoro::Task<SupplierDraft> withLocalIdentity() const;
};
