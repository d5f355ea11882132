/*
 * Turns the JSON answer into the summary's structs. DashboardSummary::fromJson starts at the root
 * and passes each nested object to its own fromJson through part, and each array through list,
 * which reads record by record. Numbers that are absent end up as 0, while text of the wrong type
 * makes the reading fail. The three helpers hold the lenient rules, so a new field should go
 * through them and not reach into the JSON itself.
 */
#include "app/dashboard/api/dashboard_models.hpp"

#include "app/core/backend/json_reader.hpp"

#include <algorithm>

namespace {

/// A part of the summary: an object, else an empty one.
QJsonObject part(const api::JsonReader& r, const char* key) {
    return r.value(key).toObject();
}

// Clamps to the range that a share may have: 1.7 gives 1, -0.2 gives 0, 0.25 stays.
double readShare(const api::JsonReader& r, const char* key) {
    return std::clamp(r.number(key), 0.0, 1.0);
}

// Reads an array with one reader per record. The lenient rule drops entries that are not objects
// and takes a value that is not an array as empty; an error inside a record still passes up to the
// caller.
template <class Reader>
auto list(const api::JsonReader& r, const char* key, Reader read) {
    return r.records(key, read, api::ListRule::Lenient);
}

} // namespace

// Filled by position: the values must stand in the order in which the struct declares its fields.
DashboardCountLabel DashboardCountLabel::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("label"), r.integer("count")};
}

// The value is taken as sent; unlike a share it has no bounds.
DashboardValueLabel DashboardValueLabel::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("label"), r.number("value")};
}

DashboardCategoryShare DashboardCategoryShare::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("label"), readShare(r, "share")};
}

// Amounts and trends keep their sign and are not clamped: a profit of -3 stays -3. Profit is read
// as sent and not worked out from revenue and expenses.
DashboardKpis DashboardKpis::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardKpis k;
    k.revenue = r.number("revenue");
    k.salesCount = r.integer("sales_count");
    k.expenses = r.number("expenses");
    k.profit = r.number("profit");
    k.revenueTrend = r.number("revenue_trend");
    k.salesTrend = r.number("sales_trend");
    k.expenseTrend = r.number("expense_trend");
    k.profitTrend = r.number("profit_trend");
    return k;
}

// Revenue and expenses are both double, so swapping them here or in the struct would compile and
// show wrong bars.
DashboardMonthlyPoint DashboardMonthlyPoint::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("month"), r.number("revenue"), r.number("expenses")};
}

// Units are read as a number and not as an integer, so a fraction survives; only the share is
// clamped.
DashboardTopProduct DashboardTopProduct::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("name"), r.text("category"), r.number("units"), readShare(r, "share")};
}

// Given an empty object when the answer has no usable "stock", this yields zeros and no segments.
DashboardStockSummary DashboardStockSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardStockSummary s;
    s.totalItems = r.integer("total_items");
    s.valuation = r.number("valuation");
    s.lowStock = r.integer("low_stock");
    s.outOfStock = r.integer("out_of_stock");
    s.categorySegments = list(r, "category_segments", &DashboardCategoryShare::fromJson);
    return s;
}

// Income, expenses, receivable and payable are four separate figures from the answer; none is
// derived from another.
DashboardFinanceSummary DashboardFinanceSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardFinanceSummary f;
    f.transactions = r.integer("transactions");
    f.income = r.number("income");
    f.expenses = r.number("expenses");
    f.receivable = r.number("receivable");
    f.payable = r.number("payable");
    f.types = list(r, "types", &DashboardCountLabel::fromJson);
    return f;
}

// Three of the four fields are text, so the compiler would not notice a wrong order here.
DashboardPendingPO DashboardPendingPO::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("reference"), r.text("supplier_name"), r.number("amount"), r.text("status")};
}

// The count "pending_orders" and the list "pending" are read independently, so the list may be
// shorter or longer than the count.
DashboardPurchasingSummary DashboardPurchasingSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardPurchasingSummary p;
    p.orders = r.integer("orders");
    p.totalSpent = r.number("total_spent");
    p.pendingOrders = r.integer("pending_orders");
    p.statuses = list(r, "statuses", &DashboardCountLabel::fromJson);
    p.pending = list(r, "pending", &DashboardPendingPO::fromJson);
    return p;
}

// The sources are shares and so clamped one by one; their sum is not checked.
DashboardCustomerSummary DashboardCustomerSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardCustomerSummary c;
    c.total = r.integer("total");
    c.active = r.integer("active");
    c.vip = r.integer("vip");
    c.averageSpend = r.number("average_spend");
    c.newThisPeriod = r.integer("new_this_period");
    c.sources = list(r, "sources", &DashboardCategoryShare::fromJson);
    return c;
}

// Top suppliers carry a plain value, not a share, hence the unclamped label type.
DashboardSupplierSummary DashboardSupplierSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardSupplierSummary s;
    s.total = r.integer("total");
    s.active = r.integer("active");
    s.outstanding = r.number("outstanding");
    s.topSuppliers = list(r, "top_suppliers", &DashboardValueLabel::fromJson);
    return s;
}

// Departments are label and head count pairs, read with the same type as the finance types and
// purchase statuses.
DashboardEmployeeSummary DashboardEmployeeSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    DashboardEmployeeSummary e;
    e.total = r.integer("total");
    e.active = r.integer("active");
    e.payroll = r.number("payroll");
    e.departments = list(r, "departments", &DashboardCountLabel::fromJson);
    return e;
}

// Filled by position. Other keys of the record, such as "created_at", are ignored.
DashboardRecentSale DashboardRecentSale::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("receipt_number"), r.text("customer_name"), r.text("payment_method"), r.number("amount"),
            r.text("status")};
}

DashboardSummary DashboardSummary::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // The period is read (its label must be text) but the page shows its own.
    api::JsonReader(part(r, "period")).expectText("label");
    // Filled field by field; if any reader throws, the exception leaves this function and no
    // half-read summary gets out.
    DashboardSummary s;
    // A missing or null part arrives as an empty object, so its struct keeps zeros and the other
    // parts are still read.
    s.kpis = DashboardKpis::fromJson(part(r, "kpis"));
    s.yearlySeries = list(r, "yearly_series", &DashboardMonthlyPoint::fromJson);
    s.topProducts = list(r, "top_products", &DashboardTopProduct::fromJson);
    s.stock = DashboardStockSummary::fromJson(part(r, "stock"));
    s.finance = DashboardFinanceSummary::fromJson(part(r, "finance"));
    s.purchasing = DashboardPurchasingSummary::fromJson(part(r, "purchasing"));
    s.customers = DashboardCustomerSummary::fromJson(part(r, "customers"));
    s.suppliers = DashboardSupplierSummary::fromJson(part(r, "suppliers"));
    s.employees = DashboardEmployeeSummary::fromJson(part(r, "employees"));
    s.recentSales = list(r, "recent_sales", &DashboardRecentSale::fromJson);
    return s;
}
