// Connections that never bring a request are let go: one that sends nothing,
// one whose header trickles in a byte at a time and one left idle after its
// answer are closed once the header limit has passed since their start or
// their last answer, while a prompt request is served. Past the bounds on
// connections, in all and per peer address, a new connection takes the place
// of the one that has waited longest for a request, so that silent
// connections never keep a client with a request out; and a server out of
// open files lets the longest waiting go and goes on accepting. A client that
// sends a great many requests at once on one connection has each answered in
// turn, the server none the worse.

#include "lib/core/testing/threads.hpp"
#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/lists/list_turns.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using namespace std::chrono_literals;

namespace {

/// Long enough for any event these tests wait for on a loaded machine.
constexpr auto kPatience = std::chrono::seconds(120);

/// A client connection from a chosen loopback address.
class Peer {
public:
    Peer(const char* source, int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_connected = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                      ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Peer() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return m_connected; }
    bool send(std::string_view bytes) { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    /// Ends the client's side, as a client that leaves does.
    void leave() { ::shutdown(m_fd, SHUT_WR); }

    /// True once the server closed the connection (within `patience`).
    bool closedByServer(std::chrono::milliseconds patience) {
        char scratch[4096];
        for (const auto deadline = std::chrono::steady_clock::now() + patience;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) {
                return false;
            }
            const ssize_t n = ::recv(m_fd, scratch, sizeof scratch, 0);
            if (n <= 0) {
                return true;
            }
        }
    }

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

TEST(HeldConnections, ManyRequestsSentAtOnceOnOneConnectionAreEachAnswered) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    rs::TestServer server({.databaseUrl = db.url(), .yaml = "", .env = {}});
    const int port = server.port();

    constexpr int kRequests = 20000;
    std::string all;
    for (int i = 0; i < kRequests; ++i) {
        all += "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    rs::RawClient client(port);
    // Sent while the answers are read, so that neither side waits for room.
    vt::TestThreads sender;
    sender.start([&] { EXPECT_TRUE(client.send(all)); });
    for (int i = 0; i < kRequests; ++i) {
        const auto answer = client.readResponse(vt::kEventLimit);
        ASSERT_TRUE(answer) << "answer " << i << " never came";
        ASSERT_EQ(rs::statusOf(*answer), 200) << "answer " << i;
    }
    sender.join();

    rs::RawClient after(port);
    ASSERT_TRUE(after.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto served = after.readResponse(vt::kEventLimit);
    ASSERT_TRUE(served);
    EXPECT_EQ(rs::statusOf(*served), 200);
}

TEST(HeldConnections, ConnectionsWithoutARequestAreClosedAfterTheHeaderLimit) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  header_seconds: 2\n  client_idle_seconds: 3600\n"
                                   "  answer_idle_seconds: 3600\n",
                           .env = {}});
    const int port = server.port();

