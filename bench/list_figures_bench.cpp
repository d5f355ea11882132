// The lists' figures against several server binaries in one run, each on a
// database of its own that the binary itself migrated (so an older binary
// is measured on its own schema and indexes):
//
// - `lists`: a short list (a ledger of 10 rows) and a long one (1,000 rows)
//   at 1 and at 8 connections (8 businesses, one each, so that no business's
//   own limit of lists at once is measured), each server side by side with
//   PostgreSQL's `COPY` of the list's own statement, round by round with the
//   sides taking turns to go first: requests a second and mean time per
//   request (each the median of the rounds', with the time's spread over the
//   rounds), first byte (COPY: first row) p50, the server's CPU per request
//   and PostgreSQL's (each the median of the rounds'; PostgreSQL's is its
//   processes' CPU from /proc: the postmaster, its children and the children
//   it reaped, less the write stream's own backend), the scans of the
//   listed table per list, and each server's ratios to the others. COPY reads a database of its own, seeded
//   as the first binary's and migrated by it, so that each database's table
//   is read by one side alone. The scans come from pg_stat_user_tables
//   (seq_scan + idx_scan of finance_transactions), read before and after each
//   side's measured rounds once the backends' statistics have settled:
//   PostgreSQL flushes a busy backend's at most once a second and an idle
//   one's some 10 s after it went idle, so a count is taken once it has not
//   moved for LIST_FIGURES_SETTLE_SECONDS (11). With LIST_FIGURES_WRITES=1,
//   each round runs beside a write stream: one more connection of the
//   benchmark commits one-row inserts into a table of the side's database
//   that no list reads (list_figures_till), one after another as fast as it
//   goes, so that the cluster's snapshot changes all the time, as a till's
//   sales make it change; its commits a second are printed per side;
// - `paced`: one business's 200,000-row ledger read at 4 MB/s through a 2 MB
//   answer spool: its time against its size over the rate, its first byte and
//   its longest time without a byte;
// - `resume`: the first resume of that ledger's list as the server sent it
//   (captured from PostgreSQL's log) under EXPLAIN ANALYZE on the binary's own
//   schema: its first row, its whole time, the rows before it, its plan;
// - `twelve`: twelve readers of that ledger at 1 MB/s each through a 2 MB
//   spool for LIST_FIGURES_TWELVE_SECONDS (60): MB received in all and by
//   each reader against what the rate allows, and each reader's longest time
//   without a byte.
//
// (MB/s here is MiB/s: 1 MB/s for a minute is 62.9 MB.)
//
// The environment: LIST_FIGURES_SERVERS, "name=binary,name=binary,..." (the
// first is the one measured, the others its baselines); LIST_FIGURES_ONLY,
// a comma-separated choice of lists, paced, resume, twelve; LIST_FIGURES_ROUNDS
// (7); LIST_FIGURES_SHORT_REQUESTS (200) and LIST_FIGURES_LONG_REQUESTS (40),
// each connection's requests a round; LIST_FIGURES_LONG_ROWS (1000), the
// long list's rows; LIST_FIGURES_LEDGER_ROWS (200000);
// LIST_FIGURES_PACED_SECONDS (75, the paced read's limit);
// LIST_FIGURES_TWELVE_SECONDS (60); LIST_FIGURES_WRITES (0);
// LIST_FIGURES_SETTLE_SECONDS (11); LIST_FIGURES_PG_DIR, the cluster's
// folder (its postmaster.pid for the CPU, its server.log for the resume).
// Run it with bench/list_figures.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/fairness_support.hpp"
#include "bench/pg_log.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/finance/api/repository.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kShortRows = 10;
constexpr int kLongRows = 1000;
constexpr int kBusinesses = 8;
constexpr double kMiB = 1024.0 * 1024.0;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- CPU from /proc ---------------------------------------------------------------------------

