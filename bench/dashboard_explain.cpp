// Shows how PostgreSQL runs each of the dashboard summary's 19 queries for one
// business and period: its execution time and every scan of its plan. A
// sequential scan of a business table reads the other businesses' rows too.
// Run by bench/dashboard_bench.sh:
//   dashboard_explain <database-url> <business-id> <period> [start] [end]
// Figures are printed, never asserted.

#include "lib/core/database/database.hpp"
#include "lib/dashboard/api/period.hpp"
#include "lib/dashboard/api/repository.hpp"

#include <fmt/format.h>

#include <array>
#include <regex>
#include <string>

using namespace veltmark;

namespace {

constexpr std::array<const char*, 19> kNames{
    "sales kpis",        "expense kpis",      "yearly series", "top products",   "stock",
    "stock categories",  "finance",           "finance types", "purchasing",     "purchase statuses",
    "pending purchases", "customers",         "average spend", "customer sources", "suppliers",
    "top suppliers",     "employees",         "departments",   "recent sales",
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fmt::print(stderr, "usage: dashboard_explain <database-url> <business-id> <period> [start] [end]\n");
        return 2;
    }
    auto pool = db::Pool::open({argv[1], 1, 1, {}}, std::chrono::seconds(10));
    const timefmt::TimePoint now = timefmt::now();
    const dashboard::Period period =
        dashboard::resolvePeriod(argv[3], argc > 4 ? argv[4] : "", argc > 5 ? argv[5] : "", now);
    const auto queries = dashboard::repository::summaryQueries(argv[2], period, dashboard::localYear(now));

    static const std::regex scan(R"((Seq Scan|Index Only Scan|Index Scan|Bitmap Heap Scan)( using \S+)? on (\S+))");
    static const std::regex timing(R"(Execution Time: ([0-9.]+) ms)");
    int sequential = 0;
    double total = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        std::string plan;
        for (const db::Row row : pool->exec("EXPLAIN (ANALYZE, COSTS OFF) " + std::string(queries[i].sql),
                                            queries[i].params)) {
            plan += row.get<std::string>(0) + "\n";
        }
        std::smatch m;
        double ms = std::regex_search(plan, m, timing) ? std::stod(m[1]) : 0;
        total += ms;
        std::string scans;
        for (auto it = std::sregex_iterator(plan.begin(), plan.end(), scan); it != std::sregex_iterator(); ++it) {
            const std::string kind = (*it)[1];
            // A scan of the function that numbers the months is no table.
            if ((*it)[3] == "generate_series") {
                continue;
            }
            sequential += kind == "Seq Scan" ? 1 : 0;
            scans += fmt::format("{}{} on {}", scans.empty() ? "" : "; ", kind, std::string((*it)[3]));
        }
        fmt::print("  {:>2} {:<18} {:>8.2f} ms  {}\n", i + 1, kNames[i], ms, scans.empty() ? "(no table)" : scans);
    }
    fmt::print("  all 19 queries: {:.2f} ms of execution, {} sequential scan(s)\n", total, sequential);
    return 0;
}
