#include "lib/core/database/migrate.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <thread>

namespace veltmark::db {
namespace {

using Clock = std::chrono::steady_clock;

// Any fixed number shared by every server of this system; the lock only
// keeps two upgrades of one database from running side by side.
constexpr std::int64_t kSchemaLockKey = 0x56454c544d41524b; // "VELTMARK"

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

TraceHook& defaultHook() {
    static TraceHook hook;
    return hook;
}

bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

enum class Part { UserInfo, Path, Query };

/// Percent-escapes what the URL part can't hold as it is.
std::string escape(std::string_view s, Part part) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        bool keep = isUnreserved(ch);
        if (!keep && std::string_view("$&+,/:;=?@").find(ch) != std::string_view::npos) {
            switch (part) {
            case Part::UserInfo:
                keep = ch != '@' && ch != '/' && ch != '?' && ch != ':';
                break;
            case Part::Path:
                keep = ch != '?';
                break;
            case Part::Query:
                keep = false;
                break;
            }
        }
        if (keep) {
            out += ch;
        } else if (part == Part::Query && ch == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

/// Holds the schema lock on one connection; a lost connection loses the lock,
/// so the next statement takes a fresh connection and the lock again.
class LockedConn {
public:
    LockedConn(Pool& pool, Clock::time_point deadline) : m_pool(pool), m_deadline(deadline) {}
    ~LockedConn() {
        if (m_conn) {
            try {
                m_conn->exec("SELECT pg_advisory_unlock($1)", {kSchemaLockKey});
            } catch (const std::exception&) {
                // Ending the session releases the lock anyway.
            }
        }
    }

    Conn& get() {
        if (m_conn && m_conn->native() == nullptr) {
            m_conn.reset();
        }
        if (!m_conn) {
            m_conn.emplace(m_pool.acquire(m_deadline));
            m_conn->setDeadline(m_deadline);
            try {
                m_conn->exec("SELECT pg_advisory_lock($1)", {kSchemaLockKey});
            } catch (...) {
                m_conn.reset();
                throw;
            }
        }
        return *m_conn;
    }

    /// Lets a broken connection go so that `get` starts again.
    void drop() { m_conn.reset(); }

private:
    Pool& m_pool;
    Clock::time_point m_deadline;
    std::optional<Conn> m_conn;
};

/// One statement of the one-by-one pass; a transient connection failure is
/// retried once after 500 ms on a fresh connection.
void execMigrationStatement(LockedConn& conn, Clock::time_point deadline, std::string_view statement) {
    try {
        conn.get().execScript(statement);
        return;
    } catch (const DbError& e) {
        if (e.isConnectionLost()) {
            conn.drop();
        }
        if (!isTransientConnectionError(e.what())) {
            throw;
        }
    }
    if (Clock::now() + std::chrono::milliseconds(500) > deadline) {
        std::this_thread::sleep_until(deadline);
        throw DbError("timeout: context deadline exceeded");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    conn.get().execScript(statement);
}

} // namespace

void migrate(Pool& pool, std::chrono::milliseconds limit) {
    migrate(pool, limit, migrationStatements());
}

void migrate(Pool& pool, std::chrono::milliseconds limit, const std::vector<std::string_view>& statements) {
    const Clock::time_point deadline = Clock::now() + limit;
    LockedConn conn(pool, deadline);

    std::string script;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (i > 0) {
            script += ";\n";
        }
        script += statements[i];
    }
    try {
        // One query, one implicit transaction: all of it or none.
        conn.get().execScript(script);
        return;
    } catch (const DbError& e) {
        if (e.isConnectionLost()) {
            conn.drop();
        }
    }

    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            execMigrationStatement(conn, deadline, statements[i]);
        } catch (const std::exception& e) {
            throw Error(fmt::format("run migration statement {} ({}): {}", i + 1, summarizeStatement(statements[i]),
                                    e.what()));
        }
    }
}

std::string summarizeStatement(std::string_view statement) {
    return text::collapseWhitespace(statement, 96);
}

bool isTransientConnectionError(std::string_view message) {
    const std::string lower = text::toLower(message);
    // The first three name the failure in general terms; the last two are
    // libpq's own words for a connection the server closed.
    for (std::string_view needle : {"conn closed", "connection reset", "broken pipe",
                                    "server closed the connection", "no connection to the server"}) {
        if (lower.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string connectionString(const config::DatabaseConfig& cfg) {
    if (!cfg.url.empty()) {
        return cfg.url;
    }
    std::map<std::string, std::string> query;
    if (!cfg.channelBinding.empty()) {
        query["channel_binding"] = cfg.channelBinding;
    }
    query["sslmode"] = cfg.sslMode;

    // An IPv6 address needs brackets to keep its colons apart from the port's.
    std::string host = cfg.host;
    if (host.find(':') != std::string::npos && !host.starts_with("[")) {
        host = "[" + host + "]";
    }
    std::string out = "postgres://" + escape(cfg.user, Part::UserInfo) + ":" + escape(cfg.password, Part::UserInfo) +
                      "@" + host + ":" + std::to_string(cfg.port) + "/" + escape(cfg.name, Part::Path);
    char sep = '?';
    for (const auto& [key, value] : query) {
        out += sep;
        out += escape(key, Part::Query) + "=" + escape(value, Part::Query);
        sep = '&';
    }
    return out;
}

void setDefaultTraceHook(TraceHook hook) {
    std::lock_guard lock(hookMutex());
    defaultHook() = std::move(hook);
}

std::chrono::seconds connectionWaitLimit(const config::DatabaseConfig& cfg) {
    return cfg.connectionWaitSeconds > 0 ? std::chrono::seconds(cfg.connectionWaitSeconds) : kConnectionWaitLimit;
}

std::shared_ptr<Pool> open(std::chrono::milliseconds limit, const config::DatabaseConfig& cfg) {
    PoolOptions options;
    options.connectionString = connectionString(cfg);
    options.maxConns = cfg.maxOpenConnections > 0 ? cfg.maxOpenConnections : 0;
    options.minConns = cfg.minOpenConnections > 0 ? cfg.minOpenConnections : 2;
    // A request never waits without end for a connection: past this it is
    // told the server is busy.
    options.waitLimit = connectionWaitLimit(cfg);
    {
        std::lock_guard lock(hookMutex());
        options.trace = defaultHook();
    }
    try {
        return Pool::open(std::move(options), limit);
    } catch (const std::invalid_argument& e) {
        throw Error(std::string("parse database config: ") + e.what());
    } catch (const DbError& e) {
        throw Error(std::string("ping database: ") + e.what());
    } catch (const std::exception& e) {
        throw Error(std::string("open database pool: ") + e.what());
    }
}

} // namespace veltmark::db