/// The process's CPU time in ms (user and system), and with `reaped` the
/// children's it has waited for.
double processCpuMs(int pid, bool reaped = false) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) {
        f.push_back(s);
    }
    // Fields 14 to 17 of stat; f[0] is field 3.
    if (f.size() < 15) {
        return 0;
    }
    double ticks = std::stod(f[11]) + std::stod(f[12]);
    if (reaped) {
        ticks += std::stod(f[13]) + std::stod(f[14]);
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// PostgreSQL's CPU time in ms: the postmaster with the children it reaped,
/// and its living children (the backends). 0 when the cluster is unknown.
double postgresCpuMs(int postmaster) {
    if (postmaster <= 0) {
        return 0;
    }
    double ms = processCpuMs(postmaster, true);
    std::ifstream children(fmt::format("/proc/{}/task/{}/children", postmaster, postmaster));
    for (int child = 0; children >> child;) {
        ms += processCpuMs(child);
    }
    return ms;
}

int postmasterPid() {
    const char* dir = std::getenv("LIST_FIGURES_PG_DIR");
    if (dir == nullptr || *dir == '\0') {
        return 0;
    }
    std::ifstream in(std::string(dir) + "/postmaster.pid");
    int pid = 0;
    in >> pid;
    return pid;
}

// ---- the sides --------------------------------------------------------------------------------

/// A binary under measure with its own database, migrated by itself.
struct Binary {
    std::string name;
    std::string path;
    std::unique_ptr<testing::TestDatabase> database;
    std::shared_ptr<db::Pool> pool;
    std::vector<authtest::SignedInOwner> shortOwners;
    std::vector<authtest::SignedInOwner> longOwners;
    std::optional<authtest::SignedInOwner> big;
};

/// A server of the binary on its database, with the settings (YAML) given.
std::unique_ptr<testing::ServerProcess> startBinary(const Binary& b, const std::string& settings = {}) {
    testing::ServerProcessOptions options;
    options.binary = b.path;
    options.env = {{"DATABASE_URL", b.database->url()}, {"APP_ENV", "production"}};
    std::string path;
    if (!settings.empty()) {
        path = fmt::format("/tmp/list-figures-{}-{}.yaml", ::getpid(), b.name);
        std::ofstream(path) << settings;
        options.env["VELTMARK_CONFIG"] = path;
    }
    auto server = std::make_unique<testing::ServerProcess>(options);
    if (!path.empty()) {
        std::filesystem::remove(path);
    }
    return server;
}

/// The ledger list's statement in its order, for the business, its
/// parameters written in (COPY takes none).
std::string ledgerStatement(const std::string& business) {
    auto q = finance::repository::listQuery(business, {});
    std::string sql = q.sql + " ORDER BY finance_transactions.transaction_date DESC, "
                              "finance_transactions.created_at DESC, finance_transactions.id DESC";
    for (std::size_t i = q.params.size(); i > 0; --i) {
        const std::string mark = "$" + std::to_string(i);
        const std::string value = q.params[i - 1].isNull() ? "NULL" : "'" + *q.params[i - 1].text() + "'";
        for (std::size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + value.size())) {
            sql.replace(at, mark.size(), value);
        }
    }
    return sql;
}

/// One connection's requests: each call makes one and gives its first byte
/// in ms, or a negative number when it failed: minus its HTTP status when it
/// was answered with another than 200, else -1 (the transfer failed or was
/// cut).
using Requester = std::function<double()>;

