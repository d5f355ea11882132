/*
 * Holds the data that passes between the dashboard's client and its page: a request for one period
 * going out, and a tree of plain structs under DashboardSummary coming back. Each struct of the
 * tree builds itself from its own JSON object with a static fromJson, parents calling those of
 * their children. Numbers start at 0 and lists empty, so a default-built struct is a valid
 * "nothing" that can be shown.
 */
#pragma once

// The dashboard's summary of one period, read with the dashboard's own
// lenient rules: a part that is not an object reads as empty, a list that is
// not a list as empty, shares are held between 0 and 1.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

/// The period asked for.
struct DashboardPeriodRequest {
    /// "this_month", "last_month", "specific_date" or "date_range".
    QString period = QStringLiteral("this_month");
    /// The day of "specific_date"; the first day of "date_range".
    std::optional<QDateTime> start;
    /// The last day (inclusive) of "date_range".
    std::optional<QDateTime> end;
};

// A text with a whole count: finance types, purchase statuses, departments. fromJson fills it by
// position, so keep the field order.
struct DashboardCountLabel {
    QString label;
    int count = 0;
    static DashboardCountLabel fromJson(const QJsonObject& json);
};

// A text with an unbounded value, used for the top suppliers. Filled by position.
struct DashboardValueLabel {
    QString label;
    double value = 0;
    static DashboardValueLabel fromJson(const QJsonObject& json);
};

// A text with its part of a whole, for stock categories and customer sources.
struct DashboardCategoryShare {
    QString label;
    /// Between 0 and 1.
    double share = 0;
    static DashboardCategoryShare fromJson(const QJsonObject& json);
};

// The figures of the top row. The trends are kept as sent, with their sign and without a range.
struct DashboardKpis {
    double revenue = 0;
    int salesCount = 0;
    double expenses = 0;
    double profit = 0;
    double revenueTrend = 0;
    double salesTrend = 0;
    double expenseTrend = 0;
    double profitTrend = 0;
    static DashboardKpis fromJson(const QJsonObject& json);
};

// One month of the yearly series. Filled by position, and the two doubles are easily swapped.
struct DashboardMonthlyPoint {
    QString month;
    double revenue = 0;
    double expenses = 0;
    static DashboardMonthlyPoint fromJson(const QJsonObject& json);
};

struct DashboardTopProduct {
    QString name;
    QString category;
    // Not an int, so that part units are kept.
    double units = 0;
    // Held between 0 and 1 by fromJson, not by the type: code that sets it directly must keep the
    // range.
    double share = 0;
    static DashboardTopProduct fromJson(const QJsonObject& json);
};

// The two counts and the total are separate figures from the answer; nothing checks that they add
// up.
struct DashboardStockSummary {
    int totalItems = 0;
    double valuation = 0;
    int lowStock = 0;
    int outOfStock = 0;
    QList<DashboardCategoryShare> categorySegments;
    static DashboardStockSummary fromJson(const QJsonObject& json);
};

struct DashboardFinanceSummary {
    int transactions = 0;
    double income = 0;
    double expenses = 0;
    double receivable = 0;
    double payable = 0;
    QList<DashboardCountLabel> types;
    static DashboardFinanceSummary fromJson(const QJsonObject& json);
};

// An order still open, filled by position; three fields are text, so their order matters.
struct DashboardPendingPO {
    QString reference;
    QString supplierName;
    double amount = 0;
    QString status;
    static DashboardPendingPO fromJson(const QJsonObject& json);
};

struct DashboardPurchasingSummary {
    int orders = 0;
    double totalSpent = 0;
    int pendingOrders = 0;
    QList<DashboardCountLabel> statuses;
    // Shown by the page in a card of its own, apart from the purchasing card.
    QList<DashboardPendingPO> pending;
    static DashboardPurchasingSummary fromJson(const QJsonObject& json);
};

struct DashboardCustomerSummary {
    int total = 0;
    int active = 0;
    int vip = 0;
    double averageSpend = 0;
    int newThisPeriod = 0;
    QList<DashboardCategoryShare> sources;
    static DashboardCustomerSummary fromJson(const QJsonObject& json);
};

struct DashboardSupplierSummary {
    int total = 0;
    int active = 0;
    double outstanding = 0;
    // Values here are not shares and may exceed 1.
    QList<DashboardValueLabel> topSuppliers;
    static DashboardSupplierSummary fromJson(const QJsonObject& json);
};

struct DashboardEmployeeSummary {
    int total = 0;
    int active = 0;
    double payroll = 0;
    QList<DashboardCountLabel> departments;
    static DashboardEmployeeSummary fromJson(const QJsonObject& json);
};

// Filled by position in the order declared here.
struct DashboardRecentSale {
    QString receiptNumber;
    QString customerName;
    QString paymentMethod;
    double amount = 0;
    QString status;
    static DashboardRecentSale fromJson(const QJsonObject& json);
};

// The root of the answer. It owns its parts by value, so the page can keep or replace a summary as
// one piece.
struct DashboardSummary {
    DashboardKpis kpis;
    QList<DashboardMonthlyPoint> yearlySeries;
    QList<DashboardTopProduct> topProducts;
    DashboardStockSummary stock;
    DashboardFinanceSummary finance;
    DashboardPurchasingSummary purchasing;
    DashboardCustomerSummary customers;
    DashboardSupplierSummary suppliers;
    DashboardEmployeeSummary employees;
    QList<DashboardRecentSale> recentSales;
    static DashboardSummary fromJson(const QJsonObject& json);
};
