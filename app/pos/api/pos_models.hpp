#pragma once

// Sales as the back end sends them (times in local time), and the bodies of
// a new sale, a sale's update and a payment recorded later.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

struct PosSaleItemRecord {
    QString itemName;
    double quantity = 0;
    double unitPrice = 0;
    double lineTotal = 0;

    static PosSaleItemRecord fromJson(const QJsonObject& json);
};

struct PosSalePaymentRecord {
    QString method;
    double amount = 0;
    QString reference;
    std::optional<QDateTime> createdAt;

    static PosSalePaymentRecord fromJson(const QJsonObject& json);
};

struct PosSaleRecord {
    QString id;
    QString receiptNumber;
    QString customerId;
    QString customerName;
    QString customerPhone;
    double subtotal = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    double totalAmount = 0;
    double amountPaid = 0;
    QString paymentStatus;
    QString status;
    /// "pos" when the back end sent none; "storefront" for online orders.
    QString channel = QStringLiteral("pos");
    QString notes;
    QString shippingAddress;
    /// The sum of the line quantities.
    double itemCount = 0;
    /// The sale's payment methods joined by ", ".
    QString paymentMethod;
    /// Empty in list answers.
    QList<PosSaleItemRecord> items;
    QList<PosSalePaymentRecord> payments;
    std::optional<QDateTime> createdAt;

    static PosSaleRecord fromJson(const QJsonObject& json);
};

struct PosSaleItemDraft {
    QString stockItemId;
    QString itemName;
    double quantity = 0;
    double unitPrice = 0;
    QStringList serials;

    JsonOut toJson() const;
};

/// A payment of a new sale, or one payment recorded later.
struct PosSalePaymentDraft {
    QString requestId;
    QString deviceId;
    QString method;
    double amount = 0;
    QString reference;

    JsonOut toJson() const;
    QCoro::Task<PosSalePaymentDraft> withLocalIdentity() const;
};

struct PosSaleDraft {
    QString requestId;
    QString deviceId;
    QString customerId;
    QString customerName;
    QString customerPhone;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    double amountPaid = 0;
    QList<PosSaleItemDraft> items;
    /// Sent with the ids they hold; the back end ignores them there.
    QList<PosSalePaymentDraft> payments;

    JsonOut toJson() const;
    QCoro::Task<PosSaleDraft> withLocalIdentity() const;
};

/// One payment of a sale's replaced payment list.
struct PosSalePaymentUpdateDraft {
    QString method;
    double amount = 0;
    QString reference;
    /// Sent as its UTC instant, ending in "Z".
    QDateTime createdAt;

    JsonOut toJson() const;
};

struct PosSaleUpdateDraft {
    QString requestId;
    QString deviceId;
    QString customerId;
    QString customerName;
    QString customerPhone;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    QList<PosSalePaymentUpdateDraft> payments;

    JsonOut toJson() const;
    QCoro::Task<PosSaleUpdateDraft> withLocalIdentity() const;
};