/// A kept-alive GET of the URL.
Requester getter(const std::string& url, const std::map<std::string, std::string>& headers) {
    struct State {
        CURL* curl = curl_easy_init();
        curl_slist* list = nullptr;
        ~State() {
            curl_slist_free_all(list);
            curl_easy_cleanup(curl);
        }
    };
    auto s = std::make_shared<State>();
    s->list = curlHeaders(headers);
    curl_easy_setopt(s->curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s->curl, CURLOPT_HTTPHEADER, s->list);
    curl_easy_setopt(s->curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(s->curl, CURLOPT_TIMEOUT_MS, 120000L);
    return [s] {
        long status = 0;
        if (curl_easy_perform(s->curl) != CURLE_OK ||
            curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
            return -1.0;
        }
        if (status != 200) {
            return -static_cast<double>(status);
        }
        curl_off_t firstByte = 0;
        curl_easy_getinfo(s->curl, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        return static_cast<double>(firstByte) / 1000.0;
    };
}

/// PostgreSQL copying the statement's rows as text on a kept connection,
/// read whole by libpq; its "first byte" is the first row.
Requester copier(const std::string& url, const std::string& sql) {
    auto conn = std::shared_ptr<PGconn>(PQconnectdb(url.c_str()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(conn.get()));
    }
    PQclear(PQexec(conn.get(), "SET TimeZone = 'UTC'"));
    const std::string copy = "COPY (" + sql + ") TO STDOUT";
    return [conn, copy] {
        const auto start = Clock::now();
        PGresult* res = PQexec(conn.get(), copy.c_str());
        const bool ok = PQresultStatus(res) == PGRES_COPY_OUT;
        PQclear(res);
        double first = -1;
        char* line = nullptr;
        int n = 0;
        while (ok && (n = PQgetCopyData(conn.get(), &line, 0)) > 0) {
            if (first < 0) {
                first = msBetween(start, Clock::now());
            }
            PQfreemem(line);
        }
        while ((res = PQgetResult(conn.get())) != nullptr) {
            PQclear(res);
        }
        return ok ? std::max(first, 0.0) : -1.0;
    };
}

/// A connection of the benchmark's own on the database, in autocommit.
std::shared_ptr<PGconn> connect(const std::string& url) {
    auto conn = std::shared_ptr<PGconn>(PQconnectdb(url.c_str()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(conn.get()));
    }
    return conn;
}

/// One-row inserts committed one after another on one connection, as fast as
/// it goes, into a table of the database that no list reads, while started:
/// the cluster's snapshot changes with every commit.
class WriteStream {
public:
    explicit WriteStream(const std::string& url) : m_conn(connect(url)) {
        PGresult* res = PQexec(m_conn.get(), "CREATE TABLE IF NOT EXISTS list_figures_till (id bigserial PRIMARY KEY, "
                                             "amount numeric(12, 2) NOT NULL, sold_at timestamptz NOT NULL DEFAULT now())");
        const bool created = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
        res = PQprepare(m_conn.get(), "sale", "INSERT INTO list_figures_till (amount) VALUES ($1)", 1, nullptr);
        const bool prepared = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
        if (!created || !prepared) {
            throw std::runtime_error(PQerrorMessage(m_conn.get()));
        }
    }
    ~WriteStream() { stop(); }

    /// Its backend's process, whose CPU is the stream's and not the lists'.
    int backendPid() const { return PQbackendPID(m_conn.get()); }

    void start() {
        m_stop = false;
        m_thread = std::thread([this] {
            // Bounded by itself too: a round never lasts that long.
            constexpr long kMostWrites = 50'000'000;
            const auto begin = Clock::now();
            const auto deadline = begin + std::chrono::minutes(15);
            const char* amount = "12.50";
            long n = 0;
            while (!m_stop && n < kMostWrites && Clock::now() < deadline) {
                PGresult* res = PQexecPrepared(m_conn.get(), "sale", 1, &amount, nullptr, nullptr, 0);
                if (PQresultStatus(res) == PGRES_COMMAND_OK) {
                    ++n;
                } else {
                    ++m_failures;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                PQclear(res);
            }
            m_writes += n;
            m_ms += msBetween(begin, Clock::now());
        });
    }

    void stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    long writes() const { return m_writes; }
    double ms() const { return m_ms; }
    long failures() const { return m_failures; }
    /// Forgets the writes so far (the warm-up's).
    void reset() {
        m_writes = 0;
        m_ms = 0;
        m_failures = 0;
    }

private:
    std::shared_ptr<PGconn> m_conn;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    long m_writes = 0;
    double m_ms = 0;
    std::atomic<long> m_failures{0};
};

/// The scans of the ledger's table so far in the database, as its
/// statistics show them now (seq_scan + idx_scan); -1 when unread.
long tableScans(PGconn* conn) {
    PGresult* res = PQexec(conn, "SELECT coalesce(sum(seq_scan + coalesce(idx_scan, 0)), 0)::bigint "
                                 "FROM pg_stat_user_tables WHERE relname = 'finance_transactions'");
    long scans = -1;
    if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1) {
        scans = std::stol(PQgetvalue(res, 0, 0));
    }
    PQclear(res);
    return scans;
}

/// A side of the lists figure: a server (its process, for its CPU) or COPY.
struct Side {
    std::string name;
    int serverPid = 0;
    std::vector<Requester> connections;
    /// A connection to the side's database, for its table's statistics.
    std::shared_ptr<PGconn> stats;
    /// Beside a write stream when set.
    WriteStream* writer = nullptr;
    // Gathered over the rounds.
    std::vector<double> perSecond;
    std::vector<double> meanMs;
    std::vector<double> firstBytes;
    /// CPU per request of each round: a round that met a checkpoint or an
    /// autovacuum moves the median little, where it would move a sum.
    std::vector<double> serverCpuMs;
    std::vector<double> postgresCpuMs;
    long requests = 0;
    int failures = 0;
    std::map<long, int> failedStatuses;
    double scansPerList = -1;
};

/// One round of the side: every connection makes `each` requests at once.
void round(Side& side, int each, int postmaster) {
    std::vector<std::vector<double>> firsts(side.connections.size());
    std::vector<double> busyMs(side.connections.size(), 0);
    std::vector<std::map<long, int>> statuses(side.connections.size());
    std::atomic<int> failures{0};
    if (side.writer != nullptr) {
        side.writer->start();
    }
    const int writerPid = side.writer != nullptr ? side.writer->backendPid() : 0;
    const double serverBefore = side.serverPid > 0 ? processCpuMs(side.serverPid) : 0;
    const double pgBefore = postgresCpuMs(postmaster) - (writerPid > 0 ? processCpuMs(writerPid) : 0);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < side.connections.size(); ++c) {
        threads.emplace_back([&, c] {
            const auto begin = Clock::now();
            for (int i = 0; i < each; ++i) {
                const double first = side.connections[c]();
                if (first < 0) {
                    ++failures;
                    ++statuses[c][first <= -100 ? static_cast<long>(-first) : 0];
                } else {
                    firsts[c].push_back(first);
                }
            }
            busyMs[c] = msBetween(begin, Clock::now());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double wallMs = msBetween(start, Clock::now());
    const long requests = static_cast<long>(each) * static_cast<long>(side.connections.size());
    side.perSecond.push_back(static_cast<double>(requests) * 1000.0 / wallMs);
    double busy = 0;
    for (double b : busyMs) {
        busy += b;
    }
    side.meanMs.push_back(busy / static_cast<double>(requests));
    for (const auto& f : firsts) {
        side.firstBytes.insert(side.firstBytes.end(), f.begin(), f.end());
    }
    if (side.serverPid > 0) {
        side.serverCpuMs.push_back((processCpuMs(side.serverPid) - serverBefore) / static_cast<double>(requests));
    }
    side.postgresCpuMs.push_back((postgresCpuMs(postmaster) - (writerPid > 0 ? processCpuMs(writerPid) : 0) - pgBefore) /
                                 static_cast<double>(requests));
    if (side.writer != nullptr) {
        side.writer->stop();
    }
    side.requests += requests;
    side.failures += failures;
    for (const auto& m : statuses) {
        for (const auto& [status, n] : m) {
            side.failedStatuses[status] += n;
        }
    }
}

/// Each side's table scans so far, once its database's statistics have
/// settled: read every half second until none has moved for `settleMs`
/// (at most a minute); -1 where they never settled.
std::vector<long> settledScans(const std::vector<Side>& sides, int settleMs) {
    std::vector<long> last(sides.size(), -1);
    auto stillSince = Clock::now();
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    for (bool first = true;; first = false) {
        bool moved = first;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const long now = sides[k].stats ? tableScans(sides[k].stats.get()) : -1;
            moved = moved || now != last[k];
            last[k] = now;
        }
        if (moved) {
            stillSince = Clock::now();
        } else if (msBetween(stillSince, Clock::now()) >= settleMs) {
            return last;
        }
        if (Clock::now() > giveUp) {
            return std::vector<long>(sides.size(), -1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

/// The failures by status: "503 x2, cut x1"; "" when none.
std::string failedText(const std::map<long, int>& statuses) {
    std::string text;
    for (const auto& [status, n] : statuses) {
        text += fmt::format("{}{} x{}", text.empty() ? "" : ", ", status == 0 ? std::string("cut") : std::to_string(status),
                            n);
    }
    return text;
}

/// The spread of the values over their median: (max - min) / median.
double spread(const std::vector<double>& values) {
    const double m = median(values);
    if (values.empty() || m <= 0) {
        return 0;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return (*hi - *lo) / m;
}

std::string ratio(double a, double b) {
    return b > 0 ? fmt::format("{:.2f}x", a / b) : "-";
}

/// The lists figure for one shape: the sides in rounds, the order turning
/// each round, after a round of each to warm up.
void listsFigure(const std::string& shape, int clients, int each, int rounds, std::vector<Side>& sides,
                 int postmaster, int settleMs) {
    for (Side& side : sides) {
        Side warm = side;
        round(warm, std::max(1, each / 4), postmaster);
        if (side.writer != nullptr) {
            side.writer->reset();
        }
    }
    const std::vector<long> scansBefore = settledScans(sides, settleMs);
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            round(sides[(k + static_cast<std::size_t>(r)) % sides.size()], each, postmaster);
        }
    }
    const std::vector<long> scansAfter = settledScans(sides, settleMs);
    for (std::size_t k = 0; k < sides.size(); ++k) {
        if (scansBefore[k] >= 0 && scansAfter[k] >= 0 && sides[k].requests > 0) {
            sides[k].scansPerList =
                static_cast<double>(scansAfter[k] - scansBefore[k]) / static_cast<double>(sides[k].requests);
        }
    }
    const bool writes = !sides.empty() && sides.front().writer != nullptr;
    fmt::print("FIGURE lists {}, {} connection(s), {} rounds of {} requests each, {}:\n", shape, clients, rounds,
               each * clients, writes ? "beside a write stream" : "quiet");
    fmt::print("  {:<10} {:>9} {:>9} {:>7} {:>13} {:>13} {:>13} {:>10} {:>9} {:>8}\n", "side", "req/s", "ms/req",
               "spread", "first byte p50", "server CPU/req", "PG CPU/req", "scans/list", "writes/s", "failed");
    for (const Side& s : sides) {
        fmt::print("  {:<10} {:>9.0f} {:>9.3f} {:>6.0f}% {:>11.3f}ms {:>13} {:>11.3f}ms {:>10} {:>9} {:>8}{}\n", s.name,
                   median(s.perSecond), median(s.meanMs), spread(s.meanMs) * 100, percentile(s.firstBytes, 0.5),
                   s.serverPid > 0 ? fmt::format("{:.3f}ms", median(s.serverCpuMs)) : std::string("-"),
                   median(s.postgresCpuMs), s.scansPerList >= 0 ? fmt::format("{:.3f}", s.scansPerList) : "unsettled",
                   s.writer != nullptr && s.writer->ms() > 0
                       ? fmt::format("{:.0f}", static_cast<double>(s.writer->writes()) * 1000.0 / s.writer->ms())
                       : std::string("-"),
                   s.failures, s.failures > 0 ? " (" + failedText(s.failedStatuses) + ")" : "");
        if (s.writer != nullptr && s.writer->failures() > 0) {
            fmt::print("  {}: {} writes of the stream failed\n", s.name, s.writer->failures());
        }
    }
    // The first server over each other side.
    const Side& first = sides.front();
    for (std::size_t k = 1; k < sides.size(); ++k) {
        const Side& other = sides[k];
        fmt::print("  {} over {}: ms/req {}, req/s {}, first byte {}, server CPU/req {}, PG CPU/req {}, scans/list {}\n",
                   first.name, other.name, ratio(median(first.meanMs), median(other.meanMs)),
                   ratio(median(first.perSecond), median(other.perSecond)),
                   ratio(percentile(first.firstBytes, 0.5), percentile(other.firstBytes, 0.5)),
                   other.serverPid > 0 ? ratio(median(first.serverCpuMs), median(other.serverCpuMs)) : "-",
                   ratio(median(first.postgresCpuMs), median(other.postgresCpuMs)),
                   first.scansPerList >= 0 && other.scansPerList >= 0 ? ratio(first.scansPerList, other.scansPerList)
                                                                     : "-");
    }
    std::fflush(stdout);
}

// ---- paced readers ----------------------------------------------------------------------------

/// A reader that reads a list at a fixed rate (its own pacing, so that the
/// server's pieces wait), through a small receive buffer, until the list
/// ends or it is stopped; it may ask again while `again` holds.
class PacedReader {
public:
    PacedReader(std::string url, std::map<std::string, std::string> headers, double bytesPerSecond)
        : m_url(std::move(url)), m_headers(std::move(headers)), m_rate(bytesPerSecond) {}

    /// Reads until stopped; each list whole counts. Gives the last status.
    void run(const std::atomic<bool>& stop, bool again) {
        m_stop = &stop;
        do {
            once();
        } while (again && !stop);
        // A list still open at the stop waited since its last byte.
        if (m_open) {
            m_longestGapMs = std::max(m_longestGapMs, msBetween(m_readyAt, Clock::now()));
        }
    }

    std::size_t bytes() const { return m_total; }
    double longestGapMs() const { return m_longestGapMs; }
    double firstByteMs() const { return m_firstByteMs; }
    int whole() const { return m_whole; }
    long lastStatus() const { return m_status; }
    double lastListMs() const { return m_lastListMs; }

private:
    void once() {
        CURL* curl = curl_easy_init();
        curl_slist* list = curlHeaders(m_headers);
        curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 16384L);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, +[](void*, curl_socket_t fd, curlsocktype) {
            const int size = 65536;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            return static_cast<int>(CURL_SOCKOPT_OK);
        });
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* self) {
            return static_cast<PacedReader*>(self)->take(size * n);
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                         +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                             return static_cast<PacedReader*>(self)->m_stop->load() ? 1 : 0;
                         });
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        m_start = Clock::now();
        m_readyAt = m_start;
        m_listBytes = 0;
        m_open = true;
        const CURLcode code = curl_easy_perform(curl);
        m_open = code == CURLE_ABORTED_BY_CALLBACK;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        m_lastListMs = msBetween(m_start, Clock::now());
        m_whole += code == CURLE_OK && status == 200 ? 1 : 0;
        m_status = status;
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK && !m_open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::size_t take(std::size_t n) {
        const auto now = Clock::now();
        m_longestGapMs = std::max(m_longestGapMs, msBetween(m_readyAt, now));
        if (m_listBytes == 0 && m_firstByteMs < 0) {
            m_firstByteMs = msBetween(m_start, now);
        }
        m_listBytes += n;
        m_total += n;
        // Paced: the bytes so far may not come faster than the rate.
        std::this_thread::sleep_until(
            m_start + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(m_listBytes) / m_rate)));
        m_readyAt = Clock::now();
        return n;
    }

    std::string m_url;
    std::map<std::string, std::string> m_headers;
    double m_rate;
    const std::atomic<bool>* m_stop = nullptr;
    Clock::time_point m_start;
    Clock::time_point m_readyAt;
    std::size_t m_listBytes = 0;
    std::size_t m_total = 0;
    double m_longestGapMs = 0;
    double m_firstByteMs = -1;
    double m_lastListMs = 0;
    std::atomic<int> m_whole{0};
    std::atomic<long> m_status{0};
    bool m_open = false;
};

/// The cluster's log from the offset on.
std::string logFrom(const std::string& path, std::uintmax_t offset) {
    std::ifstream in(path);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// EXPLAIN ANALYZE of the statement with its logged parameters, on its own
/// connection: the plan's lines.
std::vector<std::string> explainAnalyze(const std::string& url, const Logged& s) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(url.c_str()), PQfinish);
    std::vector<const char*> values;
    for (const auto& p : s.params) {
        values.push_back(p ? p->c_str() : nullptr);
    }
    const std::string sql = "EXPLAIN (ANALYZE, BUFFERS) " + s.sql;
    PGresult* res = PQexecParams(conn.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    std::vector<std::string> lines;
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        lines.push_back(std::string("EXPLAIN failed: ") + PQresultErrorMessage(res));
    } else {
        for (int i = 0; i < PQntuples(res); ++i) {
            lines.emplace_back(PQgetvalue(res, i, 0));
        }
    }
    PQclear(res);
    return lines;
}

