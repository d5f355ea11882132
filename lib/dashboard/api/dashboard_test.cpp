// Guarantees the dashboard summary over HTTP on a real database: one seeded
// business (beside a second one with data of its own) read through several
// periods shows the summary's edge cases; periods and the 15-second cache run
// on an injected clock; and while a writer inserts sales, every summary is
// read from one snapshot.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/dashboard/api/dashboard_routes.hpp"
#include "lib/dashboard/api/period.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::dashboard {
namespace {

using moduletest::Caller;
using moduletest::errorOf;
using testing::HttpResponse;

// The time the dashboard sees, in microseconds. It is global because the mount function is a
// template argument of the suite and cannot capture a test's state, and atomic because requests
// may read it on other threads while a test moves it.
std::atomic<std::int64_t> g_nowMicros{0};

// The text must be a valid time, as the parse result is used without a test; callers pass
// literals.
timefmt::TimePoint at(const char* rfc3339) {
    return *timefmt::parseRfc3339(rfc3339);
}

void setClock(timefmt::TimePoint t) {
    g_nowMicros = t.time_since_epoch().count();
}

void advanceClock(std::chrono::seconds by) {
    g_nowMicros += std::chrono::microseconds(by).count();
}

// The clock lambda loads the global on every call, so a test can move time after the routes are
// mounted.
void mountDashboard(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto api = router.group("/api");
    registerRoutes(api, cfg, pool, [] { return timefmt::TimePoint(std::chrono::microseconds(g_nowMicros.load())); });
}

/// Rows of a business put straight into the tables the summary reads.
class Seed {
public:
    Seed(db::Pool& pool, std::string businessId) : m_pool(pool), m_business(std::move(businessId)) {}

    // Returns the new sale's id, which `line` and `payment` need. The counter gives each sale of
    // this seed its own receipt number: SAL-1, SAL-2 and so on.
    std::string sale(double total, const char* createdAt, const char* customer = "", const char* status = "Paid") {
        return one("INSERT INTO sales (business_id, receipt_number, total_amount, customer_name, payment_status, "
                   "created_at) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id::text",
                   {m_business, "SAL-" + std::to_string(++m_receipts), total, customer, status, createdAt});
    }
    // An empty item id becomes NULL in the database, giving a line that belongs to no stock item
    // and so has no category to show.
    void line(const std::string& saleId, const char* name, double quantity, const std::string& itemId = "") {
        m_pool.exec("INSERT INTO sale_items (business_id, sale_id, item_name, quantity, stock_item_id) "
                    "VALUES ($1, $2, $3, $4, NULLIF($5, '')::uuid)",
                    {m_business, saleId, name, quantity, itemId});
    }
    void payment(const std::string& saleId, const char* method) {
        m_pool.exec("INSERT INTO sale_payments (business_id, sale_id, method) VALUES ($1, $2, $3)",
                    {m_business, saleId, method});
    }
    // The defaults describe an item that is in stock and worth 10 in the valuation (10 pieces at
    // cost 1). With threshold 0 it is not low on stock either.
    std::string item(const char* category, double quantity = 10, double cost = 1, double threshold = 0,
                     const char* status = "active") {
        return one("INSERT INTO stock_items (business_id, name, category, quantity, cost_price, low_stock_threshold, "
                   "status) VALUES ($1, 'Item', $2, $3, $4, $5, $6) RETURNING id::text",
                   {m_business, category, quantity, cost, threshold, status});
    }
    // The amount is stored with the sign given. Expenses are seeded below zero, while the summary
    // is expected to report them as positive numbers.
    void ledger(const char* date, const char* type, double amount, const char* status = "Cleared") {
        m_pool.exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, "
                    "transaction_type, category, account, description, amount, status) "
                    "VALUES ($1, $2, $3, $4, 'General', 'Cash', 'Seeded', $5, $6)",
                    {m_business, "FIN-" + std::to_string(++m_ledger), date, type, amount, status});
    }
    // Creates the order without lines, so its amount is the delivery fee alone until `orderLine`
    // adds to it.
    std::string order(const char* status, const char* reference, double deliveryFee, const char* createdAt,
                      const char* updatedAt) {
        return one("INSERT INTO purchase_orders (business_id, supplier_name, reference, delivery_fee, status, "
                   "created_at, updated_at) VALUES ($1, 'Acme', $2, $3, $4, $5, $6) RETURNING id::text",
                   {m_business, reference, deliveryFee, status, createdAt, updatedAt});
    }
    void orderLine(const std::string& orderId, double quantity, double unitCost) {
        m_pool.exec("INSERT INTO purchase_order_items (business_id, purchase_order_id, item_name, quantity, "
                    "unit_cost) VALUES ($1, $2, 'Part', $3, $4)",
                    {m_business, orderId, quantity, unitCost});
    }
    void customer(const char* type, const char* source, const char* status, const char* createdAt) {
        m_pool.exec("INSERT INTO customers (business_id, name, phone, customer_type, source, status, created_at) "
                    "VALUES ($1, 'C', '0700', $2, $3, $4, $5)",
                    {m_business, type, source, status, createdAt});
    }
    void supplier(const char* name, double balance, const char* status = "Active") {
        m_pool.exec("INSERT INTO suppliers (business_id, name, phone, opening_balance, status) "
                    "VALUES ($1, $2, '0700', $3, $4)",
                    {m_business, name, balance, status});
    }
    void employee(const char* department, double salary, const char* status) {
        m_pool.exec("INSERT INTO employees (business_id, full_name, department, salary, status) "
                    "VALUES ($1, 'E', $2, $3, $4)",
                    {m_business, department, salary, status});
    }

private:
    // Reads the first row without a test, so the statement must return one; the inserts above do
    // so through RETURNING.
    std::string one(std::string_view sql, const db::Params& params) {
        return m_pool.exec(sql, params)[0].get<std::string>(0);
    }

