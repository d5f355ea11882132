// The server against clients on bad networks and hostile ones, with the real
// server program on a ledger of 200,000 rows:
// - 10 and 50 clients that ask for the ledger and read nothing, while another
//   business lists its customers, one request started every 50 ms: that
//   business's request times (p50, p99, max) and the server's peak resident
//   size;
// - 4 HTTP/1.0 ledger lists at once, read whole: their sizes against the
//   chunked answer's, and the peak resident size;
// - a slow reader taking 64 KB every 2 s (for HOSTILE_BENCH_SLOW_SECONDS, 90
//   by default, then the rest at once; 0 reads the whole ledger at that pace)
//   and, beside it, a silent one: whether each got its whole list, and what
//   the server's log says of the silent one;
// - 50 clients that send all but the last byte of a 15 MB import and stop,
//   beside 20 that ask for one sale of 18 MB and read nothing: the server's
//   resident size before, at its peak, while they are held, and once the
//   server has cut them after its idle limits (30 s for a body, 180 s for an
//   answer);
// - 20,000 connections that send nothing, from 40 loopback addresses and
//   from one, to a server whose limit of open files is the machine's (raise
//   it for a run beside the holder processes of 9,000 connections each):
//   when the server closed them (at its header limit, 30 s, or when newer
//   ones took their place), its resident size and open files, and another
//   business's list meanwhile (p50, p99, max);
// - one business keeping ledgers unread, a new request every 0.5 s for 52 s,
//   then another business reading its 18 MB sale at 4 MB/s: the spool's peak
//   (files and bytes), the statuses of the unread ledgers, and whether the
//   sale came whole;
// - hostile bodies, first, on a freshly started server: 8 sign-in code
//   requests of 14 MB of nested empty lists at once, without a session; 4
//   sales of 5,000,000 empty lines at once; 4 sales of empty lines up to the
//   route's length and 4 imports of empty rows up to theirs: the answers and
//   the server's peak resident size (VmHWM) above its start.
// HOSTILE_BENCH_ONLY picks scenarios by name ("bodies", "stalled", "unread",
// "http10", "slow", "connections", "spool", comma-separated); all when unset.
// Run it with bench/hostile_bench.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/memory.hpp"
#include "lib/core/testing/testing.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <dirent.h>
#include <sched.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLedgerRows = 200000;

/// This program's path, for its holder processes.
std::string g_self;

/// The cores the program was started on (the cluster's and the server's),
/// and those its clients move to once a server runs (HOSTILE_BENCH_CLIENT_CPUS).
cpu_set_t g_serverCpus;
std::optional<cpu_set_t> g_clientCpus;

/// A server process started on the server's cores; the program then goes on
/// on the clients' cores.
std::unique_ptr<testing::ServerProcess> startServer(const std::string& databaseUrl) {
    ::sched_setaffinity(0, sizeof g_serverCpus, &g_serverCpus);
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", databaseUrl}, {"APP_ENV", "production"}};
    auto server = std::make_unique<testing::ServerProcess>(options);
    if (g_clientCpus) {
        ::sched_setaffinity(0, sizeof *g_clientCpus, &*g_clientCpus);
    }
    return server;
}