/// The paced read and, captured meanwhile, the first resume's plan.
void pacedFigure(Binary& b, int rows, int limitSeconds, bool paced, bool resume) {
    const char* pgDir = std::getenv("LIST_FIGURES_PG_DIR");
    const std::string logPath = pgDir != nullptr ? std::string(pgDir) + "/server.log" : "";
    const bool capture = resume && !logPath.empty() && std::filesystem::exists(logPath);
    if (capture) {
        b.pool->exec(fmt::format("ALTER DATABASE \"{}\" SET log_statement = 'all'", b.database->name()));
    }
    auto server = startBinary(b, "server:\n  spool_megabytes: 2\n");
    const std::string url = server->baseUrl() + "/api/finance/transactions";
    const auto headers = b.big->headers();
    const auto [status, size] = curlGet(url, headers);
    const std::uintmax_t offset = capture ? std::filesystem::file_size(logPath) : 0;
    constexpr double kRate = 4 * kMiB;
    PacedReader reader(url, headers, kRate);
    std::atomic<bool> stop{false};
    std::thread t([&] { reader.run(stop, false); });
    // A resume needs only the list's first pauses; the figure needs it whole.
    const auto deadline = Clock::now() + std::chrono::seconds(paced ? limitSeconds : 5);
    while (Clock::now() < deadline && reader.whole() == 0 && reader.lastStatus() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    t.join();
    if (paced) {
        const double expected = static_cast<double>(size) / kRate;
        fmt::print("FIGURE paced {}: a ledger of {} rows, {:.1f} MB (status {} read at full speed), read at 4 MB/s "
                   "through a 2 MB spool: {} in {:.1f} s against {:.1f} s of size over rate ({:.2f}x); first byte "
                   "{:.0f} ms, longest time without a byte {:.0f} ms\n",
                   b.name, rows, static_cast<double>(size) / 1e6, status,
                   reader.whole() > 0 ? "whole" : fmt::format("NOT WHOLE ({} MB, status {})",
                                                              static_cast<double>(reader.bytes()) / 1e6,
                                                              reader.lastStatus()),
                   reader.lastListMs() / 1000, expected, reader.lastListMs() / 1000 / expected, reader.firstByteMs(),
                   reader.longestGapMs());
    }
    server.reset();
    if (!capture) {
        if (resume) {
            fmt::print("FIGURE resume {}: not measured (LIST_FIGURES_PG_DIR names no cluster log)\n", b.name);
        }
        std::fflush(stdout);
        return;
    }
    b.pool->exec(fmt::format("ALTER DATABASE \"{}\" RESET log_statement", b.database->name()));
    // The ledger's statements: the opening, then its resumes with more
    // parameters (the last row's key).
    std::vector<Logged> ledger;
    for (Logged& s : loggedStatements(logFrom(logPath, offset))) {
        if (s.sql.find("finance_transactions") != std::string::npos && s.sql.find("SELECT") != std::string::npos &&
            s.sql.find("EXPLAIN") == std::string::npos) {
            ledger.push_back(std::move(s));
        }
    }
    const Logged* resumed = nullptr;
    for (const Logged& s : ledger) {
        if (!ledger.empty() && s.params.size() > ledger.front().params.size()) {
            resumed = &s;
            break;
        }
    }
    if (resumed == nullptr) {
        fmt::print("FIGURE resume {}: no resume among the {} ledger statements logged{}\n", b.name, ledger.size(),
                   ledger.empty() ? "" : "; the first: " + ledger.front().sql);
        std::fflush(stdout);
        return;
    }
    const auto plan = explainAnalyze(b.database->url(), *resumed);
    // The top node: "(actual time=FIRST..LAST rows=N loops=1)".
    static const std::regex actual(R"(actual time=([0-9.]+)\.\.([0-9.]+) rows=([0-9]+))");
    std::smatch m;
    std::string execution;
    for (const std::string& line : plan) {
        if (line.find("Execution Time") != std::string::npos) {
            execution = line;
        }
    }
    if (!plan.empty() && std::regex_search(plan.front(), m, actual)) {
        const long returned = std::stol(m[3].str());
        fmt::print("FIGURE resume {}: the first resume of the {}-row ledger (statement {} of {} logged), EXPLAIN "
                   "ANALYZE: first row {} ms, last row {} ms, {} rows returned ({} before its key when it has no "
                   "limit); {}\n",
                   b.name, rows, (resumed - ledger.data()) + 1, ledger.size(), m[1].str(), m[2].str(), returned,
                   rows - returned, execution);
    } else {
        fmt::print("FIGURE resume {}: EXPLAIN ANALYZE of the first resume:\n", b.name);
    }
    fmt::print("  statement: {}\n  parameters:", resumed->sql);
    for (const auto& p : resumed->params) {
        fmt::print(" {}", p ? "'" + *p + "'" : "NULL");
    }
    fmt::print("\n");
    for (const std::string& line : plan) {
        fmt::print("  | {}\n", line);
    }
    std::fflush(stdout);
}

/// Twelve readers of one ledger at 1 MB/s each through a 2 MB spool.
void twelveFigure(Binary& b, int seconds) {
    constexpr int kReaders = 12;
    auto server = startBinary(b, "server:\n  spool_megabytes: 2\n");
    const std::string url = server->baseUrl() + "/api/finance/transactions";
    std::vector<std::unique_ptr<PacedReader>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<PacedReader>(url, b.big->headers(), kMiB));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& r : readers) {
        threads.emplace_back([&stop, r = r.get()] { r->run(stop, true); });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    double total = 0;
    double longest = 0;
    int none = 0;
    int waitedLong = 0;
    std::string each;
    std::string gaps;
    for (const auto& r : readers) {
        total += static_cast<double>(r->bytes());
        longest = std::max(longest, r->longestGapMs());
        none += r->bytes() == 0 ? 1 : 0;
        waitedLong += r->longestGapMs() > 20000 ? 1 : 0;
        each += fmt::format("{}{:.1f}", each.empty() ? "" : " ", static_cast<double>(r->bytes()) / 1e6);
        gaps += fmt::format("{}{:.1f}", gaps.empty() ? "" : " ", r->longestGapMs() / 1000);
    }
    fmt::print("FIGURE twelve {}: {} readers of one {}-row ledger at 1 MB/s each through a 2 MB spool for {} s: "
               "{:.0f} of {:.0f} MB received; readers with no byte at all {}, with more than 20 s without a byte {}, "
               "the longest {:.1f} s\n  MB by reader: {}\n  longest s without a byte by reader: {}\n",
               b.name, kReaders, envInt("LIST_FIGURES_LEDGER_ROWS", 200000), seconds, total / 1e6,
               kReaders * seconds * kMiB / 1e6, none, waitedLong, longest / 1000, each, gaps);
    std::fflush(stdout);
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/list_figures.sh\n");
        return 2;
    }
    const char* serversText = std::getenv("LIST_FIGURES_SERVERS");
    if (serversText == nullptr || *serversText == '\0') {
        fmt::print(stderr, "LIST_FIGURES_SERVERS is not set (name=binary,name=binary,...)\n");
        return 2;
    }
    const char* onlyText = std::getenv("LIST_FIGURES_ONLY");
    const std::string only = onlyText != nullptr ? "," + std::string(onlyText) + "," : "";
    auto wanted = [&](const char* figure) {
        return only.empty() || only.find("," + std::string(figure) + ",") != std::string::npos;
    };
    const int rounds = envInt("LIST_FIGURES_ROUNDS", 7);
    const int shortEach = envInt("LIST_FIGURES_SHORT_REQUESTS", 200);
    const int longEach = envInt("LIST_FIGURES_LONG_REQUESTS", 40);
    const int longRows = envInt("LIST_FIGURES_LONG_ROWS", kLongRows);
    const int ledgerRows = envInt("LIST_FIGURES_LEDGER_ROWS", 200000);
    const int pacedSeconds = envInt("LIST_FIGURES_PACED_SECONDS", 75);
    const int twelveSeconds = envInt("LIST_FIGURES_TWELVE_SECONDS", 60);
    const bool writes = envInt("LIST_FIGURES_WRITES", 0) != 0;
    const int settleMs = envInt("LIST_FIGURES_SETTLE_SECONDS", 11) * 1000;
    const int postmaster = postmasterPid();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const auto named = namedServers("LIST_FIGURES_SERVERS", serversText, ',');
    if (!named) {
        return 2;
    }
    std::vector<Binary> binaries;
    for (const NamedServer& server : *named) {
        binaries.push_back({server.name, server.path});
    }
    // Each binary migrates its own database, then the rows go in; COPY reads
    // a database of its own, migrated by the first binary and seeded alike.
    std::optional<Binary> copyBinary;
    if (wanted("lists")) {
        copyBinary = Binary{"COPY", binaries.front().path};
    }
    std::vector<Binary*> seeded;
    for (Binary& b : binaries) {
        seeded.push_back(&b);
    }
    if (copyBinary) {
        seeded.push_back(&*copyBinary);
    }
    for (Binary* bp : seeded) {
        Binary& b = *bp;
        const bool isCopy = copyBinary && bp == &*copyBinary;
        b.database = std::make_unique<testing::TestDatabase>(false);
        b.pool = b.database->pool();
        startBinary(b).reset();
        fmt::print("seeding {} ({})...\n", b.name, b.path);
        std::fflush(stdout);
        for (int i = 0; i < kBusinesses; ++i) {
            b.shortOwners.push_back(authtest::createOwner(*b.pool, fmt::format("short{}@example.com", i),
                                                          fmt::format("Short {}", i)));
            seedLedger(*b.pool, b.shortOwners.back().businessId, kShortRows);
            b.longOwners.push_back(authtest::createOwner(*b.pool, fmt::format("long{}@example.com", i),
                                                         fmt::format("Long {}", i)));
            seedLedger(*b.pool, b.longOwners.back().businessId, longRows);
        }
        if (!isCopy && (wanted("paced") || wanted("resume") || wanted("twelve"))) {
            b.big = authtest::createOwner(*b.pool, "big@example.com", "Big Ledger");
            seedLedger(*b.pool, b.big->businessId, ledgerRows);
        }
        b.pool->exec("VACUUM ANALYZE finance_transactions");
    }
    fmt::print("PostgreSQL's CPU {}\n", postmaster > 0 ? fmt::format("from postmaster {} and its children", postmaster)
                                                       : std::string("not measured (no LIST_FIGURES_PG_DIR)"));

    if (wanted("lists")) {
        std::vector<std::unique_ptr<testing::ServerProcess>> servers;
        for (const Binary& b : binaries) {
            servers.push_back(startBinary(b));
        }
        // Each side's database: its statistics, and its write stream.
        std::vector<std::shared_ptr<PGconn>> stats;
        std::vector<std::unique_ptr<WriteStream>> writers;
        for (const Binary* b : seeded) {
            stats.push_back(connect(b->database->url()));
            writers.push_back(writes ? std::make_unique<WriteStream>(b->database->url()) : nullptr);
        }
        fmt::print("lists {}\n", writes ? "beside a write stream (one-row inserts into list_figures_till, one "
                                          "connection of the side's database, during each round)"
                                        : "quiet");
        struct Shape {
            std::string name;
            int rows;
            int each;
        };
        for (const Shape& shape : {Shape{"short (10 rows)", kShortRows, shortEach},
                                   Shape{longRows == kLongRows ? std::string("long (1,000 rows)")
                                                               : fmt::format("long ({} rows)", longRows),
                                         longRows, longEach}}) {
            for (int clients : {1, kBusinesses}) {
                std::vector<Side> sides;
                for (std::size_t k = 0; k < binaries.size(); ++k) {
                    Side side{binaries[k].name, servers[k]->pid()};
                    side.stats = stats[k];
                    side.writer = writers[k].get();
                    const auto& owners = shape.rows == kShortRows ? binaries[k].shortOwners : binaries[k].longOwners;
                    for (int c = 0; c < clients; ++c) {
                        side.connections.push_back(getter(servers[k]->baseUrl() + "/api/finance/transactions",
                                                          owners[static_cast<std::size_t>(c)].headers()));
                    }
                    sides.push_back(std::move(side));
                }
                // COPY of the list's statement, on its own database of the
                // first binary's schema.
                Side copy{"COPY", 0};
                copy.stats = stats.back();
                copy.writer = writers.back().get();
                const auto& owners = shape.rows == kShortRows ? copyBinary->shortOwners : copyBinary->longOwners;
                for (int c = 0; c < clients; ++c) {
                    copy.connections.push_back(copier(copyBinary->database->url(),
                                                      ledgerStatement(owners[static_cast<std::size_t>(c)].businessId)));
                }
                sides.push_back(std::move(copy));
                listsFigure(shape.name, clients, shape.each, rounds, sides, postmaster, settleMs);
            }
        }
    }
    for (Binary& b : binaries) {
        if (wanted("paced") || wanted("resume")) {
            pacedFigure(b, ledgerRows, pacedSeconds, wanted("paced"), wanted("resume"));
        }
        if (wanted("twelve")) {
            twelveFigure(b, twelveSeconds);
        }
    }
    return 0;
}