    db::Pool& m_pool;
    std::string m_business;
    int m_receipts = 0;
    int m_ledger = 0;
};

// Every test starts at noon on 15 July 2025 in a +03:00 zone, so "this month" means July 2025
// until a test moves the clock.
class DashboardTest : public moduletest::ModuleSuite<&mountDashboard> {
protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        setClock(at("2025-07-15T12:00:00+03:00"));
    }

    // Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. A
    // failed request therefore yields an empty object, and a caller that reads a key from it fails
    // there.
    static json::Object summary(const Caller& shop, const std::string& query = "") {
        HttpResponse r = shop.get("/api/dashboard/summary" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.json().as_object() : json::Object{};
    }
    static double number(const json::Value& v) { return v.to_number<double>(); }
    // Turns a list of label and count into a map, so comparisons ignore the order of the list.
    // Tests that care about order compare the JSON text or the elements instead.
    static std::map<std::string, std::int64_t> counts(const json::Value& list) {
        std::map<std::string, std::int64_t> out;
        for (const json::Value& e : list.as_array()) {
            out[std::string(e.at("label").as_string())] = e.at("count").as_int64();
        }
        return out;
    }
};

TEST_F(DashboardTest, BusinessWithoutDataAnswersZerosAndEmptyLists) {
    Caller shop(server());
    json::Object s = summary(shop);
    // Comparing the whole text also pins the field order and shows that no field is added. The
    // trends must be 0 here although the period before has nothing to divide by.
    EXPECT_EQ(json::stringify(s.at("kpis")),
              R"({"revenue":0,"sales_count":0,"expenses":0,"profit":0,"revenue_trend":0,"sales_trend":0,)"
              R"("expense_trend":0,"profit_trend":0})");
    // The year always has its twelve months, even with no rows to group, so a chart can rely on
    // position: 0 is Jan and 11 is Dec.
    ASSERT_EQ(s.at("yearly_series").as_array().size(), 12u);
    EXPECT_EQ(json::stringify(s.at("yearly_series").as_array()[0]), R"({"month":"Jan","revenue":0,"expenses":0})");
    EXPECT_EQ(s.at("yearly_series").as_array()[11].at("month"), "Dec");
    for (const char* list : {"top_products", "recent_sales"}) {
        EXPECT_TRUE(s.at(list).as_array().empty()) << list;
    }
    EXPECT_TRUE(s.at("stock").at("category_segments").as_array().empty());
    EXPECT_TRUE(s.at("finance").at("types").as_array().empty());
    EXPECT_TRUE(s.at("purchasing").at("statuses").as_array().empty());
    EXPECT_TRUE(s.at("purchasing").at("pending").as_array().empty());
    EXPECT_TRUE(s.at("customers").at("sources").as_array().empty());
    EXPECT_TRUE(s.at("suppliers").at("top_suppliers").as_array().empty());
    EXPECT_TRUE(s.at("employees").at("departments").as_array().empty());
    // Without a query the period is the clock's month. Its end is the last nanosecond of 31 July,
    // not the start of 1 August.
    EXPECT_EQ(json::stringify(s.at("period")),
              R"({"label":"This Month","start":"2025-07-01T00:00:00+03:00",)"
              R"("end":"2025-07-31T23:59:59.999999999+03:00","year":2025})");
}

