#include "lib/core/testing/testing.hpp"

#include "lib/core/database/migrate.hpp"
#include "lib/core/support/random.hpp"

#include <libpq-fe.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace veltmark::testing {
namespace {

/// The URI with its path (the database name) replaced.
std::string withDatabase(const std::string& url, const std::string& name) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        throw std::runtime_error("VELTMARK_TEST_DATABASE_URL is not a postgres:// URI");
    }
    const std::size_t authorityEnd = url.find_first_of("/?", scheme + 3);
    const std::string head = url.substr(0, authorityEnd);
    std::string query;
    if (authorityEnd != std::string::npos) {
        if (std::size_t q = url.find('?', authorityEnd); q != std::string::npos) {
            query = url.substr(q);
        }
    }
    return head + "/" + name + query;
}

/// Runs one statement on a short-lived connection of its own.
void adminExec(const std::string& url, const std::string& sql) {
    PGconn* pg = PQconnectdb(url.c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        std::string message = PQerrorMessage(pg);
        PQfinish(pg);
        throw std::runtime_error("connect to the test cluster: " + message);
    }
    PGresult* res = PQexec(pg, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    std::string message = ok ? "" : PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(pg);
    if (!ok) {
        throw std::runtime_error(sql + ": " + message);
    }
}

/// Runs one query on a short-lived connection and gives the first column.
std::vector<std::string> adminQuery(const std::string& url, const std::string& sql) {
    PGconn* pg = PQconnectdb(url.c_str());
    std::vector<std::string> out;
    if (PQstatus(pg) == CONNECTION_OK) {
        PGresult* res = PQexec(pg, sql.c_str());
        if (PQresultStatus(res) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(res); ++i) {
                out.emplace_back(PQgetvalue(res, i, 0));
            }
        }
        PQclear(res);
    }
    PQfinish(pg);
    return out;
}

/// Database names carry the pid of the process that made them, so that the
/// databases of a test process that was killed or crashed can be recognised
/// and dropped by the next one (the cluster is on this machine).
std::string ownedName(const std::string& prefix, std::size_t randomBytes) {
    return prefix + std::to_string(::getpid()) + "_" + random::hex(randomBytes);
}

void dropOrphans(const std::string& adminUrl) {
    static std::once_flag once;
    std::call_once(once, [&] {
        const auto names = adminQuery(adminUrl, "SELECT datname FROM pg_database WHERE datname ~ '^vt_(tpl_)?[0-9]+_'");
        for (const std::string& name : names) {
            const std::string rest = name.substr(name.starts_with("vt_tpl_") ? 7 : 3);
            const long pid = std::strtol(rest.c_str(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                try {
                    adminExec(adminUrl, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
                } catch (const std::exception&) {
                }
            }
        }
    });
}

/// A database with the schema applied, made once per process and copied for
/// every test that wants the schema (copying costs a fraction of migrating).
class SchemaTemplate {
public:
    ~SchemaTemplate() {
        if (!m_name.empty()) {
            try {
                adminExec(m_adminUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
            } catch (const std::exception&) {
            }
        }
    }

    /// Creates `name` as a copy of the migrated template.
    void copyTo(const std::string& adminUrl, const std::string& name) {
        std::lock_guard lock(m_mutex);
        if (m_name.empty()) {
            const std::string tpl = ownedName("vt_tpl_", 6);
            adminExec(adminUrl, "CREATE DATABASE " + tpl);
            try {
                db::PoolOptions options;
                options.connectionString = withDatabase(adminUrl, tpl);
                options.maxConns = 1;
                options.minConns = 1;
                auto pool = db::Pool::open(std::move(options), std::chrono::seconds(30));
                db::migrate(*pool, std::chrono::seconds(120));
            } catch (...) {
                adminExec(adminUrl, "DROP DATABASE IF EXISTS " + tpl + " WITH (FORCE)");
                throw;
            }
            m_adminUrl = adminUrl;
            m_name = tpl;
        }
        // The template's last session may still be ending; copying needs it gone.
        for (int attempt = 0;; ++attempt) {
            try {
                adminExec(adminUrl, "CREATE DATABASE " + name + " TEMPLATE " + m_name);
                return;
            } catch (const std::exception&) {
                if (attempt >= 100) {
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

private:
    std::mutex m_mutex;
    std::string m_adminUrl;
    std::string m_name;
};

SchemaTemplate& schemaTemplate() {
    static SchemaTemplate t;
    return t;
}

} // namespace

std::string clusterUrl() {
    const char* url = std::getenv("VELTMARK_TEST_DATABASE_URL");
    return url != nullptr ? std::string(url) : std::string();
}

TestDatabase::TestDatabase(bool migrate) {
    m_adminUrl = clusterUrl();
    if (m_adminUrl.empty()) {
        throw std::runtime_error("VELTMARK_TEST_DATABASE_URL is not set (eval \"$(scripts/dev-db)\")");
    }
    dropOrphans(m_adminUrl);
    // Digits, an underscore and hexadecimal digits: the name needs no quoting.
    m_name = ownedName("vt_", 8);
    m_url = withDatabase(m_adminUrl, m_name);
    if (migrate) {
        schemaTemplate().copyTo(m_adminUrl, m_name);
    } else {
        adminExec(m_adminUrl, "CREATE DATABASE " + m_name);
    }
}

TestDatabase::~TestDatabase() {
    if (m_pool) {
        m_pool->close();
        m_pool.reset();
    }
    try {
        adminExec(m_adminUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (const std::exception&) {
        // A database left behind only costs space on a throw-away cluster.
    }
}

std::shared_ptr<db::Pool> TestDatabase::pool() {
    if (!m_pool) {
        db::PoolOptions options;
        options.connectionString = m_url;
        options.maxConns = 20;
        options.minConns = 2;
        m_pool = db::Pool::open(std::move(options), std::chrono::seconds(30));
    }
    return m_pool;
}

} // namespace veltmark::testing
