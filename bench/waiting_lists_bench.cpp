// Lists that wait for their readers, beside a till: many readers with small
// receive windows ask ledger lists again and again and read them slowly, with
// stalls, so that a small answer spool fills and their lists pause and
// resume; meanwhile `GET /health` is asked every 100 ms and another business
// sells at its till every 100 ms, each request on a thread of its own, so that
// a stalled server counts for the whole time it stalls.
//
// The shape (each from the environment):
// - WAITING_BENCH_READERS (48) readers over WAITING_BENCH_BUSINESSES (6)
//   businesses' ledgers of WAITING_BENCH_ROWS (60,000) rows each, reader i
//   asking business i mod the count;
// - each reader's socket receive buffer WAITING_BENCH_RCVBUF bytes (16384),
//   its rate drawn once between 256 KB/s and 1 MB/s, and a stall of 1 to 3 s
//   (reading nothing) every 3 to 8 s;
// - the server's answer spool `server.spool_megabytes`
//   WAITING_BENCH_SPOOL_MB (32); WAITING_BENCH_WAIT_SECONDS, when set, as
//   `database.connection_wait_seconds`;
// - WAITING_BENCH_SHARE_MB, when set, as `server.spool_share_megabytes`, and
//   WAITING_BENCH_POOL as `database.max_open_connections`;
// - WAITING_BENCH_RATE_KB, when set, every reader's rate in KB/s instead (0:
//   full speed), and WAITING_BENCH_STALLING, when set, how many of the
//   readers stall (the first ones; the others never do);
// - WAITING_BENCH_SECONDS (90) of it; then no reader asks again, and each
//   reads the list it is in at full speed, without stalls, for up to
//   WAITING_BENCH_DRAIN_SECONDS (30); the lists still unfinished then are
//   stopped by the benchmark (not counted as cut).
//
// The server migrates its database itself (VELTMARK_SERVER_BIN may be an
// older build, measured on its own schema).
//
// Printed: `/health` and the till's p50, p99, max and failures; the lists
// read whole and the lists cut (a 200 that ended without its closing chunk,
// or whose body is not the whole ledger, every row once and the closing
// brace: target 0); the lists answered otherwise (503s, counted apart); the
// readers that saw no byte for the last 20 s of the run (a stalled server);
// the most the server's spool files held on disk at once (their allocated
// blocks, sampled every 50 ms) beside the bytes the readers took; the
// longest wait for a byte (from a request, or from the reader's taking its
// last bytes, to its next bytes: the reader's own pacing and stalls are not
// counted) and how many readers waited more than 20 s; the lists unfinished
// after the drain;
// the server's connections to the database after the run, by state and
// wait event, and whether `/health` still answers; the server's log lines,
// up to the run's end, of lists failed after their answer began and of
// turns that did not come back within the wait, and its last line then
// (WAITING_BENCH_LOG, when set, names a file for the whole log up to then). Run it with
// bench/waiting_lists_bench.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/fairness_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Requests each on a thread of its own, one started every `period`: their
/// times and statuses (a libcurl failure as its error code, negated).
class Prober {
public:
    Prober(std::string url, std::map<std::string, std::string> headers, std::function<std::string(long)> body)
        : m_url(std::move(url)), m_headers(std::move(headers)), m_body(std::move(body)) {}

    void run(const std::atomic<bool>& stop, std::chrono::milliseconds period) {
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (long i = 0; !stop; ++i) {
            std::this_thread::sleep_until(start + period * i);
            threads.emplace_back([this, i] { once(i); });
        }
        for (auto& t : threads) {
            t.join();
        }
    }