/// A plain loopback connection for clients that read slowly or not at all.
class RawSocket {
public:
    explicit RawSocket(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot connect to the server");
        }
    }
    RawSocket(const RawSocket&) = delete;
    ~RawSocket() { ::close(m_fd); }

    void send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                throw std::runtime_error("send failed");
            }
            done += static_cast<std::size_t>(n);
        }
    }

    /// Appends up to `bytes` to `out` within the time; false once the
    /// connection has ended.
    bool read(std::string& out, std::size_t bytes, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        char buf[65536];
        while (got < bytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                return true;
            }
            const ssize_t n = ::recv(m_fd, buf, std::min(sizeof buf, bytes - got), 0);
            if (n <= 0) {
                return false;
            }
            out.append(buf, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers) {
    std::string out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "\r\n";
}

/// Whether a raw chunked answer holds a whole 200 answer ending its list.
bool wholeChunked(const std::string& raw) {
    return raw.rfind("HTTP/1.1 200", 0) == 0 && raw.size() > 7 && raw.ends_with("\r\n0\r\n\r\n") &&
           raw.find("]}\r\n") != std::string::npos;
}

std::size_t countInto(char*, std::size_t size, std::size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

/// One GET with libcurl: status and bytes of the answer's body.
std::pair<long, std::size_t> curlGet(const std::string& url, const std::map<std::string, std::string>& headers,
                                     bool http10, std::string* tail = nullptr) {
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    std::size_t bytes = 0;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300000L);
    if (tail != nullptr) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* user) {
            auto* s = static_cast<std::string*>(user);
            s->append(data, size * n);
            if (s->size() > 64) {
                s->erase(0, s->size() - 64);
            }
            return size * n;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, tail);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countInto);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    }
    if (http10) {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    }
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_off_t downloaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return {status, static_cast<std::size_t>(downloaded)};
}

/// A sale of the business with lines enough for an answer of about 18 MB;
/// gives its id.
std::string seedLargeSale(db::Pool& pool, const std::string& business) {
    const db::Result sale = pool.exec("INSERT INTO sales (business_id, receipt_number, total_amount) "
                                      "VALUES ($1, 'RCP-LARGE', 1) RETURNING id::text",
                                      {business});
    const std::string id = sale[0].get<std::string>(0);
    pool.exec("INSERT INTO sale_items (business_id, sale_id, item_name, quantity, unit_price, line_total, position) "
              "SELECT $1, $2, 'Line ' || g || ' ' || repeat('x', 400), 1, 1, 1, g FROM generate_series(1, 33000) g",
              {business, id});
    return id;
}

/// How many lines of the log hold every one of the parts.
int logLines(const std::string& log, std::initializer_list<std::string_view> parts) {
    int count = 0;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        bool all = true;
        for (std::string_view part : parts) {
            all = all && line.find(part) != std::string_view::npos;
        }
        count += all ? 1 : 0;
        at = end + 1;
    }
    return count;
}

/// The process's peak resident size in MB since it was last reset.
double peakResidentMb(int pid) {
    return static_cast<double>(testing::statusKb(pid, "VmHWM")) / 1024.0;
}

using testing::listOf;
using testing::resetPeak;

