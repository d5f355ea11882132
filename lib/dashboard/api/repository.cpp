/*
 * Loads the whole dashboard summary of one business in a single batch and unpacks it.
 * summaryQueries builds the statements, summary wraps them in a snapshot, sends them, and then
 * reads the results one after another. Results are matched to queries by position only, so the
 * list of statements and the sequence of reads must stay in the same order. Percent changes,
 * profit and the label shares are worked out here from the rows; the other figures are taken as
 * the queries return them.
 */
#include "lib/dashboard/api/repository.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/dashboard/api/sql.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace veltmark::dashboard::repository {

namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/// The results of the batch in the order sent.
class BatchResults {
public:
    explicit BatchResults(std::vector<db::Result> results) : m_results(std::move(results)) {}

    /// The rows of the next query.
    const db::Result& next() { return m_results.at(m_index++); }

private:
    // Owned here because next() hands out references into it, which stay valid only as long as
    // this object lives.
    std::vector<db::Result> m_results;
    std::size_t m_index = 1; // past the snapshot's BEGIN
};

/// Reads the single row of a figures query.
template <typename F>
void readOne(const db::Result& rows, std::string_view words, F&& read) {
    // The row count is checked inside the step, so a missing or surplus row is reported under the
    // same words as a column that cannot be read. Without the check, rows[0] would be read from an
    // empty result.
    step(words, [&] {
        if (rows.size() != 1) {
            throw db::DbError("no rows in result set");
        }
        read(rows[0]);
    });
}

/// Reads every row of a list query: "scan <name>" per row.
template <typename T, typename F>
std::vector<T> readRows(const db::Result& rows, std::string_view name, F&& read) {
    // Rows keep the order the query gave them, and no rows make an empty list, not an error as in
    // readOne. The first row that fails ends the whole read.
    std::vector<T> out;
    out.reserve(rows.size());
    for (const db::Row row : rows) {
        out.push_back(step(fmt::format("scan {}", name), [&] { return read(row); }));
    }
    return out;
}

// Expects the label in column 0 and the number in column 1, so each query read with it must select
// them in that order.
CountLabel countLabel(const db::Row& row) {
    return {row.get<std::string>(0), row.get<std::int64_t>(1)};
}

} // namespace

// The position of each entry is a contract with summary below: a query added, removed or moved
// here needs the same change among the reads there, or later results land in the wrong fields.
// Some queries take the bounds as instants and others as calendar dates, so both forms are
// prepared.
std::vector<db::Statement> summaryQueries(std::string_view businessId, const Period& period, int year) {
    const timefmt::TimePoint previous = previousStart(period);
    const std::string startDate = calendarDate(period.start, period.utc);
    // The end is exclusive, so this is the day after the last one: February 2026 gives 2026-02-01
    // and 2026-03-01.
    const std::string endDate = calendarDate(period.end, period.utc);
    const std::string previousDate = calendarDate(previous, period.utc);
    std::vector<std::string> monthStarts;
    // Thirteen midnights are needed to enclose twelve months; the thirteenth is 1 January of the
    // next year, through the overflow that localMidnight allows. Each is written with its own
    // offset, which can differ between winter and summer.
    for (int m = 1; m <= 13; ++m) {
        monthStarts.push_back(rfc3339Seconds(localMidnight(year, m, 1), false));
    }
    const std::string yearStart = fmt::format("{:04}-01-01", year);
    const std::string yearEnd = fmt::format("{:04}-01-01", year + 1);
    const db::Params range{businessId, period.start, period.end};
    const db::Params dates{businessId, startDate, endDate};
    const db::Params business{businessId};
    return {
        {sql::kSalesKpis, {businessId, period.start, period.end, previous}},
        {sql::kExpenseKpis, {businessId, startDate, endDate, previousDate}},
        {sql::kYearlySeries, {businessId, monthStarts, yearStart, yearEnd}},
        {sql::kTopProducts, range},
        {sql::kStock, business},
        {sql::kStockCategories, business},
        {sql::kFinance, dates},
        {sql::kFinanceTypes, dates},
        {sql::kPurchasing, range},
        {sql::kPurchaseStatuses, range},
        {sql::kPendingPurchases, business},
        {sql::kCustomers, range},
        {sql::kAverageSpend, range},
        {sql::kCustomerSources, business},
        {sql::kSuppliers, business},
        {sql::kTopSuppliers, business},
        {sql::kEmployees, business},
        {sql::kDepartments, business},
        {sql::kRecentSales, range},
    };
}