    struct Figures {
        std::size_t count = 0;
        double p50 = 0;
        double p99 = 0;
        double max = 0;
        std::string statuses;
    };
    Figures figures() {
        std::lock_guard lock(m_mutex);
        return {m_ms.size(), percentile(m_ms, 0.5), percentile(m_ms, 0.99), percentile(m_ms, 1.0),
                statusText(m_statuses)};
    }

private:
    void once(long n) {
        const auto start = Clock::now();
        CURL* curl = curl_easy_init();
        curl_slist* list = curlHeaders(m_headers);
        const std::string body = m_body ? m_body(n) : std::string();
        curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        if (!body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
        long status = 0;
        if (const CURLcode code = curl_easy_perform(curl); code == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        } else {
            status = -static_cast<long>(code);
        }
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        const double ms = msSince(start);
        std::lock_guard lock(m_mutex);
        m_ms.push_back(ms);
        ++m_statuses[status];
    }

    std::string m_url;
    std::map<std::string, std::string> m_headers;
    std::function<std::string(long)> m_body;
    std::mutex m_mutex;
    std::vector<double> m_ms;
    std::map<long, int> m_statuses;
};

/// What the readers saw, all together.
struct Tally {
    std::atomic<int> whole{0};
    std::atomic<int> cut{0};
    std::atomic<int> otherStatus{0};
    std::atomic<int> stopped{0};
    std::atomic<std::uint64_t> bytes{0};
    std::mutex mutex;
    std::map<long, int> statuses;
    std::vector<std::string> cuts; // the first few, described
};

/// One reader: asks its ledger again and again until the run ends, reading
/// each answer at its rate with stalls (its own pacing, so that the socket
/// fills), and checks each 200 is the whole ledger; once the run ends it
/// reads the list it is in at full speed until it ends or it is stopped.
class Reader {
public:
    Reader(std::string url, std::map<std::string, std::string> headers, int rows, int receiveBuffer, unsigned seed,
           long rate, bool stalls)
        : m_url(std::move(url)), m_headers(std::move(headers)), m_rows(rows), m_receiveBuffer(receiveBuffer),
          m_random(seed), m_stalls(stalls) {
        m_rate = rate >= 0 ? rate : std::uniform_int_distribution<long>(256 * 1024, 1024 * 1024)(m_random);
    }

    void run(const std::atomic<bool>& ended, const std::atomic<bool>& stop, Tally& tally) {
        m_ended = &ended;
        m_stop = &stop;
        while (!ended && !stop) {
            once(tally);
        }
    }

    /// The longest it waited for a byte, in ms (a list still open counts
    /// to now).
    double longestWaitMs() const {
        double ms = m_longestWaitMs;
        if (m_open) {
            ms = std::max(ms, std::chrono::duration<double, std::milli>(Clock::now() - readyAt()).count());
        }
        return ms;
    }

    /// Whether it is in a list.
    bool open() const { return m_open; }

    /// When it last took a byte.
    Clock::time_point lastByte() const { return Clock::time_point(Clock::duration(m_lastByte.load())); }

private:
    static constexpr std::string_view kRowMark = "\"transaction_no\":\"FIN-";

