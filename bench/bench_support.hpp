#pragma once

// Small steps the benchmark programs share: settings from the environment,
// percentiles, the server's resident memory and open files, a libcurl sink
// that drops the answer, and printed query plans.

#include "lib/core/database/database.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltmark::bench {

/// A server binary a benchmark measures, as its list names it.
struct NamedServer {
    std::string name;
    std::string path;
};

/// The "name=binary" items of `text`, split at `separator`; nothing, once a
/// line on stderr says which item of `variable` is not one.
inline std::optional<std::vector<NamedServer>> namedServers(const char* variable, const std::string& text, char separator) {
    std::vector<NamedServer> servers;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, separator);) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            fmt::print(stderr, "{}: '{}' is not name=binary\n", variable, item);
            return std::nullopt;
        }
        servers.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return servers;
}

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

/// The middle of the values (the mean of the two middle ones of an even
/// count); 0 when there are none.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The statement with its parameters written in as literals: COPY takes
/// none. Only the benchmark's own ids and empty filters go in.
inline std::string inlined(std::string sql, const db::Params& params) {
    for (std::size_t i = params.size(); i > 0; --i) {
        const std::string mark = "$" + std::to_string(i);
        const std::string value = params[i - 1].isNull() ? "NULL" : "'" + *params[i - 1].text() + "'";
        for (std::size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + value.size())) {
            sql.replace(at, mark.size(), value);
        }
    }
    return sql;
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

/// The files the process holds open, and of them the spool's (unnamed
/// temporary files): their count, bytes, and what they hold on disk (their
/// allocated blocks).
struct OpenFiles {
    int all = 0;
    int spool = 0;
    double spoolMb = 0;
    double spoolAllocatedMb = 0;
};

inline OpenFiles openFiles(int pid) {
    OpenFiles out;
    const std::string dir = fmt::format("/proc/{}/fd", pid);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        ++out.all;
        const std::string path = dir + "/" + e->d_name;
        char target[512];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        const std::string_view link(target, static_cast<std::size_t>(n));
        struct stat st{};
        if (link.find("(deleted)") != std::string_view::npos && link.rfind("/", 0) == 0 &&
            ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ++out.spool;
            out.spoolMb += static_cast<double>(st.st_size) / 1e6;
            out.spoolAllocatedMb += static_cast<double>(st.st_blocks) * 512 / 1e6;
        }
    }
    ::closedir(d);
    return out;
}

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

/// The businesses' ledgers of `rows` rows each, written in one statement
/// with the businesses' rows taking turns (row k of each business beside row
/// k of the others, in the table as on disk): transactions of every type,
/// category, account, status and source, one second apart.
inline void seedLedgers(db::Pool& pool, const std::vector<std::string>& businesses, int rows) {
    pool.exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, "
              "category, counterparty, account, reference, description, amount, status, source, created_at, "
              "updated_at) "
              "SELECT ($1::text[])[1 + (s % $3::int)]::uuid, 'FIN-' || lpad(g::text, 6, '0'), "
              "DATE '2024-01-01' + (g % 1095), "
              "(ARRAY['Income', 'Expense', 'Payable', 'Receivable'])[1 + g % 4], "
              "(ARRAY['Sales Revenue', 'Rent', 'Utilities', 'Inventory Purchase', 'Wages'])[1 + g % 5], "
              "'Party ' || (g % 700), (ARRAY['Cash', 'Bank', 'Mobile Money'])[1 + g % 3], 'REF-' || g, "
              "'Ledger entry ' || g, CASE WHEN g % 4 IN (1, 2) THEN -(10 + g % 5000) ELSE 10 + g % 5000 END, "
              "CASE WHEN g % 3 = 0 THEN 'Cleared' ELSE 'Pending' END, "
              "(ARRAY['manual', 'pos', 'purchasing', 'stock'])[1 + g % 4], "
              "now() - g * interval '1 second', now() - g * interval '1 second' "
              "FROM generate_series(0, $2::int * $3::int - 1) s, LATERAL (SELECT s / $3::int + 1 AS g) k ORDER BY s",
              {businesses, rows, static_cast<int>(businesses.size())});
}

/// One business's ledger of `rows` rows (`seedLedgers`).
inline void seedLedger(db::Pool& pool, const std::string& business, int rows) {
    seedLedgers(pool, {business}, rows);
}

/// `rows` documents of the business with three lines each, and `rows`
/// purchase orders with three lines each.
inline void seedDocumentsAndOrders(db::Pool& pool, const std::string& business, int rows) {
    pool.exec("INSERT INTO documents (business_id, customer_name, customer_phone, document_type, document_number, "
              "issue_date, subtotal, total_amount, amount_paid, balance_due, payment_status, status, created_at, "
              "updated_at) SELECT $1, 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
              "CASE WHEN g % 3 = 0 THEN 'quotation' ELSE 'invoice' END, 'INV-' || lpad(g::text, 6, '0'), "
              "CURRENT_DATE - (g % 365), 157.5, 157.5, 100, 57.5, 'Partial', 'Sent', "
              "now() - g * interval '1 minute', now() - g * interval '1 minute' FROM generate_series(1, $2::int) g",
              {business, rows});
    pool.exec("INSERT INTO document_items (business_id, document_id, item_name, quantity, unit_price, line_total, "
              "position) SELECT $1, d.id, 'Item ' || k, 1 + k, 10.5, (1 + k) * 10.5, k "
              "FROM documents d CROSS JOIN generate_series(0, 2) k WHERE d.business_id = $1",
              {business});
    pool.exec("INSERT INTO purchase_orders (business_id, order_number, supplier_name, reference, delivery_fee, status, "
              "payment_status, created_at, updated_at) "
              "SELECT $1, 'PO-' || lpad(g::text, 6, '0'), 'Supplier ' || (g % 40), 'REF-' || g, g % 7, 'Draft', "
              "'Partial', now() - make_interval(secs => g), now() - make_interval(secs => g) "
              "FROM generate_series(1, $2::int) g",
              {business, rows});
    pool.exec("INSERT INTO purchase_order_items (business_id, purchase_order_id, item_name, brand, category, "
              "tracking_type, quantity, unit_cost, position) "
              "SELECT o.business_id, o.id, 'Part ' || k, 'Brand', 'Parts', 'bulk', k, 10 + k, k - 1 "
              "FROM purchase_orders o CROSS JOIN generate_series(1, 3) k WHERE o.business_id = $1",
              {business});
}

} // namespace veltmark::bench