TEST_F(DashboardTest, SeededBusinessThroughItsPeriods) {
    Caller shop(server());
    Caller neighbour(server());
    Seed a(pool(), shop.businessId());
    Seed b(pool(), neighbour.businessId());

    // Trends, day by day (UTC days).
    a.sale(500, "2025-03-10T09:00:00Z");
    // This 200 is the base for the 12th: 150 against 200 is a fall of 25 percent. The 10th has an
    // empty day before it, which makes its trend 100.
    a.sale(200, "2025-03-11T09:00:00Z");
    a.sale(150, "2025-03-12T09:00:00Z");
    // The 13th has an expense and no sale, so the 14th is compared with revenue 0, expenses 100
    // and profit -100.
    a.ledger("2025-03-13", "Expense", -100);
    a.sale(50, "2025-03-14T09:00:00Z");
    // 22:30 UTC on 31 March is 1 April in the server's zone: April in the year.
    a.sale(1000, "2025-03-31T22:30:00Z");

    // One busy day: lines, payments, stock, ledger, purchases, contacts.
    const std::string phones = a.item("Phones");
    const std::string first = a.sale(60, "2025-03-20T08:00:00Z", "Ann");
    // The repeated "Cash" shows that methods are listed once each: three payments, one of them by
    // card, must read "Card, Cash", in alphabetical order.
    a.payment(first, "Cash");
    a.payment(first, "Cash");
    a.payment(first, "Card");
    // The day sells 12 units: 3 of A, 2 each of B, C and D, and 1 each of G, F and E. A's share is
    // 3 / 12 = 0.25, so it is measured against all lines and not just the five products listed,
    // which hold 10 units.
    a.line(first, "A", 3, phones);
    for (const char* name : {"B", "C", "D"}) {
        a.line(first, name, 2);
    }
    const std::string second = a.sale(40, "2025-03-20T10:00:00Z", "", "Unpaid");
    // Inserted in reverse, so that the fifth place shows the tie rule: of three products with one
    // unit each, E must win by name and not by insertion.
    for (const char* name : {"G", "F", "E"}) {
        a.line(second, name, 1);
    }
    // Fifteen items in five categories, each worth 10 * 2 = 20. The counts differ down to C1b,
    // which ties at one item with C1a and Phones for the last of the five segments.
    const std::pair<const char*, int> categories[] = {{"C5", 5}, {"C4", 4}, {"C3", 3}, {"C2", 2}, {"C1b", 1}};
    for (const auto& [category, n] : categories) {
        for (int i = 0; i < n; ++i) {
            a.item(category, 10, 2);
        }
    }
    // Quantity 0 makes this the one item out of stock; it adds nothing to the valuation and does
    // not count as low. In the tie at one item its name puts it before C1b and Phones.
    a.item("C1a", 0, 2);
    // With 3 pieces under a threshold of 5 this would be the only low item, and C3 would have four
    // items. Being archived it must change neither.
    a.item("C3", 3, 2, 5, "archived");
    a.ledger("2025-03-20", "Expense", -100);
    // The other spelling must add to the expenses (100 + 50 = 150) and still appear as a type of
    // its own in the list of types.
    a.ledger("2025-03-20", "EXPENSE", -50);
    a.ledger("2025-03-20", "Income", 300);
    a.ledger("2025-03-20", "Receivable", 70);
    a.ledger("2025-03-20", "Payable", -40);
    // A deleted entry must count nowhere: neither in the expenses nor among the five transactions.
    a.ledger("2025-03-20", "Expense", -999, "Deleted");
    // The amount is lines plus delivery: 2 * 10 + 5 = 25. With no reference given, the summary has
    // to make one from the start of the order's id.
    const std::string draft = a.order("Draft", "", 5, "2025-03-20T09:00:00Z", "2025-03-20T12:00:00Z");
    a.orderLine(draft, 2, 10);
    const std::string received = a.order("Received", "PO-REF", 0, "2025-03-20T09:00:00Z", "2025-03-20T13:00:00Z");
    a.orderLine(received, 1, 100);
    // A deleted order still counts among the period's orders, and its fee of 7 is part of the
    // total spent.
    a.order("Deleted", "", 7, "2025-03-20T09:00:00Z", "2025-03-20T09:00:00Z");
    // Lies outside the period, so it is missing from the orders and the total. It is still
    // pending, because pending orders are gathered whatever their date.
    a.order("Ordered", "OLD-1", 9, "2024-01-05T09:00:00Z", "2024-01-05T09:00:00Z");
    a.customer("VIP", "Referral", "Active", "2025-03-20T09:00:00Z");
    // Created in January, so it belongs to the total but is not new in the period. Its empty
    // source must be shown as "Unknown".
    a.customer("Retail", "", "Inactive", "2025-01-01T09:00:00Z");
    a.customer("VIP", "Referral", "Archived", "2025-03-20T09:00:00Z");
    // Five suppliers for a list of four: S100 drops out of the list, while its balance stays in
    // the outstanding 1500.
    for (const auto& [name, balance] : std::vector<std::pair<const char*, double>>{
             {"S100", 100}, {"S200", 200}, {"S300", 300}, {"S400", 400}, {"S500", 500}}) {
        a.supplier(name, balance);
    }
    a.supplier("Gone", 1000, "Archived");
    a.employee("Sales", 1000, "Active");
    a.employee("", 2000, "Active");
    // Inactive staff count in the total and in their department, yet not in the payroll: 1000 +
    // 2000 = 3000 without this 500.
    a.employee("Sales", 500, "Inactive");
    a.employee("Sales", 9000, "Archived");

    // The neighbour's rows on the same days must not show.
    b.line(b.sale(9999, "2025-03-20T09:00:00Z"), "A", 50);
    // Shares its day with the first sale above, so a query that forgot the business would turn
    // revenue 500 into 10499.
    b.sale(9999, "2025-03-10T09:00:00Z");
    b.item("C5");
    b.ledger("2025-03-20", "Expense", -5000);
    b.order("Draft", "", 1, "2025-03-20T09:00:00Z", "2025-03-21T09:00:00Z");
    b.customer("VIP", "Ads", "Active", "2025-03-20T09:00:00Z");
    b.supplier("Z", 9999);
    b.employee("Ops", 9999, "Active");

    struct TrendCase {
        const char* day;
        double revenue;
        double revenueTrend;
        double expenseTrend;
        double profitTrend;
    };
    // A trend is the change over the day before, in percent of it; from 0 it is 100 for a rise and
    // 0 for no change. Profit on the 14th goes from -100 to 50: the change of 150 divided by the
    // signed base gives -150, although profit rose.
    const TrendCase trends[] = {
        {"2025-03-10", 500, 100, 0, 100},
        {"2025-03-12", 150, -25, 0, -25},
        {"2025-03-14", 50, 100, -100, -150},
        {"2025-06-01", 0, 0, 0, 0},
    };
    for (const TrendCase& c : trends) {
        json::Object k = summary(shop, std::string("?period=specific_date&start=") + c.day).at("kpis").as_object();
        EXPECT_EQ(number(k.at("revenue")), c.revenue) << c.day;
        EXPECT_EQ(number(k.at("revenue_trend")), c.revenueTrend) << c.day;
        EXPECT_EQ(number(k.at("expense_trend")), c.expenseTrend) << c.day;
        EXPECT_EQ(number(k.at("profit_trend")), c.profitTrend) << c.day;
    }

    // The year series is the clock's year whatever the period.
    json::Array year = summary(shop, "?period=specific_date&start=2024-05-05").at("yearly_series").as_array();
    // Index 2 is March, as the months count from 0. The period asked for lies in 2024, yet the
    // 2025 rows appear; the late sale of 1000 is missing here and makes up April on its own.
    EXPECT_EQ(number(year[2].at("revenue")), 500 + 200 + 150 + 50 + 60 + 40);
    EXPECT_EQ(number(year[2].at("expenses")), 100 + 100 + 50);
    EXPECT_EQ(number(year[3].at("revenue")), 1000);

    json::Object day = summary(shop, "?period=specific_date&start=2025-03-20");
    EXPECT_EQ(day.at("period").at("label"), "20 Mar 2025");
    json::Object k = day.at("kpis").as_object();
    EXPECT_EQ(number(k.at("revenue")), 100);
    EXPECT_EQ(k.at("sales_count").as_int64(), 2);
    EXPECT_EQ(number(k.at("expenses")), 150);
    // Profit is revenue less expenses, 100 - 150, and may fall below zero. The other ledger types,
    // such as the income of 300, do not enter it.
    EXPECT_EQ(number(k.at("profit")), -50);

    json::Array top = day.at("top_products").as_array();
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(json::stringify(top[0]), R"({"name":"A","category":"Phones","units":3,"share":0.25})");
    EXPECT_EQ(top[3].at("name"), "D");
    EXPECT_EQ(top[4].at("name"), "E");
    EXPECT_EQ(top[4].at("category"), "");

    json::Array recent = day.at("recent_sales").as_array();
    ASSERT_EQ(recent.size(), 2u);
    // Newest first, so the sale of 10:00 precedes that of 08:00. It was seeded with an empty
    // customer name and no payment, which gives "Walk-in" and an empty method.
    EXPECT_EQ(recent[0].at("customer_name"), "Walk-in");
    EXPECT_EQ(recent[0].at("payment_method"), "");
    EXPECT_EQ(recent[0].at("status"), "Unpaid");
    EXPECT_EQ(recent[1].at("customer_name"), "Ann");
    EXPECT_EQ(recent[1].at("payment_method"), "Card, Cash");
    EXPECT_EQ(recent[1].at("created_at"), "2025-03-20T11:00:00+03:00");

    json::Object stock = day.at("stock").as_object();
    EXPECT_EQ(stock.at("total_items").as_int64(), 17);
    // The Phones item gives 10 * 1 and the fifteen others 10 * 2 each, 310 in all.
    EXPECT_EQ(number(stock.at("valuation")), 10 + 15 * 10 * 2);
    EXPECT_EQ(stock.at("low_stock").as_int64(), 0);
    EXPECT_EQ(stock.at("out_of_stock").as_int64(), 1);
    json::Array segments = stock.at("category_segments").as_array();
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[0].at("label"), "C5");
    // The shares are of the five segments shown, 5 + 4 + 3 + 2 + 1 = 15 items, and not of all 17.
    // Product shares differ in this: they use every unit sold.
    EXPECT_DOUBLE_EQ(number(segments[0].at("share")), 5.0 / 15);
    EXPECT_EQ(segments[4].at("label"), "C1a");
    EXPECT_DOUBLE_EQ(number(segments[4].at("share")), 1.0 / 15);

    json::Object finance = day.at("finance").as_object();
    EXPECT_EQ(finance.at("transactions").as_int64(), 5);
    EXPECT_EQ(number(finance.at("income")), 300);
    EXPECT_EQ(number(finance.at("expenses")), 150);
    EXPECT_EQ(number(finance.at("receivable")), 70);
    // Payables keep their stored sign, unlike expenses, which are turned positive.
    EXPECT_EQ(number(finance.at("payable")), -40);
    EXPECT_EQ(counts(finance.at("types")), (std::map<std::string, std::int64_t>{
                                               {"EXPENSE", 1}, {"Expense", 1}, {"Income", 1}, {"Payable", 1},
                                               {"Receivable", 1}}));

    json::Object purchasing = day.at("purchasing").as_object();
    EXPECT_EQ(purchasing.at("orders").as_int64(), 3);
    EXPECT_EQ(number(purchasing.at("total_spent")), 25 + 100 + 7);
    EXPECT_EQ(purchasing.at("pending_orders").as_int64(), 2);
    EXPECT_EQ(counts(purchasing.at("statuses")),
              (std::map<std::string, std::int64_t>{{"Deleted", 1}, {"Draft", 1}, {"Received", 1}}));
    json::Array pending = purchasing.at("pending").as_array();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(json::stringify(pending[0]), R"({"reference":"PO-)" + draft.substr(0, 8) +
                                                R"(","supplier_name":"Acme","amount":25,"status":"Draft"})");
    EXPECT_EQ(pending[1].at("reference"), "OLD-1");

    EXPECT_EQ(json::stringify(day.at("customers")),
              R"({"total":2,"active":1,"vip":1,"average_spend":50,"new_this_period":1,)"
              R"("sources":[{"label":"Referral","share":0.5},{"label":"Unknown","share":0.5}]})");
    EXPECT_EQ(json::stringify(day.at("suppliers")),
              R"({"total":5,"active":5,"outstanding":1500,"top_suppliers":[{"label":"S500","value":500},)"
              R"({"label":"S400","value":400},{"label":"S300","value":300},{"label":"S200","value":200}]})");
    EXPECT_EQ(json::stringify(day.at("employees")),
              R"({"total":3,"active":2,"payroll":3000,)"
              R"("departments":[{"label":"Sales","count":2},{"label":"Unassigned","count":1}]})");

    // A range covering the trend days and the busy day.
    json::Object range = summary(shop, "?period=date_range&start=2025-03-10&end=2025-03-20");
    // The label names the year once, at its end. Both end days belong to the range: 500 comes from
    // the 10th and 100 from the 20th.
    EXPECT_EQ(range.at("period").at("label"), "10 Mar - 20 Mar 2025");
    EXPECT_EQ(number(range.at("kpis").at("revenue")), 500 + 200 + 150 + 50 + 100);
    EXPECT_EQ(number(range.at("kpis").at("expenses")), 100 + 150);
}

