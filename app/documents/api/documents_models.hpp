#pragma once

// Quotations and invoices as the back end sends them (times in local time;
// the issue and due dates as the calendar days the back end wrote), and the
// body of a create or edit.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

struct DocumentItemRecord {
    /// Empty for a line typed by hand.
    QString stockItemId;
    QString itemName;
    double quantity = 0;
    double unitPrice = 0;
    double lineTotal = 0;

    static DocumentItemRecord fromJson(const QJsonObject& json);
};

struct DocumentPaymentRecord {
    QString method;
    double amount = 0;
    QString reference;
    std::optional<QDateTime> createdAt;

    static DocumentPaymentRecord fromJson(const QJsonObject& json);
};

struct DocumentRecord {
    QString id;
    /// Empty when the document names a customer without a saved record.
    QString customerId;
    QString customerName;
    QString customerPhone;
    /// "quotation" or "invoice".
    QString documentType;
    QString documentNumber;
    /// Calendar days: read their `date()` (see ui::calendarDay); never convert them.
    std::optional<QDateTime> issueDate;
    std::optional<QDateTime> dueDate;
    double subtotal = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    double totalAmount = 0;
    double amountPaid = 0;
    double balanceDue = 0;
    /// "Unpaid", "Partial" or "Paid".
    QString paymentStatus;
    QString status;
    QString notes;
    double itemCount = 0;
    /// Empty in list answers.
    QList<DocumentItemRecord> items;
    QList<DocumentPaymentRecord> payments;
    std::optional<QDateTime> createdAt;

    static DocumentRecord fromJson(const QJsonObject& json);
};

struct DocumentItemDraft {
    QString stockItemId;
    QString itemName;
    double quantity = 0;
    double unitPrice = 0;

    JsonOut toJson() const;
};

struct DocumentPaymentDraft {
    QString method;
    double amount = 0;
    QString reference;
    /// Sent as its UTC instant, ending in "Z".
    QDateTime createdAt;

    JsonOut toJson() const;
};

struct DocumentDraft {
    QString requestId;
    QString deviceId;
    QString documentType;
    QString customerId;
    QString customerName;
    QString customerPhone;
    /// Sent as its own calendar day (`date()`); "" when absent.
    std::optional<QDateTime> issueDate;
    std::optional<QDateTime> dueDate;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    QString status;
    QString notes;
    QList<DocumentItemDraft> items;
    QList<DocumentPaymentDraft> payments;

    /// An edit leaves "document_type" out: a document keeps its type for life.
    JsonOut toJson(bool includeType = true) const;
    QCoro::Task<DocumentDraft> withLocalIdentity() const;
};