/// `senders` POSTs of the body at once; the server's peak resident size
/// above `start` and the statuses answered.
void hostileBodies(testing::ServerProcess& server, double start, const std::string& what, const std::string& path,
                   const std::map<std::string, std::string>& headers, const std::string& body, int senders) {
    resetPeak(server.pid());
    std::vector<long> statuses(senders);
    std::vector<std::thread> threads;
    const auto began = Clock::now();
    for (int i = 0; i < senders; ++i) {
        threads.emplace_back([&, i] {
            try {
                statuses[i] = testing::request("POST", server.baseUrl() + path, body, headers).status;
            } catch (const std::exception&) {
                statuses[i] = 0;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    std::map<long, int> answered;
    for (long status : statuses) {
        ++answered[status];
    }
    std::string answers;
    for (const auto& [status, count] : answered) {
        answers += fmt::format("{}{} x {}", answers.empty() ? "" : ", ", count, status);
    }
    const double peak = peakResidentMb(server.pid());
    fmt::print("{} at once ({:.1f} MB each): answered {} in {:.2f} s; server peak {:.0f} MB, {:.0f} MB above its "
               "start of {:.0f} MB (target: under 200 MB above)\n",
               what, static_cast<double>(body.size()) / 1e6, answers, took, peak, peak - start, start);
    std::fflush(stdout);
}

void hostileBodies(testing::ServerProcess& server, const authtest::SignedInOwner& hog) {
    const double start = residentMb(server.pid());
    const std::map<std::string, std::string> signedOut{{"Content-Type", "application/json"}};
    auto session = hog.headers();
    session["Content-Type"] = "application/json";
    hostileBodies(server, start, "8 signed-out sign-in code requests of 14 MB of nested empty lists",
                  "/api/auth/otp/request", signedOut, listOf("email", "[]", 5'000'000), 8);
    hostileBodies(server, start, "4 sales of 5,000,000 empty lines", "/api/pos/sales", session,
                  listOf("items", "{}", 5'000'000), 4);
    hostileBodies(server, start, "4 sales of empty lines up to the route's 1 MB", "/api/pos/sales", session,
                  listOf("items", "{}", 340'000), 4);
    hostileBodies(server, start, "4 imports of empty rows up to the route's 16 MB", "/api/stock/import", session,
                  listOf("rows", "{}", 5'500'000), 4);
}

/// 50 imports that stop one byte short of their 15 MB and 20 silent readers
/// of an 18 MB sale, until the server cuts them all.
void stalledClients(testing::ServerProcess& server, const authtest::SignedInOwner& hog, const std::string& saleId) {
    const std::string saleUrl = server.baseUrl() + "/api/pos/sales/" + saleId;
    const auto [status, saleBytes] = curlGet(saleUrl, hog.headers(), false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = residentMb(server.pid());
    const std::string log = server.log();
    const int cutBefore = logLines(log, {"profile answer_cut", "path=/api/pos/sales/:id"});
    const int timedOutBefore = logLines(log, {"path=/api/stock/import status=408"});
    std::optional<PeakResident> peak(std::in_place, server.pid());
    const auto start = Clock::now();

    constexpr std::size_t kBody = 15u << 20;
    // The import, the one route that takes a body this long.
    std::string head = "POST /api/stock/import HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/json\r\nContent-Length: " +
                       std::to_string(kBody) + "\r\n";
    for (const auto& [name, value] : hog.headers()) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    const std::string body(kBody - 1, ' ');
    std::vector<std::unique_ptr<RawSocket>> clients;
    std::vector<std::thread> senders;
    std::mutex mutex;
    for (int t = 0; t < 5; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto client = std::make_unique<RawSocket>(server.port());
                client->send(head);
                client->send(body);
                std::lock_guard lock(mutex);
                clients.push_back(std::move(client));
            }
        });
    }
    for (auto& t : senders) {
        t.join();
    }
    const double sentAfter = std::chrono::duration<double>(Clock::now() - start).count();
    const double bodiesPeak = peak->stop();
    peak.emplace(server.pid());
    const std::string request = rawGet("/api/pos/sales/" + saleId, hog.headers());
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<RawSocket>(server.port()));
        clients.back()->send(request);
    }
    // Held while the server waits for them, their answers written (the
    // bodies are cut 30 s after they stopped).
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double held = residentMb(server.pid());

    // Until every one of them is cut (a body after 30 s, an answer after
    // 180 s), then what the server keeps.
    int cut = 0;
    int timedOut = 0;
    for (const auto deadline = Clock::now() + std::chrono::seconds(300); Clock::now() < deadline;) {
        const std::string now = server.log();
        cut = logLines(now, {"profile answer_cut", "path=/api/pos/sales/:id"}) - cutBefore;
        timedOut = logLines(now, {"path=/api/stock/import status=408"}) - timedOutBefore;
        if (cut >= 20 && timedOut >= 50) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double cutAfter = std::chrono::duration<double>(Clock::now() - start).count();
    // The answers to the cut bodies linger for 2 s.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double after = residentMb(server.pid());
    const double peakMb = std::max(bodiesPeak, peak->stop());
    fmt::print("50 imports stopped 1 byte short of 15 MB (all sent after {:.1f} s), then 20 silent readers of a "
               "{:.1f} MB sale (status {}): server resident {:.0f} MB before, {:.0f} MB peak ({:.0f} MB while the "
               "bodies came), {:.0f} MB held 20 s later, {:.0f} MB once cut ({} bodies answered 408, {} answers "
               "cut, after {:.0f} s) (target: peak under 400 MB, back near the start once cut)\n",
               sentAfter, static_cast<double>(saleBytes) / 1e6, status, before, peakMb, bodiesPeak, held, after,
               timedOut, cut, cutAfter);
    std::fflush(stdout);
}

void seed(db::Pool& pool, const std::string& hog, const std::string& other) {
    seedLedger(pool, hog, kLedgerRows);
    pool.exec("INSERT INTO customers (business_id, customer_code, name, phone, source) "
              "SELECT $1, 'CUS-' || lpad(g::text, 5, '0'), 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
              "'Walk-in' FROM generate_series(1, 50) g",
              {other});
    pool.exec("VACUUM ANALYZE finance_transactions");
    pool.exec("VACUUM ANALYZE customers");
}

/// N clients ask for the ledger and read nothing while another business
/// lists its customers for `seconds`.
void unreadLists(testing::ServerProcess& server, const authtest::SignedInOwner& hog,
                 const authtest::SignedInOwner& other, int clients, int seconds) {
    const std::string customersUrl = server.baseUrl() + "/api/customers";
    // Warm: the other business's session and plan are ready.
    for (int i = 0; i < 5; ++i) {
        curlGet(customersUrl, other.headers(), false);
    }
    PeakResident peak(server.pid());
    const double before = residentMb(server.pid());
    std::vector<std::unique_ptr<RawSocket>> unread;
    const std::string request = rawGet("/api/finance/transactions", hog.headers());
    for (int i = 0; i < clients; ++i) {
        unread.push_back(std::make_unique<RawSocket>(server.port()));
        unread.back()->send(request);
    }
    // One request every 50 ms, each on a thread of its own, so that a stalled
    // server counts for the whole time it stalls.
    std::vector<std::future<std::pair<long, double>>> requests;
    const auto start = Clock::now();
    for (int i = 0; i < seconds * 20; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * i));
        requests.push_back(std::async(std::launch::async, [&] {
            const auto t = Clock::now();
            const long status = curlGet(customersUrl, other.headers(), false).first;
            return std::pair{status, std::chrono::duration<double, std::milli>(Clock::now() - t).count()};
        }));
    }
    std::vector<double> ms;
    int failed = 0;
    for (auto& r : requests) {
        const auto [status, took] = r.get();
        ms.push_back(took);
        failed += status == 200 ? 0 : 1;
    }
    const double peakMb = peak.stop();
    fmt::print("{:>2} clients holding the ledger unread, {} s: other business GET /api/customers x{} (one every "
               "50 ms) p50 {:.1f} ms, "
               "p99 {:.1f} ms, max {:.1f} ms, not 200: {}; server resident {:.0f} MB before, {:.0f} MB peak "
               "(targets: p99 under 1 s, peak under 400 MB)\n",
               clients, seconds, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), failed,
               before, peakMb);
    std::fflush(stdout);
    unread.clear();
    // The files of the answers that were never read go with their connections.
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

void http10Lists(testing::ServerProcess& server, const authtest::SignedInOwner& hog) {
    const std::string url = server.baseUrl() + "/api/finance/transactions";
    const auto [chunkedStatus, chunkedBytes] = curlGet(url, hog.headers(), false);
    PeakResident peak(server.pid());
    const double before = residentMb(server.pid());
    std::vector<std::thread> threads;
    std::vector<std::pair<long, std::size_t>> got(4);
    std::vector<std::string> tails(4);
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] { got[i] = curlGet(url, hog.headers(), true, &tails[i]); });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peakMb = peak.stop();
    int whole = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < 4; ++i) {
        whole += got[i].first == 200 && tails[i].ends_with("]}") ? 1 : 0;
        bytes = got[i].second;
    }
    fmt::print("4 HTTP/1.0 ledger lists of {} rows at once: {} whole (each {} bytes; chunked answer {} bytes, "
               "status {}), {:.1f} s; server resident {:.0f} MB before, {:.0f} MB peak (target under 100 MB)\n",
               kLedgerRows, whole, bytes, chunkedBytes, chunkedStatus, seconds, before, peakMb);
    std::fflush(stdout);
}