// A cached summary belongs to one business and one period word. The test adds a sale behind the
// cache's back and reads which answers still show the old 100 and which the new 150.
TEST_F(DashboardTest, CacheKeepsASummaryForFifteenSecondsPerKey) {
    Caller shop(server());
    Caller neighbour(server());
    Seed a(pool(), shop.businessId());
    a.sale(100, "2025-07-10T09:00:00Z");
    auto revenue = [&](const Caller& caller, const char* period) {
        return number(summary(caller, std::string("?period=") + period).at("kpis").at("revenue"));
    };
    EXPECT_EQ(revenue(shop, "this_month"), 100);
    // The same period for another business must not be answered from the shop's entry, which would
    // give 100.
    EXPECT_EQ(revenue(neighbour, "this_month"), 0);
    a.sale(50, "2025-07-11T09:00:00Z");
    EXPECT_EQ(revenue(shop, "this_month"), 100);
    EXPECT_EQ(revenue(shop, "month"), 150); // the same bounds under another key
    // An entry exactly 15 seconds old is still served; the extra second below is what ends it.
    advanceClock(std::chrono::seconds(15));
    EXPECT_EQ(revenue(shop, "this_month"), 100);
    advanceClock(std::chrono::seconds(1));
    EXPECT_EQ(revenue(shop, "this_month"), 150);

    // Last month in January: the year series is of the new year.
    setClock(at("2026-01-10T09:00:00+03:00"));
    json::Object s = summary(shop, "?period=last_month");
    EXPECT_EQ(json::stringify(s.at("period")),
              R"({"label":"Last Month","start":"2025-12-01T00:00:00+03:00",)"
              R"("end":"2025-12-31T23:59:59.999999999+03:00","year":2026})");
    // Index 6 is July. The sales of July 2025 came to 150, so 0 shows that the series covers 2026,
    // although the period itself lies in December 2025.
    EXPECT_EQ(number(s.at("yearly_series").as_array()[6].at("revenue")), 0);
}