    std::vector<std::unique_ptr<rs::RawClient>> silent;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<rs::RawClient>(port));
    }
    // Half a header, then nothing.
    rs::RawClient half(port);
    ASSERT_TRUE(half.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // One request answered, then nothing: idle on a kept-alive connection.
    rs::RawClient idle(port);
    ASSERT_TRUE(idle.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto answered = idle.readResponse(vt::kEventLimit);
    ASSERT_TRUE(answered);
    EXPECT_EQ(rs::statusOf(*answered), 200);

    // A header that never ends, a byte every 100 ms: each byte is progress,
    // none extends the limit.
    std::atomic<bool> trickleCut{false};
    std::atomic<int> trickled{0};
    vt::TestThreads trickler([&] { trickleCut = true; });
    trickler.start([&] {
        rs::RawClient client(port);
        client.setSendTimeout(1s);
        const std::string header = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t i = 0; i < 5000 && !trickleCut; ++i) {
            const char c = i < header.size() ? header[i] : 'a';
            if (!client.send(std::string_view(&c, 1))) {
                trickleCut = true;
                break;
            }
            ++trickled;
            bool ended = false;
            client.readSome(100ms, &ended);
            trickleCut = ended;
        }
    });

    for (std::size_t i = 0; i < silent.size(); ++i) {
        EXPECT_TRUE(silent[i]->closedByPeer(kPatience)) << "silent connection " << i << " was never closed";
    }
    EXPECT_TRUE(half.closedByPeer(kPatience)) << "a half header was never closed";
    EXPECT_TRUE(idle.closedByPeer(kPatience)) << "an idle kept-alive connection was never closed";
    trickler.join();
    EXPECT_TRUE(trickleCut) << "a header trickling in was never closed (" << trickled << " bytes sent)";

    // A client with a prompt request is served as ever.
    rs::RawClient prompt(port);
    ASSERT_TRUE(prompt.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto served = prompt.readResponse(vt::kEventLimit);
    ASSERT_TRUE(served);
    EXPECT_EQ(rs::statusOf(*served), 200);
}

TEST(HeldConnections, ANewConnectionTakesThePlaceOfTheOneWaitingLongest) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  header_seconds: 3600\n  max_connections: 24\n"
                                   "  connections_per_address: 8\n",
                           .env = {}});
    const int port = server.port();
    const int pid = server.process().pid();

    // One stranger's address holds at most its 8: its older connections give
    // way to its newer ones, oldest first.
    std::vector<std::unique_ptr<Peer>> stranger;
    for (int i = 0; i < 20; ++i) {
        stranger.push_back(std::make_unique<Peer>("127.0.0.2", port));
        ASSERT_TRUE(stranger.back()->connected());
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(stranger[i]->closedByServer(kPatience)) << "the stranger's connection " << i << " stayed";
    }
    EXPECT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, port) == 8; }))
        << rs::heldConnections(pid, port) << " connections held";

    // Two more addresses fill the server's 24.
    std::vector<std::unique_ptr<Peer>> others;
    for (const char* source : {"127.0.0.3", "127.0.0.4"}) {
        for (int i = 0; i < 8; ++i) {
            others.push_back(std::make_unique<Peer>(source, port));
            ASSERT_TRUE(others.back()->connected());
        }
    }
    EXPECT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, port) == 24; }))
        << rs::heldConnections(pid, port) << " connections held";

    // A client with a request still gets through, in the place of the
    // connection that waited longest.
    const auto health = vt::request("GET", server.baseUrl() + "/health");
    EXPECT_EQ(health.status, 200) << health.body;
    EXPECT_TRUE(stranger[12]->closedByServer(kPatience)) << "the connection waiting longest stayed";
}

// Connections whose requests wait for their turns, with their clients gone,
// make no progress: a new connection of their address takes the place of
// one of them. The business's turns are held meanwhile by lists kept in the
// database by a lock the test takes, with a wait for a turn far longer than
// the test.
/// Sends `count` lists of the owner's suppliers, each on a connection of its
/// own from `from` (the system's choice when empty), into `clients`.
void askLists(int port, const authtest::SignedInOwner& owner, int count, const std::string& from,
              std::vector<std::unique_ptr<rs::RawClient>>& clients) {
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<rs::RawClient>(port, from));
        ASSERT_TRUE(clients.back()->send(rs::rawGet("/api/suppliers", owner.headers())));
    }
}

/// True once the server's figures show `running` list turns held.
template <typename Stats>
bool turnsRunning(const Stats& stats, std::int64_t running) {
    return vt::eventually([&] { return stats().at("list_turns_running").as_int64() == running; });
}

/// True once the server's figures show `waiting` lists waiting for a turn.
template <typename Stats>
bool turnsWaiting(const Stats& stats, std::int64_t waiting) {
    return vt::eventually([&] { return stats().at("list_turns_waiting").as_int64() == waiting; });
}

/// True once the server's figures show no list turn held and none waited for.
template <typename Stats>
bool turnsIdle(const Stats& stats) {
    return vt::eventually([&] {
        const auto figures = stats();
        return figures.at("list_turns_running").as_int64() == 0 && figures.at("list_turns_waiting").as_int64() == 0;
    });
}

/// A server whose lists may wait an hour for a turn, with the business's
/// suppliers locked so that every list of them waits; `holdTheTurns` has
/// lists of the business's own (`holders`) take all its turns.
struct HeldTurns {
    HeldTurns(const std::string& email, const std::string& name)
        : shop(authtest::createOwner(*db.pool(), email, name)),
          server({.databaseUrl = db.url(),
                  .yaml = "server:\n  header_seconds: 3600\n  connections_per_address: 8\n"
                          "database:\n  connection_wait_seconds: 3600\n",
                  .env = {}}),
          port(server.port()),
          locker(db.pool()->begin()) {
        locker.exec("LOCK TABLE suppliers IN ACCESS EXCLUSIVE MODE");
    }

    /// Sends the lists that take all the business's turns, and waits until
    /// they hold them.
    void holdTheTurns() {
        ASSERT_NO_FATAL_FAILURE(askLists(port, shop, lists::ListAnswer::kListsPerBusiness, {}, holders));
        ASSERT_TRUE(turnsRunning([this] { return stats(); }, lists::ListAnswer::kListsPerBusiness))
            << "the business's turns were never held";
    }