void slowAndSilent(testing::ServerProcess& server, const authtest::SignedInOwner& hog, int slowSeconds) {
    const std::string request = rawGet("/api/finance/transactions", hog.headers());
    const auto silentCut = {std::string_view("profile answer_cut"), std::string_view("took nothing")};
    const int silentCutBefore = logLines(server.log(), silentCut);
    RawSocket slow(server.port());
    RawSocket silent(server.port());
    slow.send(request);
    silent.send(request);
    const auto start = Clock::now();
    std::string slowRaw;
    bool open = true;
    // 64 KB every 2 s.
    while (open && (slowSeconds == 0 || Clock::now() - start < std::chrono::seconds(slowSeconds)) &&
           !slowRaw.ends_with("\r\n0\r\n\r\n")) {
        open = slow.read(slowRaw, 64 * 1024, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const double slowPart = static_cast<double>(slowRaw.size()) / 1e6;
    const double slowFor = std::chrono::duration<double>(Clock::now() - start).count();
    while (open && !slowRaw.ends_with("\r\n0\r\n\r\n")) {
        open = slow.read(slowRaw, 1 << 30, std::chrono::seconds(5));
    }
    fmt::print("slow reader (64 KB every 2 s for {:.0f} s, {:.1f} MB, then the rest at once): {} ({:.1f} MB)\n",
               slowFor, slowPart, wholeChunked(slowRaw) ? "whole list" : "CUT", static_cast<double>(slowRaw.size()) / 1e6);

    // The silent one is cut once its system has acknowledged nothing for the
    // server's limit (180 s).
    std::string log = server.log();
    for (const auto deadline = start + std::chrono::seconds(240);
         Clock::now() < deadline && logLines(log, silentCut) == silentCutBefore;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        log = server.log();
    }
    std::string silentRaw;
    const bool silentOpen = silent.read(silentRaw, 1 << 30, std::chrono::seconds(5));
    log = server.log();
    std::string cutLine;
    if (std::size_t at = log.rfind("profile answer_cut"); at != std::string::npos) {
        cutLine = log.substr(at, log.find('\n', at) - at);
    }
    fmt::print("silent reader after {:.0f} s: {} after {:.1f} MB; log: {}\n",
               std::chrono::duration<double>(Clock::now() - start).count(),
               silentOpen ? "STILL OPEN" : wholeChunked(silentRaw) ? "whole list" : "cut",
               static_cast<double>(silentRaw.size()) / 1e6, cutLine.empty() ? "NO CUT LINE" : cutLine);
    std::fflush(stdout);
}

/// Another business's list, one request every 50 ms on a thread of its own,
/// until stopped: the times and the answers other than 200.
class Timed {
public:
    Timed(std::string url, std::map<std::string, std::string> headers)
        : m_thread([this, url = std::move(url), headers = std::move(headers)] {
              std::vector<std::future<std::pair<long, double>>> requests;
              const auto start = Clock::now();
              for (int i = 0; !m_stop; ++i) {
                  std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * i));
                  requests.push_back(std::async(std::launch::async, [&url, &headers] {
                      const auto t = Clock::now();
                      const long status = curlGet(url, headers, false).first;
                      return std::pair{status, std::chrono::duration<double, std::milli>(Clock::now() - t).count()};
                  }));
              }
              for (auto& r : requests) {
                  const auto [status, took] = r.get();
                  m_ms.push_back(took);
                  m_failed += status == 200 ? 0 : 1;
              }
          }) {}
    ~Timed() { stop(); }
    std::string stop() {
        if (!m_stop.exchange(true)) {
            m_thread.join();
        }
        return fmt::format("x{} p50 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms, not 200: {}", m_ms.size(),
                           percentile(m_ms, 0.5), percentile(m_ms, 0.99), percentile(m_ms, 1.0), m_failed);
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<double> m_ms;
    int m_failed = 0;
    std::thread m_thread;
};

/// A connection from 127.0.1.`address` to the port; -1 when it cannot be
/// made.
int connectFrom(int address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | static_cast<std::uint32_t>(address));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

/// The holder process (`hostile_bench hold PORT FIRST COUNT ADDRESSES`):
/// opens connections FIRST to FIRST+COUNT-1 (each from address 1 + i %
/// ADDRESSES) and sends nothing; prints "opened N REFUSED", then, as the
/// server closes them, one line "closed SECONDS" each (after the
/// connection's own start), and "open N" for those still open after 120 s.
int hold(int port, int first, int count, int addresses) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> fds;
    std::vector<Clock::time_point> opened;
    int refused = 0;
    for (int i = first; i < first + count; ++i) {
        const int fd = connectFrom(1 + i % addresses, port);
        if (fd < 0) {
            ++refused;
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = static_cast<std::uint32_t>(fds.size());
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        fds.push_back(fd);
        opened.push_back(Clock::now());
    }
    fmt::print("opened {} {}\n", fds.size(), refused);
    std::fflush(stdout);
    std::size_t closed = 0;
    std::vector<epoll_event> events(1024);
    for (const auto deadline = Clock::now() + std::chrono::seconds(120);
         closed < fds.size() && Clock::now() < deadline;) {
        const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 500);
        for (int e = 0; e < n; ++e) {
            const std::uint32_t i = events[e].data.u32;
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, fds[i], nullptr);
            ++closed;
            fmt::print("closed {:.3f}\n", std::chrono::duration<double>(Clock::now() - opened[i]).count());
        }
    }
    fmt::print("open {}\n", fds.size() - closed);
    std::fflush(stdout);
    return 0;
}