TEST_F(DashboardTest, FailedQueryAnswers500WithOneLogLineAndCachesNothing) {
    Caller shop(server());
    // This binary's database is its own: a column gone makes one query fail.
    pool().exec("ALTER TABLE employees RENAME COLUMN salary TO salary_gone");
    // Capturing starts after the column is renamed and ends before it is renamed back, so the text
    // holds what was written around the one failing request.
    moduletest::StderrCapture capture;
    HttpResponse failed = shop.get("/api/dashboard/summary?period=last_month");
    std::string log = capture.finish();
    // Put back before the last request below, which needs the column to succeed.
    pool().exec("ALTER TABLE employees RENAME COLUMN salary_gone TO salary");
    EXPECT_EQ(failed.status, 500);
    // The client gets a fixed message without the database's words; the cause goes to the log,
    // after "error=dashboard summary: ".
    EXPECT_EQ(failed.body, R"({"error":{"code":"dashboard_summary_failed","message":"Could not load dashboard."}})");
    EXPECT_NE(log.find("dashboard summary failed status=500 method=GET path=/api/dashboard/summary "
                       "client=127.0.0.1 error=dashboard summary: "),
              std::string::npos)
        << log;
    // Same business, same period and an unmoved clock: had the failure been cached, it would be
    // served again here.
    EXPECT_EQ(summary(shop, "?period=last_month").at("period").at("label"), "Last Month");
}

