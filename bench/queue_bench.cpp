// Requests whose clients leave while they wait for their turn: a business's
// list turns are held (its lists kept in the database by a lock the
// benchmark takes), then clients of one address connect, ask for the same
// list and close, again and again, with `connections_per_address: 8` and a
// wait for a turn far longer than the run. For each server build: the
// requests left waiting for a turn once the cycles are done (the server's
// own count) and its resident size before and after them.
// QUEUE_BENCH_SERVERS="name=binary;name=binary" names the builds (else
// VELTMARK_SERVER_BIN alone), QUEUE_BENCH_CYCLES the cycles (3,000).
// Run it with bench/queue_bench.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/memory.hpp"
#include "lib/core/testing/testing.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;

namespace {

/// A connection from `from` that sends `request`; closed when destroyed.
class Asker {
public:
    Asker(int port, const char* from, const std::string& request) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("a client could not ask");
        }
    }
    ~Asker() { ::close(m_fd); }
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

private:
    int m_fd = -1;
};

std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers) {
    std::string raw = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        raw += name + ": " + value + "\r\n";
    }
    return raw + "\r\n";
}

} // namespace

int main() {
    if (testing::clusterUrl().empty()) {
        fmt::print(stderr, "VELTMARK_TEST_DATABASE_URL is not set; run bench/queue_bench.sh\n");
        return 2;
    }
    const int cycles = envInt("QUEUE_BENCH_CYCLES", 3000);
    testing::TestDatabase database;
    const auto shop = authtest::createOwner(*database.pool(), "queue@example.com", "Queue Bench");
    const std::string ask = rawGet("/api/suppliers", shop.headers());

    const char* named = std::getenv("QUEUE_BENCH_SERVERS");
    const std::string list = named != nullptr ? named : "current=" + std::string(std::getenv("VELTMARK_SERVER_BIN"));
    const std::string config = fmt::format("/tmp/queue-bench-{}.yaml", ::getpid());
    std::ofstream(config) << "server:\n  header_seconds: 3600\n  connections_per_address: 8\n"
                             "database:\n  connection_wait_seconds: 3600\n";
    fmt::print("{} connect-ask-close cycles behind a business's held turns, connections_per_address 8\n", cycles);
    fmt::print("{:<10} | {:>8} | {:>10} {:>10} {:>8}\n", "build", "waiting", "RSS before", "RSS after", "growth");
    std::stringstream builds(list);
    for (std::string entry; std::getline(builds, entry, ';');) {
        const std::size_t eq = entry.find('=');
        testing::ServerProcessOptions options;
        options.binary = entry.substr(eq + 1);
        options.args = {"-config", config};
        options.env = {{"DATABASE_URL", database.url()}, {"APP_ENV", "development"}};
        testing::ServerProcess server(options);
        auto stats = [&] { return testing::request("GET", server.baseUrl() + "/debug/db/stats").json(); };

        auto locker = database.pool()->begin();
        locker.exec("LOCK TABLE suppliers IN ACCESS EXCLUSIVE MODE");
        std::vector<std::unique_ptr<Asker>> holders;
        for (int i = 0; i < 3; ++i) {
            holders.push_back(std::make_unique<Asker>(server.port(), "127.0.0.1", ask));
        }
        if (!testing::eventually([&] { return stats().at("list_turns_running").as_int64() == 3; })) {
            fmt::print("{:<10} | the business's turns were never held\n", entry.substr(0, eq));
            continue;
        }
        const long before = testing::statusKb(server.pid(), "VmRSS");
        for (int i = 0; i < cycles; ++i) {
            Asker leaving(server.port(), "127.0.0.2", ask);
        }
        // The server has seen the last of them leave once a request sent
        // after them is answered, and a little more.
        stats();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::int64_t waiting = stats().at("list_turns_waiting").as_int64();
        const long after = testing::statusKb(server.pid(), "VmRSS");
        fmt::print("{:<10} | {:>8} | {:>7.1f} MB {:>7.1f} MB {:>+5.1f} MB\n", entry.substr(0, eq), waiting,
                   static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0,
                   static_cast<double>(after - before) / 1024.0);
        std::fflush(stdout);
        locker.rollback();
    }
    std::remove(config.c_str());
    return 0;
}
