// What a list costs each request, side by side for several server builds
// and PostgreSQL copying the same rows: the customers list of a business
// with 10 customers and of one with 1,000, one client at a time and 8 at
// once, each client asking again as soon as its answer is read. Each build
// runs as its own server over the same database; round by round every side
// takes its turn, in an order that rotates, so that the machine's load falls
// on all alike. For each side: the mean time of a request and of its first
// byte (for COPY, of its first row), requests a second, and the CPU time per
// request of the server process and of PostgreSQL's processes; medians over
// the rounds, and each build's ratio to the first one named.
// With LIST_COST_SYSCALLS=1, each server also serves one more round of each
// case under `perf stat` (its tracepoints of system calls): its system calls
// per request (those of LIST_COST_SYSCALL_NAMES, by default epoll_ctl,
// epoll_wait and poll), with its context switches per request in the rounds
// measured before.
// LIST_COST_CASES picks the cases, as rows x clients ("10x8,1000x1"); all
// four when unset.
// Run it with bench/list_cost_bench.sh (LIST_COST_SERVERS names the builds).
//
// Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/curl_client.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/customers/api/repository.hpp"

#include <curl/curl.h>
#include <csignal>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

/// CPU time (user and system) the process has used so far, in ms.
double cpuMs(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        return 0;
    }
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ms = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i >= 12) {
            ms += std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return ms;
}

/// The parent of the process, from /proc.
int parentOf(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        return 0;
    }
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

/// CPU time used so far by the children of the postmaster (its backends
/// and helpers), in ms.
double postgresCpuMs(int postmaster) {
    double ms = 0;
    DIR* d = ::opendir("/proc");
    while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
        const int pid = std::atoi(e->d_name);
        if (pid > 0 && parentOf(pid) == postmaster) {
            ms += cpuMs(pid);
        }
    }
    if (d != nullptr) {
        ::closedir(d);
    }
    return ms;
}

/// Context switches of all the process's threads so far.
double contextSwitches(int pid) {
    double switches = 0;
    const std::string tasks = fmt::format("/proc/{}/task", pid);
    DIR* d = ::opendir(tasks.c_str());
    while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream status(tasks + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
                switches += std::strtod(line.substr(line.find(':') + 1).c_str(), nullptr);
            }
        }
    }
    if (d != nullptr) {
        ::closedir(d);
    }
    return switches;
}

