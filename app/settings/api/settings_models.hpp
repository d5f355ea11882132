#pragma once

// The business settings as the app reads them, their partial update, and
// the till ("POS") templates.

#include "app/core/backend/json_writer.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

struct BusinessSettingsRecord {
    QString businessName;
    QString website;
    QString email;
    QString phone;
    QString address;
    QString logoName;
    /// The logo as the back end stores it (Base64, maybe behind a data-URL
    /// header); empty when the logo was not asked for.
    QString logoData;
    QString currencyCode = QStringLiteral("UGX");
    QString currencyLabel = QStringLiteral("UGX - Ugandan shilling");
    QString receiptTemplateId = QStringLiteral("branded");
    bool autoPrintReceipts = false;
    QString receiptPrinterUrl;
    QString receiptPrinterName;
    int receiptPaperWidthMm = 80;
    bool vatEnabled = false;
    /// Percent.
    double vatRate = 18;
    bool pricesIncludeTax = false;
    /// "all", "standard" or "custom".
    QString posTemplateVisibility = QStringLiteral("all");
    QStringList notificationRules = defaultNotificationRules();
    QStringList paymentMethods;

    /// The rule keys a business has before it chooses its own.
    static QStringList defaultNotificationRules();
    static BusinessSettingsRecord fromJson(const QJsonObject& json);
};

/// A partial update: only the fields that are set are sent; the back end
/// keeps the stored value of every other key.
struct BusinessSettingsUpdate {
    QString requestId;
    QString deviceId;
    std::optional<QString> businessName;
    std::optional<QString> website;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<QString> logoName;
    std::optional<QString> logoData;
    std::optional<QString> currencyCode;
    std::optional<QString> currencyLabel;
    std::optional<QString> receiptTemplateId;
    std::optional<bool> autoPrintReceipts;
    std::optional<QString> receiptPrinterUrl;
    std::optional<QString> receiptPrinterName;
    std::optional<int> receiptPaperWidthMm;
    std::optional<bool> vatEnabled;
    std::optional<double> vatRate;
    std::optional<bool> pricesIncludeTax;
    std::optional<QString> posTemplateVisibility;
    /// Sent whole, replacing the stored list.
    std::optional<QStringList> notificationRules;

    JsonOut toJson() const;
    QCoro::Task<BusinessSettingsUpdate> withLocalIdentity() const;
};

struct POSTemplateFieldRecord {
    QString label;
    QString type = QStringLiteral("text");

    JsonOut toJson() const;
    static POSTemplateFieldRecord fromJson(const QJsonObject& json);
    bool operator==(const POSTemplateFieldRecord&) const = default;
};

struct POSTemplateRecord {
    QString id;
    QString name;
    QString icon = QStringLiteral("layoutTemplate");
    QList<POSTemplateFieldRecord> fields;
    QString status = QStringLiteral("Active");
    bool isStandard = false;

    static POSTemplateRecord fromJson(const QJsonObject& json);
};

struct POSTemplateDraft {
    QString requestId;
    QString deviceId;
    QString name;
    QString icon;
    QList<POSTemplateFieldRecord> fields;
    QString status;

    JsonOut toJson() const;
    QCoro::Task<POSTemplateDraft> withLocalIdentity() const;
};
