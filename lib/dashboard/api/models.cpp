/*
 * Turns a filled summary into the JSON answer and holds the two small calculations used while
 * filling it. The repository calls trend and shares as it reads its rows; toJson runs afterwards
 * and only renames and nests what is already there. The scales differ: trend gives percent, while
 * shares gives fractions of 1. Nothing here keeps state, so the results depend on the arguments
 * alone.
 */
#include "lib/dashboard/api/models.hpp"

namespace veltmark::dashboard {

namespace {

// Converts a list item by item, keeping its order, so the sorting has to be done before the
// summary gets here. The converter may be a named function or a lambda. An empty list becomes an
// empty array, so the key is still present in the answer.
template <typename T, typename F>
json::Array array(const std::vector<T>& items, F&& toObject) {
    json::Array out;
    out.reserve(items.size());
    for (const T& item : items) {
        out.push_back(toObject(item));
    }
    return out;
}

// Shared by the finance types, the purchase statuses and the employee departments, so a change of
// keys here changes all three lists.
json::Object countLabel(const CountLabel& c) {
    return {{"label", c.label}, {"count", c.count}};
}

json::Object categoryShare(const CategoryShare& c) {
    return {{"label", c.label}, {"share", c.share}};
}

} // namespace

// Going from 120 to 150 gives 30 / 120 * 100 = 25, and falling from 80 to 0 gives -100. The test
// for zero comes first because the division has no meaning without an earlier figure.
double trend(double current, double previous) {
    if (previous != 0) {
        return (current - previous) / previous * 100;
    }
    return current != 0 ? 100 : 0;
}

// Needs two passes, since no share is known before the total is. Counts of 3 and 1 total 4 and
// become 0.75 and 0.25. Order and labels are kept, and an empty list gives an empty result.
std::vector<CategoryShare> shares(const std::vector<CountLabel>& counts) {
    // Summed as a double so that the division below is not an integer division, which would cut
    // nearly every share to 0.
    double total = 0;
    for (const CountLabel& c : counts) {
        total += static_cast<double>(c.count);
    }
    std::vector<CategoryShare> out;
    out.reserve(counts.size());
    for (const CountLabel& c : counts) {
        // When all counts are 0 this yields 0 for each label instead of 0 / 0, which is not a
        // number.
        out.push_back({c.label, total < 1 ? 0 : static_cast<double>(c.count) / total});
    }
    return out;
}

// The quoted keys are what clients read, so a field can be renamed in C++ without harm as long as
// its key stays. Values are passed on unrounded.
json::Value toJson(const Summary& s) {
    json::Object o;
    o["period"] = json::Object{
        {"label", s.period.label}, {"start", s.period.start}, {"end", s.period.end}, {"year", s.period.year}};
    o["kpis"] = json::Object{{"revenue", s.kpis.revenue},
                             {"sales_count", s.kpis.salesCount},
                             {"expenses", s.kpis.expenses},
                             {"profit", s.kpis.profit},
                             {"revenue_trend", s.kpis.revenueTrend},
                             {"sales_trend", s.kpis.salesTrend},
                             {"expense_trend", s.kpis.expenseTrend},
                             {"profit_trend", s.kpis.profitTrend}};
    o["yearly_series"] = array(s.yearlySeries, [](const MonthlyPoint& m) {
        return json::Object{{"month", m.month}, {"revenue", m.revenue}, {"expenses", m.expenses}};
    });
    o["top_products"] = array(s.topProducts, [](const TopProduct& p) {
        return json::Object{{"name", p.name}, {"category", p.category}, {"units", p.units}, {"share", p.share}};
    });
    o["stock"] = json::Object{{"total_items", s.stock.totalItems},
                              {"valuation", s.stock.valuation},
                              {"low_stock", s.stock.lowStock},
                              {"out_of_stock", s.stock.outOfStock},
                              {"category_segments", array(s.stock.categorySegments, categoryShare)}};
    o["finance"] = json::Object{{"transactions", s.finance.transactions}, {"income", s.finance.income},
                                {"expenses", s.finance.expenses},         {"receivable", s.finance.receivable},
                                {"payable", s.finance.payable},           {"types", array(s.finance.types, countLabel)}};
    o["purchasing"] = json::Object{
        {"orders", s.purchasing.orders},
        {"total_spent", s.purchasing.totalSpent},
        {"pending_orders", s.purchasing.pendingOrders},
        {"statuses", array(s.purchasing.statuses, countLabel)},
        {"pending", array(s.purchasing.pending, [](const PendingPO& p) {
             return json::Object{{"reference", p.reference},
                                 {"supplier_name", p.supplierName},
                                 {"amount", p.amount},
                                 {"status", p.status}};
         })}};
    o["customers"] = json::Object{{"total", s.customers.total},
                                  {"active", s.customers.active},
                                  {"vip", s.customers.vip},
                                  {"average_spend", s.customers.averageSpend},
                                  {"new_this_period", s.customers.newThisPeriod},
                                  {"sources", array(s.customers.sources, categoryShare)}};
    o["suppliers"] = json::Object{{"total", s.suppliers.total},
                                  {"active", s.suppliers.active},
                                  {"outstanding", s.suppliers.outstanding},
                                  {"top_suppliers", array(s.suppliers.topSuppliers, [](const ValueLabel& v) {
                                       return json::Object{{"label", v.label}, {"value", v.value}};
                                   })}};
    o["employees"] = json::Object{{"total", s.employees.total},
                                  {"active", s.employees.active},
                                  {"payroll", s.employees.payroll},
                                  {"departments", array(s.employees.departments, countLabel)}};
    // The creation time is still a time point and is written as text only here; the period's
    // bounds arrive already formatted.
    o["recent_sales"] = array(s.recentSales, [](const RecentSale& r) {
        return json::Object{{"receipt_number", r.receiptNumber},
                            {"customer_name", r.customerName},
                            {"payment_method", r.paymentMethod},
                            {"amount", r.amount},
                            {"status", r.status},
                            {"created_at", timefmt::rfc3339(r.createdAt)}};
    });
    return o;
}

} // namespace veltmark::dashboard