TEST_F(DashboardTest, EveryDayTheDatabaseStoresAnswers) {
    Caller shop(server());
    Seed a(pool(), shop.businessId());
    a.sale(100, "0001-01-01T12:00:00Z");
    a.sale(40, "9999-12-31T12:00:00Z");
    a.ledger("0001-01-01", "Expense", -30);
    struct Case {
        const char* query;
        const char* label;
        double revenue;
        double expenses;
    };
    // Days at both ends of the calendar, where the period before or the end of the period could
    // leave the range of dates. The two long ranges have the same label, since only the end year
    // is shown; their revenue tells them apart: 100 + 40 against 40 alone.
    const Case cases[] = {
        {"?period=specific_date&start=0001-01-01", "1 Jan 0001", 100, 30},
        {"?period=specific_date&start=0001-01-02", "2 Jan 0001", 0, 0},
        {"?period=specific_date&start=9999-12-31", "31 Dec 9999", 40, 0},
        {"?period=date_range&start=0001-01-01&end=9999-12-31", "1 Jan - 31 Dec 9999", 140, 30},
        {"?period=date_range&start=5000-01-01&end=9999-12-31", "1 Jan - 31 Dec 9999", 40, 0},
        // The database has no year 0: such a day is unusable, so this month.
        {"?period=specific_date&start=0000-12-31", "This Month", 0, 0},
    };
    for (const Case& c : cases) {
        json::Object s = summary(shop, c.query);
        // Stops the test here with the query's text; reading "period" from the empty object of a
        // failed request would only report a missing key.
        ASSERT_FALSE(s.empty()) << c.query;
        EXPECT_EQ(s.at("period").at("label"), c.label) << c.query;
        EXPECT_EQ(number(s.at("kpis").at("revenue")), c.revenue) << c.query;
        EXPECT_EQ(number(s.at("kpis").at("expenses")), c.expenses) << c.query;
    }
    // The day after year 1's first takes that first day as its period before.
    json::Object second = summary(shop, "?period=specific_date&start=0001-01-02");
    // From 100 on the first day to 0 on the second is a fall of 100 percent.
    EXPECT_EQ(number(second.at("kpis").at("revenue_trend")), -100);
}