    /// The server's figures.
    json::Value stats() const { return vt::request("GET", server.baseUrl() + "/debug/db/stats").json(); }

    vt::TestDatabase db;
    authtest::SignedInOwner shop;
    rs::TestServer server;
    int port;
    db::Tx locker;
    std::vector<std::unique_ptr<rs::RawClient>> holders;
};

TEST(HeldConnections, ANewConnectionTakesThePlaceOfRequestsWhoseClientsLeftWhileTheyWaited) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kBound = 8;
    HeldTurns held("waiting@example.com", "Waiting");
    ASSERT_NO_FATAL_FAILURE(held.holdTheTurns());
    auto stats = [&] { return held.stats(); };

    // Another address fills its bound with lists waiting for their turns.
    std::vector<std::unique_ptr<Peer>> waiting;
    for (int i = 0; i < kBound; ++i) {
        waiting.push_back(std::make_unique<Peer>("127.0.0.2", held.port));
        ASSERT_TRUE(waiting.back()->connected());
        ASSERT_TRUE(waiting.back()->send(rs::rawGet("/api/suppliers", held.shop.headers())));
    }
    ASSERT_TRUE(turnsWaiting(stats, kBound)) << "the lists never waited for their turns";

    // Their clients leave, one after sending a stray line end.
    ASSERT_TRUE(waiting[0]->send("\r\n"));
    for (auto& peer : waiting) {
        peer->leave();
    }
    std::vector<bool> closed(kBound, false);
    EXPECT_TRUE(vt::eventually([&] {
        for (int i = 0; i < kBound; ++i) {
            closed[i] = closed[i] || waiting[i]->closedByServer(0ms);
        }
        return std::all_of(closed.begin(), closed.end(), [](bool c) { return c; });
    })) << "the connections of clients that left stayed while their lists waited";
    Peer newcomer("127.0.0.2", held.port);
    ASSERT_TRUE(newcomer.connected());
    ASSERT_TRUE(newcomer.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    std::string answer;
    char scratch[4096];
    for (;;) {
        pollfd p{newcomer.fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(vt::kEventLimit.count())) <= 0) {
            break;
        }
        const ssize_t n = ::recv(newcomer.fd(), scratch, sizeof scratch, 0);
        if (n <= 0) {
            break;
        }
        answer.append(scratch, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(rs::statusOf(answer), 200) << "the newcomer was refused: " << answer;

    // Once the turns come back, those of the clients that left go straight
    // back too.
    held.locker.rollback();
    for (auto& holder : held.holders) {
        const auto listed = holder->readResponse(vt::kEventLimit);
        ASSERT_TRUE(listed) << "a list that held a turn was never answered";
        EXPECT_EQ(rs::statusOf(*listed), 200);
    }
    EXPECT_TRUE(turnsIdle(stats));
}

// Clients that ask for a list behind their business's held turns and leave
// at once, again and again, leave nothing in its line: each request leaves
// it with its client, though neither a turn nor the end of its wait came,
// while the requests of clients still there stay and are answered once the
// turns come back.
TEST(HeldConnections, RequestsWhoseClientsLeftLeaveTheirLineAtOnce) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kCycles = 300;
    constexpr int kStaying = 3;
    HeldTurns held("leaving@example.com", "Leaving");
    ASSERT_NO_FATAL_FAILURE(held.holdTheTurns());
    auto stats = [&] { return held.stats(); };
    std::vector<std::unique_ptr<rs::RawClient>> staying;
    ASSERT_NO_FATAL_FAILURE(askLists(held.port, held.shop, kStaying, "127.0.0.3", staying));
    ASSERT_TRUE(turnsWaiting(stats, kStaying)) << "the lists never waited for their turns";

    for (int i = 0; i < kCycles; ++i) {
        rs::RawClient leaving(held.port, "127.0.0.2");
        ASSERT_TRUE(leaving.send(rs::rawGet("/api/suppliers", held.shop.headers())));
    }
    std::int64_t waiting = -1;
    EXPECT_TRUE(vt::eventually([&] {
        waiting = stats().at("list_turns_waiting").as_int64();
        return waiting == kStaying;
    })) << waiting << " lists wait, of which " << waiting - kStaying << " of clients that left";

    held.locker.rollback();
    for (auto* clients : {&held.holders, &staying}) {
        for (auto& client : *clients) {
            const auto listed = client->readResponse(vt::kEventLimit);
            ASSERT_TRUE(listed) << "a list whose client stayed was never answered";
            EXPECT_EQ(rs::statusOf(*listed), 200);
        }
    }
    EXPECT_TRUE(turnsIdle(stats));
}