// Works in two phases: the connection is held only for the batch, and the rows are unpacked after
// it has been given up. The year is separate from the period and selects only the monthly series.
Summary summary(db::Pool& pool, std::string_view businessId, const Period& period, int year) {
    // One round trip: the snapshot opens, the queries run, the snapshot ends.
    std::vector<db::Statement> statements{{sql::kBeginSnapshot, {}}};
    for (db::Statement& query : summaryQueries(businessId, period, year)) {
        statements.push_back(std::move(query));
    }
    statements.push_back({sql::kEndSnapshot, {}});
    // Declared outside the block so that the results outlive the connection, and optional because
    // there is nothing to build it from until the batch has returned.
    std::optional<BatchResults> batch;
    {
        // Acquiring stays outside the try, since without a connection there is nothing to roll
        // back.
        db::Conn conn = step("dashboard summary", [&] { return pool.acquire(); });
        try {
            batch.emplace(conn.batch(statements));
        } catch (...) {
            // Leave the connection reusable when only a statement failed.
            try {
                // A statement that fails after the snapshot has opened leaves the transaction
                // open. An error from the rollback itself is dropped, so that the batch's own
                // error is again the current one when rethrowWrapped is called.
                conn.exec("ROLLBACK");
            } catch (...) {
            }
            rethrowWrapped("dashboard summary");
        }
    }

    Summary s;
    // The figures of the period before serve only the trends and are not part of the summary.
    double previousRevenue = 0;
    double previousCount = 0;
    double previousExpenses = 0;
    readOne(batch->next(), "dashboard sales kpis", [&](const db::Row& r) {
        s.kpis.revenue = r.get<double>(0);
        s.kpis.salesCount = r.get<std::int64_t>(1);
        previousRevenue = r.get<double>(2);
        previousCount = static_cast<double>(r.get<std::int64_t>(3));
    });
    readOne(batch->next(), "dashboard expense kpis", [&](const db::Row& r) {
        s.kpis.expenses = r.get<double>(0);
        previousExpenses = r.get<double>(1);
    });
    // Computed only now because revenue and expenses come from two different queries. With 1000
    // and 400 now against 800 and 300 before, profit is 600 after 500, a trend of 20.
    s.kpis.profit = s.kpis.revenue - s.kpis.expenses;
    s.kpis.revenueTrend = trend(s.kpis.revenue, previousRevenue);
    s.kpis.salesTrend = trend(static_cast<double>(s.kpis.salesCount), previousCount);
    s.kpis.expenseTrend = trend(s.kpis.expenses, previousExpenses);
    s.kpis.profitTrend = trend(s.kpis.profit, previousRevenue - previousExpenses);

    s.yearlySeries = readRows<MonthlyPoint>(batch->next(), "yearly series", [](const db::Row& r) {
        // The query numbers months from 1 while the table starts at 0. A number outside 1 to 12
        // makes at() throw instead of reading past the table.
        return MonthlyPoint{std::string(kMonths.at(r.get<int>(0) - 1)), r.get<double>(1), r.get<double>(2)};
    });
    // The share comes ready from the query, unlike those of the stock categories and customer
    // sources, which are computed from counts.
    s.topProducts = readRows<TopProduct>(batch->next(), "top product", [](const db::Row& r) {
        return TopProduct{r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2), r.get<double>(3)};
    });
    readOne(batch->next(), "dashboard stock", [&](const db::Row& r) {
        s.stock.totalItems = r.get<std::int64_t>(0);
        s.stock.valuation = r.get<double>(1);
        s.stock.lowStock = r.get<std::int64_t>(2);
        s.stock.outOfStock = r.get<std::int64_t>(3);
    });
    // Fractions of the rows returned, not of the stock total read just before.
    s.stock.categorySegments = shares(readRows<CountLabel>(batch->next(), "category share", countLabel));
    readOne(batch->next(), "dashboard finance", [&](const db::Row& r) {
        s.finance.transactions = r.get<std::int64_t>(0);
        s.finance.income = r.get<double>(1);
        s.finance.expenses = r.get<double>(2);
        s.finance.receivable = r.get<double>(3);
        s.finance.payable = r.get<double>(4);
    });
    s.finance.types = readRows<CountLabel>(batch->next(), "finance type", countLabel);
    readOne(batch->next(), "dashboard purchasing", [&](const db::Row& r) {
        s.purchasing.orders = r.get<std::int64_t>(0);
        s.purchasing.totalSpent = r.get<double>(1);
        s.purchasing.pendingOrders = r.get<std::int64_t>(2);
    });
    s.purchasing.statuses = readRows<CountLabel>(batch->next(), "dashboard purchasing statuses", countLabel);
    // Columns are read in the order of the struct's fields, so reordering either side would
    // silently swap texts of the same type.
    s.purchasing.pending = readRows<PendingPO>(batch->next(), "pending purchase", [](const db::Row& r) {
        return PendingPO{r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2), r.get<std::string>(3)};
    });
    readOne(batch->next(), "dashboard customers", [&](const db::Row& r) {
        s.customers.total = r.get<std::int64_t>(0);
        s.customers.active = r.get<std::int64_t>(1);
        s.customers.vip = r.get<std::int64_t>(2);
        s.customers.newThisPeriod = r.get<std::int64_t>(3);
    });
    readOne(batch->next(), "dashboard average spend",
            [&](const db::Row& r) { s.customers.averageSpend = r.get<double>(0); });
    s.customers.sources = shares(readRows<CountLabel>(batch->next(), "category share", countLabel));
    readOne(batch->next(), "dashboard suppliers", [&](const db::Row& r) {
        s.suppliers.total = r.get<std::int64_t>(0);
        s.suppliers.active = r.get<std::int64_t>(1);
        s.suppliers.outstanding = r.get<double>(2);
    });
    s.suppliers.topSuppliers = readRows<ValueLabel>(batch->next(), "top supplier", [](const db::Row& r) {
        return ValueLabel{r.get<std::string>(0), r.get<double>(1)};
    });
    readOne(batch->next(), "dashboard employees", [&](const db::Row& r) {
        s.employees.total = r.get<std::int64_t>(0);
        s.employees.active = r.get<std::int64_t>(1);
        s.employees.payroll = r.get<double>(2);
    });
    s.employees.departments = readRows<CountLabel>(batch->next(), "dashboard employee departments", countLabel);
    // The last query's rows; the result of the statement that ends the snapshot follows them and
    // is left unread.
    s.recentSales = readRows<RecentSale>(batch->next(), "recent sale", [](const db::Row& r) {
        return RecentSale{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2),
                          r.get<double>(3),      r.get<std::string>(4), r.get<timefmt::TimePoint>(5)};
    });
    return s;
}

} // namespace veltmark::dashboard::repository
