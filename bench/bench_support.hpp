#pragma once

// Small steps the benchmark programs share: settings from the environment,
// percentiles, the server's resident memory, a libcurl sink that drops the
// answer, and printed query plans.

#include "lib/core/database/database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltmark::bench {

/// The whole number in the environment variable, else the fallback.
inline int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

/// The value at quantile q (0 to 1) of the values; 0 when there are none.
inline double percentile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

/// The process's resident memory in MB, from /proc.
inline double residentMb(int pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

/// The server's largest resident size while it is watched.
class PeakResident {
public:
    explicit PeakResident(int pid) : m_pid(pid), m_peak(residentMb(pid)) {
        m_thread = std::thread([this] {
            while (!m_done) {
                m_peak = std::max(m_peak.load(), residentMb(m_pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~PeakResident() { stop(); }
    double stop() {
        if (!m_done.exchange(true)) {
            m_thread.join();
        }
        return m_peak;
    }

private:
    int m_pid;
    std::atomic<double> m_peak;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

/// A libcurl write callback that drops what it is given.
inline std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

/// Runs EXPLAIN ANALYZE on the statement and prints its plan under the name;
/// false when it reads a table whose name starts with one of the prefixes
/// sequentially.
inline bool explain(db::Pool& pool, std::string_view name, std::string_view sql, const db::Params& params,
                    std::initializer_list<std::string_view> watchedTables) {
    db::Result plan = pool.exec("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY ON) " + std::string(sql), params);
    bool sequential = false;
    fmt::print("-- {}\n", name);
    for (const db::Row row : plan) {
        std::string line = row.get<std::string>(0);
        for (std::string_view table : watchedTables) {
            sequential = sequential || line.find("Seq Scan on " + std::string(table)) != std::string::npos;
        }
        fmt::print("   {}\n", line);
    }
    fmt::print("   => {}\n", sequential ? "SEQUENTIAL SCAN" : "index access only");
    return !sequential;
}

/// Fills the business's ledger with `rows` finance transactions of every type,
/// status and source, one second apart.
inline void seedLedger(db::Pool& pool, const std::string& business, int rows) {
    pool.exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, "
              "category, counterparty, account, reference, description, amount, status, source, created_at, "
              "updated_at) "
              "SELECT $1, 'FIN-' || lpad(g::text, 6, '0'), DATE '2024-01-01' + (g % 1095), "
              "(ARRAY['Income', 'Expense', 'Payable', 'Receivable'])[1 + g % 4], "
              "(ARRAY['Sales Revenue', 'Rent', 'Utilities', 'Inventory Purchase', 'Wages'])[1 + g % 5], "
              "'Party ' || (g % 700), (ARRAY['Cash', 'Bank', 'Mobile Money'])[1 + g % 3], 'REF-' || g, "
              "'Ledger entry ' || g, CASE WHEN g % 4 IN (1, 2) THEN -(10 + g % 5000) ELSE 10 + g % 5000 END, "
              "CASE WHEN g % 3 = 0 THEN 'Cleared' ELSE 'Pending' END, "
              "(ARRAY['manual', 'pos', 'purchasing', 'stock'])[1 + g % 4], "
              "now() - g * interval '1 second', now() - g * interval '1 second' FROM generate_series(1, $2::int) g",
              {business, rows});
}

} // namespace veltmark::bench