/// `count` connections that send nothing, spread over `addresses` loopback
/// addresses (127.0.1.1 on) and held by holder processes of at most 9,000
/// each, while another business lists its customers: when the server closes
/// them.
void silentConnections(testing::ServerProcess& server, const authtest::SignedInOwner& other, int count,
                       int addresses, std::string_view setting) {
    const std::string customersUrl = server.baseUrl() + "/api/customers";
    for (int i = 0; i < 5; ++i) {
        curlGet(customersUrl, other.headers(), false);
    }
    const double before = residentMb(server.pid());
    const int filesBefore = openFiles(server.pid()).all;
    PeakResident peak(server.pid());
    std::atomic<int> peakFiles{filesBefore};
    std::atomic<bool> watching{true};
    std::thread filesWatch([&] {
        while (watching) {
            peakFiles = std::max(peakFiles.load(), openFiles(server.pid()).all);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    Timed timed(customersUrl, other.headers());

    const auto start = Clock::now();
    std::vector<FILE*> holders;
    constexpr int kPerHolder = 9000;
    for (int first = 0; first < count; first += kPerHolder) {
        const std::string command = fmt::format("{} hold {} {} {} {}", g_self, server.port(), first,
                                                std::min(kPerHolder, count - first), addresses);
        holders.push_back(::popen(command.c_str(), "r"));
    }
    std::size_t opened = 0;
    int refused = 0;
    char line[128];
    for (FILE* holder : holders) {
        std::size_t n = 0;
        int r = 0;
        if (std::fgets(line, sizeof line, holder) != nullptr && std::sscanf(line, "opened %zu %d", &n, &r) == 2) {
            opened += n;
            refused += r;
        }
    }
    const double openedAfter = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double heldMb = residentMb(server.pid());
    const int heldFiles = openFiles(server.pid()).all;

    std::vector<double> closedAfter;
    std::size_t stillOpen = 0;
    for (FILE* holder : holders) {
        while (std::fgets(line, sizeof line, holder) != nullptr) {
            double seconds = 0;
            std::size_t n = 0;
            if (std::sscanf(line, "closed %lf", &seconds) == 1) {
                closedAfter.push_back(seconds);
            } else if (std::sscanf(line, "open %zu", &n) == 1) {
                stillOpen += n;
            }
        }
        ::pclose(holder);
    }
    const double allClosed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string otherTimes = timed.stop();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    watching = false;
    filesWatch.join();
    const double after = residentMb(server.pid());
    const int filesAfter = openFiles(server.pid()).all;
    fmt::print("{} connections that send nothing from {} addresses ({}): {} opened in {:.1f} s ({} not), "
               "{} closed by the server after {:.1f} / {:.1f} / {:.1f} s (min / median / max of their own start; "
               "{} still open after 120 s), all done {:.1f} s after the first opened; other business GET "
               "/api/customers (one every 50 ms throughout) {}; server resident {:.0f} MB before, {:.0f} MB held, "
               "{:.0f} MB peak, {:.0f} MB after; open files {} before, {} held, {} peak, {} after\n",
               count, addresses, setting, opened, openedAfter, refused, closedAfter.size(),
               percentile(closedAfter, 0), percentile(closedAfter, 0.5), percentile(closedAfter, 1.0), stillOpen,
               allClosed, otherTimes, before, heldMb, peak.stop(), after, filesBefore, heldFiles, peakFiles.load(),
               filesAfter);
    std::fflush(stdout);
}

/// One business keeps asking for its ledger and reads nothing, a new request
/// every 0.5 s for 52 s; then another business reads its 18 MB sale at
/// 4 MB/s.
void spoolFill(testing::ServerProcess& server, const authtest::SignedInOwner& hog,
               const authtest::SignedInOwner& other, const std::string& otherSale) {
    const std::string request = rawGet("/api/finance/transactions", hog.headers());
    Timed timed(server.baseUrl() + "/api/customers", other.headers());
    std::vector<std::unique_ptr<RawSocket>> unread;
    OpenFiles peak;
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < std::chrono::seconds(52); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(500 * i));
        unread.push_back(std::make_unique<RawSocket>(server.port()));
        unread.back()->send(request);
        const OpenFiles now = openFiles(server.pid());
        if (now.spoolMb > peak.spoolMb) {
            peak = now;
        }
    }
    const OpenFiles atEnd = openFiles(server.pid());

    // The other business's sale, 400 KB every 100 ms.
    RawSocket reader(server.port());
    reader.send(rawGet("/api/pos/sales/" + otherSale, other.headers()));
    std::string raw;
    bool open = true;
    const auto readStart = Clock::now();
    for (int i = 0; open; ++i) {
        std::this_thread::sleep_until(readStart + std::chrono::milliseconds(100 * i));
        open = reader.read(raw, 400 * 1024, std::chrono::seconds(10));
        const std::size_t headEnd = raw.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t at = raw.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd &&
                raw.size() >= headEnd + 4 + std::strtoull(raw.c_str() + at + 16, nullptr, 10)) {
                break;
            }
            if (raw.find("Transfer-Encoding: chunked") < headEnd && raw.ends_with("\r\n0\r\n\r\n")) {
                break;
            }
        }
        if (Clock::now() - readStart > std::chrono::seconds(60)) {
            break;
        }
    }
    const double readFor = std::chrono::duration<double>(Clock::now() - readStart).count();
    const std::string status = raw.substr(0, raw.find("\r\n"));
    bool whole = false;
    if (const std::size_t headEnd = raw.find("\r\n\r\n"); headEnd != std::string::npos) {
        const std::size_t at = raw.find("Content-Length: ");
        if (at != std::string::npos && at < headEnd) {
            whole = raw.size() == headEnd + 4 + std::strtoull(raw.c_str() + at + 16, nullptr, 10);
        } else {
            // Sent in pieces: whole when the last chunk ends the sale's object.
            whole = raw.ends_with("}\r\n0\r\n\r\n");
        }
    }
    const std::string otherTimes = timed.stop();

    // What the hog's requests were answered: the status lines.
    int ok = 0;
    int busy = 0;
    int cut = 0;
    for (auto& client : unread) {
        std::string head;
        client->read(head, 12, std::chrono::seconds(2));
        ok += head.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
        busy += head.rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
    }
    const std::string log = server.log();
    cut = logLines(log, {"profile answer_cut", "path=/api/finance/transactions"});
    fmt::print("one business keeping its ledger unread, {} requests in 52 s: {} began 200, {} answered 503, {} cut "
               "so far (its own share full); spool peak {} files, {:.0f} MB ({} files, {:.0f} MB at the end); other "
               "business's 18 MB sale read at 4 MB/s: \"{}\", {:.1f} MB in {:.1f} s, {}; its GET /api/customers "
               "meanwhile {}\n",
               unread.size(), ok, busy, cut, peak.spool, peak.spoolMb, atEnd.spool, atEnd.spoolMb, status,
               static_cast<double>(raw.size()) / 1e6, readFor, whole ? "whole" : "NOT WHOLE", otherTimes);
    std::fflush(stdout);
}