    void once(Tally& tally) {
        m_rowsSeen = 0;
        m_bytes = 0;
        m_carry.clear();
        m_tail.clear();
        m_nextStall = Clock::now() + stallGap();
        m_start = Clock::now();
        m_paced = 0;
        m_readyAt = m_start.time_since_epoch().count();
        m_open = true;
        CURL* curl = curl_easy_init();
        curl_slist* list = curlHeaders(m_headers);
        curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 16384L);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, +[](void* self, curl_socket_t fd, curlsocktype) {
            const int size = static_cast<Reader*>(self)->m_receiveBuffer;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            return static_cast<int>(CURL_SOCKOPT_OK);
        });
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* self) {
            return static_cast<Reader*>(self)->take(std::string_view(data, size * n));
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                         +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                             return static_cast<Reader*>(self)->m_stop->load() ? 1 : 0;
                         });
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        const std::size_t bytesBefore = m_bytes;
        const CURLcode code = curl_easy_perform(curl);
        tally.bytes += m_bytes - bytesBefore;
        if (code != CURLE_ABORTED_BY_CALLBACK) {
            m_open = false;
        }
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);

        if (code == CURLE_ABORTED_BY_CALLBACK) {
            ++tally.stopped;
            return;
        }
        std::lock_guard lock(tally.mutex);
        ++tally.statuses[code == CURLE_OK ? status : -static_cast<long>(code)];
        if (status != 200) {
            ++tally.otherStatus;
            if (status == 0) {
                // No answer at all: wait a little rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return;
        }
        const bool closed = m_tail.size() >= 1 && m_tail.back() == '}';
        if (code == CURLE_OK && m_rowsSeen == static_cast<std::size_t>(m_rows) && closed) {
            ++tally.whole;
            return;
        }
        ++tally.cut;
        if (tally.cuts.size() < 5) {
            tally.cuts.push_back(fmt::format("{} after {:.1f} MB, {} rows", curl_easy_strerror(code),
                                             static_cast<double>(m_bytes) / 1e6, m_rowsSeen));
        }
    }

    std::size_t take(std::string_view data) {
        const auto now = Clock::now();
        m_longestWaitMs = std::max(m_longestWaitMs.load(),
                                   std::chrono::duration<double, std::milli>(now - readyAt()).count());
        m_lastByte = now.time_since_epoch().count();
        m_bytes += data.size();
        // Rows counted by their mark, across the pieces' edges.
        m_carry.append(data);
        for (std::size_t at = m_carry.find(kRowMark); at != std::string::npos; at = m_carry.find(kRowMark, at + 1)) {
            ++m_rowsSeen;
        }
        const std::size_t keep = std::min(m_carry.size(), kRowMark.size() - 1);
        m_tail = m_carry.substr(m_carry.size() - std::min<std::size_t>(m_carry.size(), 16));
        m_carry.erase(0, m_carry.size() - keep);
        if (*m_ended) {
            m_readyAt = Clock::now().time_since_epoch().count();
            return data.size();
        }
        // Paced: the list's bytes so far, less its stalls, come no faster
        // than the rate.
        m_paced += data.size();
        if (m_rate == 0) {
            m_readyAt = Clock::now().time_since_epoch().count();
            return data.size(); // full speed
        }
        std::this_thread::sleep_until(m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                    static_cast<double>(m_paced) / static_cast<double>(m_rate))));
        if (m_stalls && Clock::now() >= m_nextStall && !*m_stop) {
            // Reads nothing for 1 to 3 s: the socket fills and the server's
            // pieces wait.
            const auto stall = std::chrono::milliseconds(std::uniform_int_distribution<int>(1000, 3000)(m_random));
            std::this_thread::sleep_for(stall);
            m_start += stall;
            m_nextStall = Clock::now() + stallGap();
        }
        m_readyAt = Clock::now().time_since_epoch().count();
        return data.size();
    }

    Clock::time_point readyAt() const { return Clock::time_point(Clock::duration(m_readyAt.load())); }

    std::chrono::milliseconds stallGap() {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(3000, 8000)(m_random));
    }

    std::string m_url;
    std::map<std::string, std::string> m_headers;
    int m_rows;
    int m_receiveBuffer;
    std::mt19937 m_random;
    long m_rate = 0;
    bool m_stalls = true;
    const std::atomic<bool>* m_ended = nullptr;
    const std::atomic<bool>* m_stop = nullptr;
    std::atomic<Clock::rep> m_lastByte{Clock::now().time_since_epoch().count()};
    std::atomic<Clock::rep> m_readyAt{Clock::now().time_since_epoch().count()};
    std::atomic<double> m_longestWaitMs{0};
    std::atomic<bool> m_open{false};
    Clock::time_point m_start;
    std::size_t m_paced = 0;
    Clock::time_point m_nextStall;
    std::size_t m_rowsSeen = 0;
    std::size_t m_bytes = 0;
    std::string m_carry;
    std::string m_tail;
};

/// The name the server's connections give the database (libpq takes it from
/// PGAPPNAME), to tell them from the benchmark's own.
constexpr std::string_view kServerName = "waiting-lists-server";

/// A server of its own on the database, with the settings (YAML) given.
std::unique_ptr<testing::ServerProcess> startNamedServer(const std::string& databaseUrl, const std::string& settings) {
    const std::string path = fmt::format("/tmp/waiting-lists-bench-{}.yaml", ::getpid());
    std::ofstream(path) << settings;
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", databaseUrl},
                   {"APP_ENV", "production"},
                   {"VELTMARK_CONFIG", path},
                   {"PGAPPNAME", std::string(kServerName)}};
    auto server = std::make_unique<testing::ServerProcess>(options);
    std::filesystem::remove(path);
    return server;
}

/// The server's connections to the database, by state and wait event:
/// "3 (idle 3)", "5 (active ClientWrite 2, idle ClientRead 3)".
std::string databaseConnections(db::Pool& pool) {
    db::Result rows = pool.exec(
        "SELECT coalesce(state, '') || CASE WHEN wait_event IS NULL THEN '' ELSE ' ' || wait_event END, "
        "count(*)::int FROM pg_stat_activity WHERE application_name = $1 GROUP BY 1 ORDER BY 1",
        {std::string(kServerName)});
    int all = 0;
    std::string each;
    for (const db::Row row : rows) {
        const int count = row.get<int>(1);
        all += count;
        each += fmt::format("{}{} {}", each.empty() ? "" : ", ", row.get<std::string>(0), count);
    }
    return fmt::format("{} ({})", all, each);
}