/// `perf stat` attached to a process until stopped, counting the entries
/// of the system calls named: the calls of each meanwhile.
class SyscallCount {
public:
    SyscallCount(int pid, const std::vector<std::string>& names)
        : m_file(fmt::format("/tmp/list-cost-perf-{}-{}.txt", ::getpid(), pid)) {
        std::string events;
        for (const std::string& name : names) {
            events += (events.empty() ? "syscalls:sys_enter_" : ",syscalls:sys_enter_") + name;
        }
        const std::string target = std::to_string(pid);
        std::vector<const char*> argv{"perf", "stat", "-x", ",", "-e", events.c_str(), "-o", m_file.c_str(),
                                      "-p", target.c_str(), nullptr};
        if (::posix_spawnp(&m_perf, "perf", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
            throw std::runtime_error("perf could not be started");
        }
        // Attached to every thread by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::map<std::string, double> stop() {
        ::kill(m_perf, SIGINT);
        int status = 0;
        ::waitpid(m_perf, &status, 0);
        std::map<std::string, double> calls;
        std::ifstream in(m_file);
        constexpr std::string_view kPrefix = "syscalls:sys_enter_";
        for (std::string line; std::getline(in, line);) {
            // count,unit,event,...
            const std::size_t first = line.find(',');
            const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
            const std::size_t third = second == std::string::npos ? second : line.find(',', second + 1);
            if (third == std::string::npos) {
                continue;
            }
            std::string event = line.substr(second + 1, third - second - 1);
            if (event.starts_with(kPrefix)) {
                calls[event.substr(kPrefix.size())] = std::strtod(line.substr(0, first).c_str(), nullptr);
            }
        }
        std::remove(m_file.c_str());
        return calls;
    }

private:
    std::string m_file;
    pid_t m_perf = 0;
};

/// PostgreSQL copying the rows of a statement as text, read whole by libpq.
class Copier {
public:
    explicit Copier(const std::string& url) : m_pg(PQconnectdb(url.c_str())) {
        if (PQstatus(m_pg) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(m_pg));
        }
        PQclear(PQexec(m_pg, "SET TimeZone = 'UTC'"));
    }
    Copier(const Copier&) = delete;
    ~Copier() { PQfinish(m_pg); }
    /// Copies the rows; gives the time to the first row in ms.
    double copy(const std::string& sql) {
        const Clock::time_point start = Clock::now();
        PGresult* res = PQexec(m_pg, ("COPY (" + sql + ") TO STDOUT").c_str());
        if (PQresultStatus(res) != PGRES_COPY_OUT) {
            std::string message = PQresultErrorMessage(res);
            PQclear(res);
            throw std::runtime_error(message);
        }
        PQclear(res);
        double first = -1;
        char* line = nullptr;
        while (PQgetCopyData(m_pg, &line, 0) > 0) {
            if (first < 0) {
                first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            PQfreemem(line);
        }
        while ((res = PQgetResult(m_pg)) != nullptr) {
            PQclear(res);
        }
        return first;
    }

private:
    PGconn* m_pg;
};

/// One side of the comparison: a server build, or COPY (no server).
struct Side {
    std::string name;
    std::unique_ptr<testing::ServerProcess> server;
};

/// One round of one side: `clients` clients, `each` requests each.
struct Round {
    double msPerRequest = 0;
    double firstByteMs = 0;
    double perSecond = 0;
    double serverCpuMs = 0;
    double postgresCpuMs = 0;
    double switches = 0;
    int failed = 0;
};

/// A client of one side: one request, giving its time to the first byte.
using Call = std::function<double()>;

Round round(const std::vector<Call>& calls, int each, int serverPid, int postmaster) {
    std::vector<double> total(calls.size());
    std::vector<double> first(calls.size());
    std::atomic<int> failed{0};
    const double serverBefore = serverPid > 0 ? cpuMs(serverPid) : 0;
    const double switchesBefore = serverPid > 0 ? contextSwitches(serverPid) : 0;
    const double postgresBefore = postgresCpuMs(postmaster);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < each; ++i) {
                const Clock::time_point at = Clock::now();
                try {
                    first[c] += calls[c]();
                } catch (const std::exception&) {
                    ++failed;
                }
                total[c] += std::chrono::duration<double, std::milli>(Clock::now() - at).count();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double requests = static_cast<double>(calls.size()) * each;
    Round r;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        r.msPerRequest += total[c] / requests;
        r.firstByteMs += first[c] / requests;
    }
    r.perSecond = requests / wall;
    r.serverCpuMs = serverPid > 0 ? (cpuMs(serverPid) - serverBefore) / requests : 0;
    r.postgresCpuMs = (postgresCpuMs(postmaster) - postgresBefore) / requests;
    r.switches = serverPid > 0 ? (contextSwitches(serverPid) - switchesBefore) / requests : 0;
    r.failed = failed;
    return r;
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/list_cost_bench.sh\n");
        return 2;
    }
    const int rounds = envInt("LIST_COST_ROUNDS", 7);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::TestDatabase database;
    std::shared_ptr<db::Pool> pool = database.pool();
    const int postmaster = parentOf(pool->exec("SELECT pg_backend_pid()")[0].get<int>(0));

    struct ListCase {
        std::string name;
        int rows;
        int each; // requests of each client in a round
        authtest::SignedInOwner owner;
        std::string sql;
    };
    std::vector<ListCase> cases;
    for (auto [rows, each] : {std::pair{10, 300}, std::pair{1000, 20}}) {
        auto owner = authtest::createOwner(*pool, fmt::format("cost-{}@example.com", rows), "Cost Bench");
        pool->exec("INSERT INTO customers (business_id, customer_code, name, phone, email, company, source, address, "
                   "notes, credit_limit, created_at, updated_at) "
                   "SELECT $1, 'CUS-' || lpad(g::text, 5, '0'), 'Customer ' || g, '07' || lpad(g::text, 8, '0'), "
                   "'customer' || g || '@mail.test', 'Company ' || (g % 700), 'Walk-in', "
                   "'Plot ' || g || ' Kampala Road', 'regular', 100 + g % 900, now() - g * interval '1 minute', "
                   "now() - g * interval '1 minute' FROM generate_series(1, $2::int) g",
                   {owner.businessId, rows});
        auto q = customers::repository::customerListQuery(owner.businessId, {});
        const std::string sql =
            inlined(q.sql + " ORDER BY customers.updated_at DESC, customers.created_at DESC, customers.id DESC",
                    q.params);
        cases.push_back({fmt::format("{} rows", rows), rows, each, std::move(owner), sql});
    }
    pool->exec("VACUUM ANALYZE customers");

    // "name=binary;name=binary": the builds, the first the one compared with.
    std::vector<Side> sides;
    const char* named = std::getenv("LIST_COST_SERVERS");
    const std::string list = named != nullptr ? named : "current=" + std::string(std::getenv("VELTMARK_SERVER_BIN"));
    std::stringstream builds(list);
    for (std::string entry; std::getline(builds, entry, ';');) {
        const std::size_t eq = entry.find('=');
        testing::ServerProcessOptions options;
        options.binary = entry.substr(eq + 1);
        options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "production"}};
        sides.push_back({entry.substr(0, eq), std::make_unique<testing::ServerProcess>(options)});
    }
    sides.push_back({"COPY", nullptr});

    fmt::print("{} rounds a case, medians; ratios to {}\n", rounds, sides.front().name);
    fmt::print("{:<10} {:>2} {:<9} | {:>8} {:>6} | {:>8} | {:>8} {:>6} | {:>8} {:>6} | {:>8} {:>6}\n", "list", "at",
               "side", "ms/req", "ratio", "1st byte", "req/s", "ratio", "srv CPU", "ratio", "pg CPU", "ratio");
    const bool syscalls = envInt("LIST_COST_SYSCALLS", 0) != 0;
    std::vector<std::string> syscallNames{"epoll_ctl", "epoll_wait", "poll"};
    if (const char* names = std::getenv("LIST_COST_SYSCALL_NAMES"); names != nullptr && *names != 0) {
        syscallNames.clear();
        std::stringstream list(names);
        for (std::string name; std::getline(list, name, ',');) {
            syscallNames.push_back(name);
        }
    }
    const std::string only = std::getenv("LIST_COST_CASES") != nullptr ? std::getenv("LIST_COST_CASES") : "";
    for (const ListCase& c : cases) {
        for (int clients : {1, 8}) {
            if (!only.empty() && ("," + only + ",").find(fmt::format(",{}x{},", c.rows, clients)) == std::string::npos) {
                continue;
            }
            auto answerBytes = std::make_shared<std::atomic<std::size_t>>(0);
            std::vector<std::vector<Call>> calls(sides.size());
            for (std::size_t s = 0; s < sides.size(); ++s) {
                for (int k = 0; k < clients; ++k) {
                    if (sides[s].server == nullptr) {
                        auto copier = std::make_shared<Copier>(database.url());
                        calls[s].push_back([copier, &c] { return copier->copy(c.sql); });
                    } else {
                        auto client = std::make_shared<Client>(sides[s].server->baseUrl() + "/api/customers",
                                                               c.owner.headers());
                        calls[s].push_back([client, answerBytes] {
                            *answerBytes = client->get();
                            return client->firstByteMs();
                        });
                    }
                }
            }
            std::vector<std::vector<Round>> measured(sides.size());
            for (int r = 0; r <= rounds; ++r) {
                for (std::size_t k = 0; k < sides.size(); ++k) {
                    const std::size_t s = (k + static_cast<std::size_t>(r)) % sides.size();
                    const int pid = sides[s].server != nullptr ? sides[s].server->pid() : 0;
                    Round one = round(calls[s], r == 0 ? 3 : c.each, pid, postmaster);
                    if (r > 0) {
                        measured[s].push_back(one);
                    }
                }
            }
            auto med = [&](std::size_t s, double Round::*field) {
                std::vector<double> values;
                for (const Round& one : measured[s]) {
                    values.push_back(one.*field);
                }
                return median(values);
            };
            fmt::print("{:<10} {:>2} answer of {:.1f} KB\n", c.name, clients,
                       static_cast<double>(answerBytes->load()) / 1024.0);
            for (std::size_t s = 0; s < sides.size(); ++s) {
                int failed = 0;
                for (const Round& one : measured[s]) {
                    failed += one.failed;
                }
                auto ratio = [&](double Round::*field) { return med(s, field) / med(0, field); };
                fmt::print("{:<10} {:>2} {:<9} | {:>8.3f} {:>5.2f}x | {:>8.3f} | {:>8.0f} {:>5.2f}x | {:>8.3f} {:>5.2f}x | "
                           "{:>8.3f} {:>5.2f}x{}\n",
                           c.name, clients, sides[s].name, med(s, &Round::msPerRequest), ratio(&Round::msPerRequest),
                           med(s, &Round::firstByteMs), med(s, &Round::perSecond), ratio(&Round::perSecond),
                           med(s, &Round::serverCpuMs), sides[s].server ? ratio(&Round::serverCpuMs) : 0.0,
                           med(s, &Round::postgresCpuMs), ratio(&Round::postgresCpuMs),
                           failed > 0 ? fmt::format("  ({} NOT answered 200)", failed) : "");
            }
            if (syscalls) {
                for (std::size_t s = 0; s < sides.size(); ++s) {
                    if (sides[s].server == nullptr) {
                        continue;
                    }
                    SyscallCount count(sides[s].server->pid(), syscallNames);
                    const Round traced = round(calls[s], c.each, 0, postmaster);
                    const std::map<std::string, double> counted = count.stop();
                    const double requests = static_cast<double>(clients) * c.each;
                    std::string line = fmt::format("{:<10} {:>2} {:<9} | calls per request:", c.name, clients,
                                                   sides[s].name);
                    for (const std::string& name : syscallNames) {
                        auto it = counted.find(name);
                        line += fmt::format(" {} {:.2f}", name, it == counted.end() ? 0.0 : it->second / requests);
                    }
                    line += fmt::format(" | context switches {:.2f}", med(s, &Round::switches));
                    fmt::print("{}{}\n", line,
                               traced.failed > 0 ? fmt::format("  ({} NOT answered 200)", traced.failed) : "");
                }
                std::fflush(stdout);
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