bool chosen(std::string_view name) {
    const char* only = std::getenv("HOSTILE_BENCH_ONLY");
    if (only == nullptr || *only == '\0') {
        return true;
    }
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + std::string(name) + ",") != std::string::npos;
}

/// Runs the scenarios that need a server process of their own, each started
/// with its own limit of open files.
void connectionScenarios(const testing::TestDatabase& database, const authtest::SignedInOwner& other) {
    rlimit mine{};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    struct Run {
        rlim_t serverFiles;
        int count;
        int addresses;
    };
    for (const Run run : {Run{mine.rlim_max, 20000, 40}, Run{mine.rlim_max, 20000, 1}}) {
        rlimit forServer{std::min(run.serverFiles, mine.rlim_max), mine.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &forServer);
        auto server = startServer(database.url());
        rlimit back{mine.rlim_max, mine.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &back);
        silentConnections(*server, other, run.count, run.addresses,
                          fmt::format("server's open files limit {}", forServer.rlim_cur));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string_view(argv[1]) == "hold") {
        return hold(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    g_self = argc > 0 ? argv[0] : "hostile_bench";
    ::sched_getaffinity(0, sizeof g_serverCpus, &g_serverCpus);
    if (const char* cpus = std::getenv("HOSTILE_BENCH_CLIENT_CPUS"); cpus != nullptr && *cpus != '\0') {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const char* at = cpus; *at != '\0';) {
            char* end = nullptr;
            const long cpu = std::strtol(at, &end, 10);
            if (end == at) {
                break;
            }
            CPU_SET(static_cast<int>(cpu), &set);
            at = *end == ',' ? end + 1 : end;
        }
        g_clientCpus = set;
    }
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/hostile_bench.sh\n");
        return 2;
    }
    const int seconds = envInt("HOSTILE_BENCH_SECONDS", 20);
    const int slowSeconds = envInt("HOSTILE_BENCH_SLOW_SECONDS", 90);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    auto hog = authtest::createOwner(*pool, "hog@example.com", "Hog Shop");
    auto other = authtest::createOwner(*pool, "other@example.com", "Other Shop");
    fmt::print("seeding...\n");
    seed(*pool, hog.businessId, other.businessId);

    if (chosen("bodies")) {
        auto server = startServer(database.url());
        hostileBodies(*server, hog);
    }
    const std::string saleId = seedLargeSale(*pool, hog.businessId);
    const std::string otherSaleId = seedLargeSale(*pool, other.businessId);
    fmt::print("server {}\n", std::getenv("VELTMARK_SERVER_BIN") ? std::getenv("VELTMARK_SERVER_BIN") : "");
    if (chosen("connections")) {
        connectionScenarios(database, other);
    }
    std::unique_ptr<testing::ServerProcess> server;
    auto started = [&]() -> testing::ServerProcess& {
        if (!server) {
            server = startServer(database.url());
        }
        return *server;
    };
    if (chosen("spool")) {
        spoolFill(started(), hog, other, otherSaleId);
        server.reset();
    }
    if (chosen("stalled")) {
        stalledClients(started(), hog, saleId);
    }
    if (chosen("unread")) {
        for (int clients : {10, 50}) {
            unreadLists(started(), hog, other, clients, seconds);
        }
    }
    if (chosen("http10")) {
        http10Lists(started(), hog);
    }
    if (chosen("slow")) {
        slowAndSilent(started(), hog, slowSeconds);
    }
    return 0;
}