/// The lines of the log that hold the text, counted.
int countLines(const std::string& log, std::string_view text) {
    int count = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

std::string lastLine(const std::string& log) {
    std::string last;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/waiting_lists_bench.sh\n");
        return 2;
    }
    const int readers = envInt("WAITING_BENCH_READERS", 48);
    const int businesses = std::max(1, envInt("WAITING_BENCH_BUSINESSES", 6));
    const int rows = envInt("WAITING_BENCH_ROWS", 60000);
    const int receiveBuffer = envInt("WAITING_BENCH_RCVBUF", 16384);
    const int spoolMb = envInt("WAITING_BENCH_SPOOL_MB", 32);
    const int waitSeconds = envInt("WAITING_BENCH_WAIT_SECONDS", 0);
    const int seconds = envInt("WAITING_BENCH_SECONDS", 90);
    const int drainSeconds = envInt("WAITING_BENCH_DRAIN_SECONDS", 30);
    const int shareMb = envInt("WAITING_BENCH_SHARE_MB", 0);
    const int poolSize = envInt("WAITING_BENCH_POOL", 0);
    const long rate = std::getenv("WAITING_BENCH_RATE_KB") != nullptr ? envInt("WAITING_BENCH_RATE_KB", 0) * 1024L : -1;
    const int stalling = envInt("WAITING_BENCH_STALLING", readers);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The server migrates its database itself, before the rows go in.
    testing::TestDatabase database(false);
    std::shared_ptr<db::Pool> pool = database.pool();
    std::string settings = fmt::format("server:\n  spool_megabytes: {}\n", spoolMb);
    if (shareMb > 0) {
        settings += fmt::format("  spool_share_megabytes: {}\n", shareMb);
    }
    if (waitSeconds > 0 || poolSize > 0) {
        settings += "database:\n";
    }
    if (waitSeconds > 0) {
        settings += fmt::format("  connection_wait_seconds: {}\n", waitSeconds);
    }
    if (poolSize > 0) {
        settings += fmt::format("  max_open_connections: {}\n", poolSize);
    }
    auto server = startNamedServer(database.url(), settings);
    std::vector<authtest::SignedInOwner> owners;
    for (int i = 0; i < businesses; ++i) {
        owners.push_back(
            authtest::createOwner(*pool, fmt::format("waiting{}@example.com", i), fmt::format("Waiting {}", i)));
    }
    seedLedgers(*pool, owners, rows);
    auto shop = authtest::createOwner(*pool, "waiting-till@example.com", "Till Shop");
    const std::string base = server->baseUrl();
    fmt::print("server {}\n", std::getenv("VELTMARK_SERVER_BIN") ? std::getenv("VELTMARK_SERVER_BIN") : "");

    auto tillHeaders = shop.headers();
    tillHeaders["Content-Type"] = "application/json";
    auto item = testing::request("POST", base + "/api/stock/items",
                                 R"({"name":"Till item","tracking_type":"bulk","quantity":100000000,"cost_price":4})",
                                 tillHeaders);
    if (item.status != 201) {
        fmt::print(stderr, "cannot create the till's item: {} {}\n", item.status, item.body);
        return 1;
    }
    const std::string itemId(item.json().at("id").as_string());
    const auto [aloneStatus, aloneBytes] = curlGet(base + "/api/finance/transactions", owners.front().headers());
    fmt::print("{} readers over {} ledgers of {} rows ({:.1f} MB each, status {}), receive buffer {} B, "
               "spool_megabytes {}{}, {} s\n",
               readers, businesses, rows, static_cast<double>(aloneBytes) / 1e6, aloneStatus, receiveBuffer, spoolMb,
               waitSeconds > 0 ? fmt::format(", connection_wait_seconds {}", waitSeconds) : std::string(), seconds);
    std::fflush(stdout);

    std::atomic<bool> ended{false};
    std::atomic<bool> stop{false};
    Tally tally;
    Prober health(base + "/health", {}, nullptr);
    Prober till(base + "/api/pos/sales", tillHeaders, [&itemId](long n) {
        return fmt::format(R"({{"request_id":"waiting-{}","device_id":"waiting-till","amount_paid":1500,)"
                           R"("items":[{{"stock_item_id":"{}","quantity":1,"unit_price":1500}}],)"
                           R"("payments":[{{"method":"Cash","amount":1500,"reference":""}}]}})",
                           n, itemId);
    });
    std::vector<std::unique_ptr<Reader>> readerList;
    for (int i = 0; i < readers; ++i) {
        const auto& owner = owners[static_cast<std::size_t>(i % businesses)];
        readerList.push_back(std::make_unique<Reader>(base + "/api/finance/transactions", owner.headers(), rows,
                                                      receiveBuffer, static_cast<unsigned>(7919 * i + 1), rate,
                                                      i < stalling));
    }
    std::vector<std::thread> threads;
    // What the server's spool files hold on disk, every 50 ms.
    std::atomic<double> spoolPeakMb{0};
    threads.emplace_back([&] {
        while (!stop) {
            const double now = openFiles(server->pid()).spoolAllocatedMb;
            spoolPeakMb = std::max(spoolPeakMb.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    threads.emplace_back([&] { health.run(stop, std::chrono::milliseconds(100)); });
    threads.emplace_back([&] { till.run(stop, std::chrono::milliseconds(100)); });
    for (auto& reader : readerList) {
        threads.emplace_back([&, r = reader.get()] { r->run(ended, stop, tally); });
    }
    const auto start = Clock::now();
    for (int s = 10; s <= seconds; s += 10) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        const auto h = health.figures();
        fmt::print("  at {} s: lists whole {}, cut {}, other {}; /health x{} max {:.0f} ms\n", s, tally.whole.load(),
                   tally.cut.load(), tally.otherStatus.load(), h.count, h.max);
        std::fflush(stdout);
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    int silent = 0;
    for (const auto& reader : readerList) {
        silent += Clock::now() - reader->lastByte() > std::chrono::seconds(20) ? 1 : 0;
    }
    // The server's log as the run ends: the lists the benchmark stops after
    // it are cut by their clients, not by the server.
    const std::string log = server->log();
    if (const char* keep = std::getenv("WAITING_BENCH_LOG"); keep != nullptr && *keep != '\0') {
        std::ofstream(keep) << log;
    }
    double longestWaitMs = 0;
    int waitedLong = 0;
    for (const auto& reader : readerList) {
        longestWaitMs = std::max(longestWaitMs, reader->longestWaitMs());
        waitedLong += reader->longestWaitMs() > 20000 ? 1 : 0;
    }
    // No new lists; those open are read at full speed until they end.
    ended = true;
    const auto drainStart = Clock::now();
    auto openLists = [&] {
        int open = 0;
        for (const auto& reader : readerList) {
            open += reader->open() ? 1 : 0;
        }
        return open;
    };
    const int openAtEnd = openLists();
    while (openLists() > 0 && Clock::now() < drainStart + std::chrono::seconds(drainSeconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int unfinished = openLists();
    const double drainedS = std::chrono::duration<double>(Clock::now() - drainStart).count();
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    // The connections the lists held come back once their answers end.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string connections = databaseConnections(*pool);
    const auto after = testing::request("GET", base + "/health", {}, {}, std::chrono::seconds(10));

    const auto h = health.figures();
    const auto t = till.figures();
    fmt::print("FIGURE waiting-lists: {} readers of {} ledgers of {} rows at 256 KB-1 MB/s with 1-3 s stalls, "
               "spool_megabytes {}, {} s: /health x{} p50 {:.1f} ms p99 {:.1f} ms max {:.1f} ms ({}); till's sales "
               "x{} p50 {:.1f} ms p99 {:.1f} ms max {:.1f} ms ({}); lists whole {}, CUT {} (target 0), answered "
               "other than 200 {} ({}), stopped by the end {}; readers without a byte for the last 20 s: {}; the "
               "server's database connections after: {}; /health after: {}\n",
               readers, businesses, rows, spoolMb, seconds, h.count, h.p50, h.p99, h.max, h.statuses, t.count, t.p50,
               t.p99, t.max, t.statuses, tally.whole.load(), tally.cut.load(), tally.otherStatus.load(),
               statusText(tally.statuses), tally.stopped.load(), silent, connections, after.status);
    fmt::print("  longest wait for a byte {:.1f} s, readers that waited more than 20 s: {} of {}; lists open at the "
               "run's end {}, UNFINISHED after {:.1f} s more at full speed: {}\n",
               longestWaitMs / 1000, waitedLong, readers, openAtEnd, drainedS, unfinished);
    fmt::print("  the spool files held on disk at most {:.2f} MiB (spool_megabytes {}, in MiB) while {:.0f} MiB went "
               "to the readers\n",
               spoolPeakMb.load() * 1e6 / (1 << 20), spoolMb, static_cast<double>(tally.bytes.load()) / (1 << 20));
    for (const std::string& cut : tally.cuts) {
        fmt::print("  cut: {}\n", cut);
    }
    fmt::print("  in the run the server logged {} lists failed after their answer began and {} turns not back within "
               "the wait; its last line then: {}\n",
               countLines(log, "a list failed after its answer began"),
               countLines(log, "did not come back within the wait limit"), lastLine(log));
    std::fflush(stdout);
    return 0;
}