TEST_F(DashboardTest, SummaryNeedsDashboardView) {
    Caller owner(server());
    // Belongs to the same business and holds another permission, so the refusal can only come from
    // the missing dashboard.view. The viewer differs in that permission alone and is let in.
    Caller clerk(server(), owner.businessId(), "staff", {"settings.edit"});
    Caller viewer(server(), owner.businessId(), "staff", {"dashboard.view"});
    HttpResponse refused = clerk.get("/api/dashboard/summary");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorOf(refused)["code"], json::Value("permission_denied"));
    EXPECT_EQ(viewer.get("/api/dashboard/summary").status, 200);
}

TEST_F(DashboardTest, EverySummaryReadsOneSnapshotWhileSalesArrive) {
    Caller shop(server());
    // The inserts below give no created_at, so the database dates them. The clock must leave July
    // 2025 for the present, or the new sales would fall outside the month being read.
    setClock(timefmt::now());
    std::atomic<bool> done{false};
    veltmark::testing::TestThreads writer([&] { done = true; });
    writer.start([&] {
        while (!done) {
            // Each sale commits on its own, between and during the summaries.
            pool().exec("INSERT INTO sales (business_id, receipt_number, total_amount) "
                        "VALUES ($1, gen_random_uuid()::text, 10)",
                        {shop.businessId()});
        }
    });
    const timefmt::TimePoint started(std::chrono::microseconds(g_nowMicros.load()));
    // The month is cut out of "YYYY-MM-DD": "2025-07-15" gives "07", so 7, which is index 6 in the
    // series.
    const int month = std::stoi(calendarDate(started, false).substr(5, 2));
    for (int i = 0; i < 25; ++i) {
        // Twenty seconds exceed the 15 of the cache, so each round reads the database again
        // instead of comparing a stored answer with itself.
        advanceClock(std::chrono::seconds(20)); // past the cache
        json::Object s = summary(shop, "?period=this_month");
        // The month's revenue appears twice in one answer, as the period's figure and in the year
        // series. Were the two read from different snapshots, a sale committed in between would
        // set them 10 apart.
        EXPECT_EQ(number(s.at("kpis").at("revenue")),
                  number(s.at("yearly_series").as_array()[month - 1].at("revenue")))
            << "summary " << i;
    }
    // Must come before the join: the writer loops until it sees the flag, so joining first would
    // wait forever.
    done = true;
    writer.join();
}

} // namespace
} // namespace veltmark::dashboard
