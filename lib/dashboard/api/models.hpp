#pragma once

// The dashboard summary of one business for one period: key figures with
// their trends, the year by month, top products, and the state of stock,
// finance, purchasing, customers, suppliers and employees.

#include "lib/core/json/json.hpp"
#include "lib/core/support/timefmt.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace veltmark::dashboard {

/// The period a summary covers, as answered.
struct PeriodSummary {
    std::string label;
    std::string start; // RFC 3339, the first instant
    std::string end;   // RFC 3339 with nine fraction digits, the last instant
    int year = 0;      // the year of the year series
};

struct KPISummary {
    double revenue = 0;
    std::int64_t salesCount = 0;
    double expenses = 0;
    double profit = 0;
    double revenueTrend = 0;
    double salesTrend = 0;
    double expenseTrend = 0;
    double profitTrend = 0;
};

struct MonthlyPoint {
    std::string month;
    double revenue = 0;
    double expenses = 0;
};

struct TopProduct {
    std::string name;
    std::string category;
    double units = 0;
    double share = 0;
};

struct CategoryShare {
    std::string label;
    double share = 0;
};

struct CountLabel {
    std::string label;
    std::int64_t count = 0;
};

struct ValueLabel {
    std::string label;
    double value = 0;
};

struct StockSummary {
    std::int64_t totalItems = 0;
    double valuation = 0;
    std::int64_t lowStock = 0;
    std::int64_t outOfStock = 0;
    std::vector<CategoryShare> categorySegments;
};

struct FinanceSummary {
    std::int64_t transactions = 0;
    double income = 0;
    double expenses = 0;
    double receivable = 0;
    double payable = 0;
    std::vector<CountLabel> types;
};

struct PendingPO {
    std::string reference;
    std::string supplierName;
    double amount = 0;
    std::string status;
};

struct PurchasingSummary {
    std::int64_t orders = 0;
    double totalSpent = 0;
    std::int64_t pendingOrders = 0;
    std::vector<CountLabel> statuses;
    std::vector<PendingPO> pending;
};

struct CustomerSummary {
    std::int64_t total = 0;
    std::int64_t active = 0;
    std::int64_t vip = 0;
    double averageSpend = 0;
    std::int64_t newThisPeriod = 0;
    std::vector<CategoryShare> sources;
};

struct SupplierSummary {
    std::int64_t total = 0;
    std::int64_t active = 0;
    double outstanding = 0;
    std::vector<ValueLabel> topSuppliers;
};

struct EmployeeSummary {
    std::int64_t total = 0;
    std::int64_t active = 0;
    double payroll = 0;
    std::vector<CountLabel> departments;
};

struct RecentSale {
    std::string receiptNumber;
    std::string customerName;
    std::string paymentMethod;
    double amount = 0;
    std::string status;
    timefmt::TimePoint createdAt{};
};

struct Summary {
    PeriodSummary period;
    KPISummary kpis;
    std::vector<MonthlyPoint> yearlySeries;
    std::vector<TopProduct> topProducts;
    StockSummary stock;
    FinanceSummary finance;
    PurchasingSummary purchasing;
    CustomerSummary customers;
    SupplierSummary suppliers;
    EmployeeSummary employees;
    std::vector<RecentSale> recentSales;
};

/// The change from `previous` to `current` in percent: 100 when there was
/// nothing before and something now, 0 when both are 0.
double trend(double current, double previous);

/// Each label's number as a share of the listed labels' total (0 each when
/// that total is below 1).
std::vector<CategoryShare> shares(const std::vector<CountLabel>& counts);

json::Value toJson(const Summary& summary);

} // namespace veltmark::dashboard
