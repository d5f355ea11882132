#pragma once

// Stock items, their movements and import results as the back end sends
// them, and the bodies of the stock writes.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

struct StockItem {
    QString id;
    QString itemCode;
    QString name;
    QString brand;
    QString category;
    /// "bulk" (counted) or "serial" (each unit has a serial number).
    QString trackingType = QStringLiteral("bulk");
    double costPrice = 0;
    double sellingPrice = 0;
    double quantity = 0;
    double lowStockThreshold = 0;
    QString imageName;
    /// Base64, maybe behind a data-URL header; empty in list answers.
    QString imageData;
    QString notes;
    /// "In Stock", "Low Stock" or "Out of Stock".
    QString stockStatus = QStringLiteral("In Stock");
    std::optional<QDateTime> updatedAt;

    /// The item code, else "ITM-" and the id's first 8 characters.
    QString displayId() const;
    /// "Serial" for the tracking type "serial", else "Bulk".
    QString trackingLabel() const;
    /// (revenue − cost) ÷ revenue × 100 over the quantity in stock; 0 without revenue.
    double estimatedMargin() const;
    double projectedProfit() const;
    static StockItem fromJson(const QJsonObject& json);
};

struct StockMovement {
    QString id;
    /// "initial", "restock", "sale", "sale_delete", "online_sale" or "purchase_receive".
    QString movementType;
    double quantityDelta = 0;
    double costPrice = 0;
    double sellingPrice = 0;
    QStringList serials;
    QString notes;
    std::optional<QDateTime> createdAt;

    /// "RST-" and the id's first 8 characters.
    QString displayId() const;
    static StockMovement fromJson(const QJsonObject& json);
};

struct StockImportRowResult {
    int index = 0;
    QString status;
    QString message;
    QString itemId;

    static StockImportRowResult fromJson(const QJsonObject& json);
};

struct StockImportResult {
    int created = 0;
    int restocked = 0;
    int skipped = 0;
    int failed = 0;
    QList<StockImportRowResult> results;

    static StockImportResult fromJson(const QJsonObject& json);
};

struct StockItemDraft {
    QString requestId;
    QString deviceId;
    QString name;
    QString brand;
    QString category;
    QString trackingType = QStringLiteral("bulk");
    double costPrice = 0;
    double sellingPrice = 0;
    double quantity = 0;
    double lowStockThreshold = 0;
    QString imageName;
    QString imageData;
    QString notes;
    QStringList serials;

    JsonOut toJson() const;
    QCoro::Task<StockItemDraft> withLocalIdentity() const;
};

/// An item's edit: its description, threshold and picture only.
struct StockItemUpdate {
    QString requestId;
    QString deviceId;
    QString name;
    QString brand;
    QString category;
    double lowStockThreshold = 0;
    QString imageName;
    QString imageData;
    QString notes;

    JsonOut toJson() const;
    QCoro::Task<StockItemUpdate> withLocalIdentity() const;
};

/// A restock, and a restock's correction.
struct StockRestockDraft {
    QString requestId;
    QString deviceId;
    double quantity = 0;
    double costPrice = 0;
    double sellingPrice = 0;
    QString notes;
    QStringList serials;

    JsonOut toJson() const;
    QCoro::Task<StockRestockDraft> withLocalIdentity() const;
};

/// One row of a spreadsheet import.
struct StockImportRow {
    int index = 0;
    QString name;
    QString brand;
    QString category;
    QString trackingType = QStringLiteral("bulk");
    double costPrice = 0;
    double sellingPrice = 0;
    double quantity = 0;
    double lowStockThreshold = 0;
    QString imageName;
    QString imageData;
    QString notes;
    QStringList serials;

    JsonOut toJson() const;
};
