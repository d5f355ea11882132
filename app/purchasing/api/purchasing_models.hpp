#pragma once

// Purchase orders with their lines and payments as the back end sends them,
// and the bodies of an order's create, edit and receiving.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

struct PurchaseItemRecord {
    /// Needed to receive the line.
    QString id;
    /// Empty when no stock item is linked.
    QString stockItemId;
    QString itemName;
    QString brand;
    QString category;
    QString trackingType = QStringLiteral("bulk");
    double quantity = 0;
    double unitCost = 0;
    double lineTotal = 0;

    static PurchaseItemRecord fromJson(const QJsonObject& json);
};

struct PurchasePaymentRecord {
    std::optional<QDateTime> paymentDate;
    QString method;
    QString reference;
    double amount = 0;

    static PurchasePaymentRecord fromJson(const QJsonObject& json);
};

struct PurchaseOrderRecord {
    QString id;
    QString orderNumber;
    QString supplierName;
    QString reference;
    std::optional<QDateTime> expectedDate;
    double deliveryFee = 0;
    QString notes;
    QString status = QStringLiteral("Draft");
    /// "Unpaid", "Partial" or "Paid".
    QString paymentStatus = QStringLiteral("Unpaid");
    int itemCount = 0;
    double totalUnits = 0;
    double subtotal = 0;
    double amountPaid = 0;
    /// Subtotal plus delivery fee.
    double total = 0;
    double balanceDue = 0;
    /// Empty in list answers.
    QList<PurchaseItemRecord> items;
    QList<PurchasePaymentRecord> payments;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    /// The order number, else "PO-" and the id's first 8 characters.
    QString displayId() const;
    static PurchaseOrderRecord fromJson(const QJsonObject& json);
};

struct PurchaseItemDraft {
    QString stockItemId;
    QString itemName;
    QString brand;
    QString category;
    QString trackingType;
    double quantity = 0;
    double unitCost = 0;

    JsonOut toJson() const;
};

struct PurchasePaymentDraft {
    /// Sent as its own calendar day; "" when absent.
    std::optional<QDateTime> paymentDate;
    QString method;
    QString reference;
    double amount = 0;

    JsonOut toJson() const;
};

/// The supplier travels by name only.
struct PurchaseDraft {
    QString requestId;
    QString deviceId;
    QString supplierName;
    QString reference;
    /// Sent as its own calendar day; "" when absent.
    std::optional<QDateTime> expectedDate;
    double deliveryFee = 0;
    QString notes;
    QString status;
    QString paymentStatus;
    QList<PurchaseItemDraft> items;
    QList<PurchasePaymentDraft> payments;

    JsonOut toJson() const;
    QCoro::Task<PurchaseDraft> withLocalIdentity() const;
};

struct PurchaseReceiveItemDraft {
    QString purchaseItemId;
    QStringList serials;

    JsonOut toJson() const;
};

struct PurchaseReceiveDraft {
    QString requestId;
    QString deviceId;
    QList<PurchaseReceiveItemDraft> items;

    JsonOut toJson() const;
    QCoro::Task<PurchaseReceiveDraft> withLocalIdentity() const;
};