// What one business has waiting for its turns is bounded, as everything it
// shares: past its bound, a list of a client that stays is answered busy at
// once, as a list whose wait ran out is, and another business's list still
// waits in its own line.
TEST(HeldConnections, ABusinessPastItsBoundOfWaitingListsIsAnsweredBusy) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kShare = 5;
    constexpr int kPerAddress = 64;
    const int bound = std::max(lists::ListTurns::kLeastWaiting, lists::ListTurns::kWaitingPerTurn * kShare);
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "crowded@example.com", "Crowded");
    const auto other = authtest::createOwner(*db.pool(), "other@example.com", "Other");
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  header_seconds: 3600\n  connections_per_address: " +
                                   std::to_string(kPerAddress) +
                                   "\ndatabase:\n  connection_wait_seconds: 3600\n  list_connections: " +
                                   std::to_string(kShare) + "\n",
                           .env = {}});
    const int port = server.port();
    auto stats = [&] { return vt::request("GET", server.baseUrl() + "/debug/db/stats").json(); };

    auto locker = db.pool()->begin();
    locker.exec("LOCK TABLE suppliers IN ACCESS EXCLUSIVE MODE");
    std::vector<std::unique_ptr<rs::RawClient>> clients;
    int next = 0;
    // Clients from as many loopback addresses as the bound per address asks.
    auto ask = [&](const authtest::SignedInOwner& owner) -> rs::RawClient& {
        const std::string from = "127.0.1." + std::to_string(1 + next++ / kPerAddress);
        clients.push_back(std::make_unique<rs::RawClient>(port, from));
        EXPECT_TRUE(clients.back()->send(rs::rawGet("/api/suppliers", owner.headers())));
        return *clients.back();
    };
    for (int i = 0; i < lists::ListAnswer::kListsPerBusiness; ++i) {
        ask(shop);
    }
    ASSERT_TRUE(turnsRunning(stats, lists::ListAnswer::kListsPerBusiness)) << "the business's turns were never held";
    for (int i = 0; i < bound; ++i) {
        ask(shop);
    }
    ASSERT_TRUE(turnsWaiting(stats, bound)) << "the lists never waited for their turns";

    rs::RawClient& crowded = ask(shop);
    const auto refused = crowded.readResponse(vt::kEventLimit);
    ASSERT_TRUE(refused) << "the list past the bound was never answered";
    EXPECT_EQ(rs::statusOf(*refused), 503) << *refused;
    EXPECT_NE(refused->find(R"("code":"server_busy")"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("Retry-After: 5"), std::string::npos) << *refused;
    // Another business's list takes the turn kept for a business's first
    // lists, and runs.
    rs::RawClient& runs = ask(other);
    ASSERT_TRUE(vt::eventually([&] {
        return stats().at("list_turns_running").as_int64() == lists::ListAnswer::kListsPerBusiness + 1;
    })) << "another business's list was not let in";
    EXPECT_EQ(stats().at("list_turns_waiting").as_int64(), bound);

    locker.rollback();
    const auto listed = runs.readResponse(vt::kEventLimit);
    ASSERT_TRUE(listed) << "another business's list was never answered";
    EXPECT_EQ(rs::statusOf(*listed), 200);
    EXPECT_TRUE(turnsIdle(stats));
}

/// The files the process holds open.
int openFiles(int pid) {
    int count = 0;
    if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] == '.' ? 0 : 1;
        }
        ::closedir(dir);
    }
    return count;
}

TEST(HeldConnections, OutOfOpenFilesTheServerLetsTheLongestWaitingGoAndServes) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  header_seconds: 3600\n  max_connections: 100000\n"
                                   "  connections_per_address: 100000\n",
                           .env = {}});
    const int port = server.port();
    const int pid = server.process().pid();
    ASSERT_EQ(vt::request("GET", server.baseUrl() + "/health").status, 200);

    // Room for 16 more open files, then 40 connections that send nothing.
    const rlimit limit{static_cast<rlim_t>(openFiles(pid) + 16), static_cast<rlim_t>(openFiles(pid) + 16)};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<Peer>("127.0.0.2", port));
        ASSERT_TRUE(silent.back()->connected());
    }

    // The oldest gave way to the later ones, and a request still gets through.
    EXPECT_TRUE(silent[0]->closedByServer(kPatience)) << "the longest waiting connection stayed";
    const auto health = vt::request("GET", server.baseUrl() + "/health");
    EXPECT_EQ(health.status, 200) << health.body;
    EXPECT_EQ(::kill(pid, 0), 0) << "the server is gone";
}

} // namespace
