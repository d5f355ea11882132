// Lists whose readers read slowly pause and carry on many times beside
// another shop's till, /health answering all along, and every list comes
// whole. For a
// while the business's turns are held by other lists, kept in the database
// by a lock the test takes, far past the server's wait for a turn: the lists
// whose readers took all they were sent wait for their turns meanwhile,
// holding nothing, and are still answered whole once the turns come back,
// while a newcomer that waited as long is told the server is busy.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

constexpr int kReaders = 40;
constexpr int kRows = 2000; // about 1 MB of ledger each
/// What a reader takes in one step.
constexpr std::size_t kStepBytes = 16 * 1024;

/// Statements of the database waiting for a lock.
std::int64_t lockWaits(db::Pool& pool) {
    return pool
        .exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
              "AND wait_event_type = 'Lock'")[0]
        .get<std::int64_t>(0);
}

/// A reader of the ledger that takes its answer only in the test's steps.
struct Reader {
    std::unique_ptr<rs::RawClient> client;
    std::string raw;
    bool ended = false;
    /// Answers 503 before their header (no room for a first piece), asked
    /// again.
    int refused = 0;
};

class WaitingLists : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
        shop.emplace(authtest::createOwner(*db->pool(), "waiting@example.com", "Waiting"));
        rs::seedLedger(*db->pool(), shop->businessId, kRows);
        // The till is another shop's, so that its sales do not change the
        // ledger being listed.
        till.emplace(authtest::createOwner(*db->pool(), "till@example.com", "Till"));
        item = db->pool()
                   ->exec("INSERT INTO stock_items (business_id, name, quantity, selling_price) "
                          "VALUES ($1, 'Soap', 100000, 2.5) RETURNING id::text",
                          {till->businessId})[0]
                   .get<std::string>(0);
        // A small spool, so that the lists pause again and again; a wait for
        // a turn of one second; and no limit of the readers' own that a test
        // step could reach.
        server.emplace(rs::ServerSetup{.databaseUrl = db->url(),
                                       .yaml = "server:\n  spool_megabytes: 2\n  spool_share_megabytes: 1\n"
                                               "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n"
                                               "database:\n  connection_wait_seconds: 1\n",
                                       .env = {}});
        base = server->baseUrl();
    }

    void ask(Reader& reader) {
        auto headers = shop->headers();
        headers["Connection"] = "close";
        reader.client = std::make_unique<rs::RawClient>(server->port());
        reader.client->shrinkReceiveBuffer(64 * 1024);
        reader.raw.clear();
        ASSERT_TRUE(reader.client->send(rs::rawGet("/api/finance/transactions", headers)));
    }

    /// One step of every reader whose answer has bytes waiting: at most
    /// `kStepBytes` each. A list refused before its header is asked again.
    /// Waits up to `patience` for any; false when none came.
    bool step(std::vector<Reader>& readers, std::chrono::milliseconds patience) {
        std::vector<pollfd> fds;
        std::vector<Reader*> of;
        for (Reader& reader : readers) {
            if (!reader.ended) {
                fds.push_back(pollfd{reader.client->fd(), POLLIN, 0});
                of.push_back(&reader);
            }
        }
        if (fds.empty() || ::poll(fds.data(), fds.size(), static_cast<int>(patience.count())) <= 0) {
            return false;
        }
        char buffer[kStepBytes];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            Reader& reader = *of[i];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                reader.raw.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                if (rs::statusOf(reader.raw) == 503) {
                    ++reader.refused;
                    ask(reader);
                } else {
                    reader.ended = true;
                }
            }
        }
        return true;
    }

    /// The till sells, and /health answers.
    void sellAndCheckHealth() {
        auto headers = till->headers();
        headers["Content-Type"] = "application/json";
        const auto sale = vt::request("POST", base + "/api/pos/sales",
                                      R"({"amount_paid":2.5,"items":[{"stock_item_id":")" + item +
                                          R"(","quantity":1,"unit_price":2.5}]})",
                                      headers);
        EXPECT_EQ(sale.status, 201) << sale.body.substr(0, 300);
        ++sales;
        const auto health = vt::request("GET", base + "/health");
        EXPECT_EQ(health.status, 200) << "/health did not answer";
    }

    /// What the readers took, for messages.
    static std::string progress(const std::vector<Reader>& readers) {
        std::size_t bytes = 0;
        int ended = 0;
        for (const Reader& reader : readers) {
            bytes += reader.raw.size();
            ended += reader.ended ? 1 : 0;
        }
        return std::to_string(bytes) + " bytes read, " + std::to_string(ended) + " answers ended";
    }

    json::Value stats() { return vt::request("GET", base + "/debug/db/stats").json(); }

    std::optional<vt::TestDatabase> db;
    std::optional<authtest::SignedInOwner> shop;
    std::optional<authtest::SignedInOwner> till;
    std::string item;
    std::optional<rs::TestServer> server;
    std::string base;
    int sales = 0;
};

TEST_F(WaitingLists, ListsThatPauseAndWaitForTheirTurnsComeWholeBesideATill) {
    std::vector<Reader> readers(kReaders);
    for (Reader& reader : readers) {
        ASSERT_NO_FATAL_FAILURE(ask(reader));
    }
    // The first lists have begun, far from their ends; the others wait for
    // their turns, or are refused before their header and ask again.
    while (std::none_of(readers.begin(), readers.end(),
                        [](const Reader& reader) { return rs::statusOf(reader.raw) == 200 && !reader.ended; })) {
        ASSERT_TRUE(step(readers, vt::kEventLimit)) << "no list's answer came: " << progress(readers);
    }

    // With nothing read meanwhile, every list pauses (or has written its
    // whole answer, or is refused): none runs or waits. The business's turns
    // together write more than the spool and the sockets hold, so some
    // lists pause.
    json::Value figures;
    ASSERT_TRUE(vt::eventually([&] {
        figures = stats();
        return figures.at("list_turns_running").as_int64() == 0 && figures.at("list_turns_waiting").as_int64() == 0;
    })) << "the lists never paused: " << json::stringify(figures);

    // Three lists of the business take its turns and stay in the database.
    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE suppliers IN ACCESS EXCLUSIVE MODE");
    std::vector<std::unique_ptr<rs::RawClient>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(std::make_unique<rs::RawClient>(server->port()));
        ASSERT_TRUE(holders.back()->send(rs::rawGet("/api/suppliers", shop->headers())));
    }
    ASSERT_TRUE(vt::eventually([&] {
        figures = stats();
        return figures.at("list_turns_running").as_int64() == 3 && lockWaits(*db->pool()) == 3;
    })) << "the business's turns were never held: " << json::stringify(figures);

    // The readers take what they were sent; their lists carry on and wait
    // for the turns, past the server's wait.
    ASSERT_TRUE(vt::eventually([&] {
        while (step(readers, std::chrono::milliseconds(0))) {
        }
        figures = stats();
        return figures.at("list_turns_waiting").as_int64() > 0;
    })) << "no list waited for its turn: " << json::stringify(figures) << "; " << progress(readers);
    sellAndCheckHealth();
    // A newcomer that came after them waits its whole wait and is refused:
    // those that came before it waited longer still.
    const auto newcomer = vt::request("GET", base + "/api/finance/transactions", {}, shop->headers());
    EXPECT_EQ(newcomer.status, 503) << newcomer.body.substr(0, 300);
    sellAndCheckHealth();
    locker.rollback();

    // Then they are read in steps to their ends, the till selling beside.
    for (int round = 0; !std::all_of(readers.begin(), readers.end(), [](const Reader& r) { return r.ended; });
         ++round) {
        ASSERT_TRUE(step(readers, vt::kEventLimit)) << "nothing came for the event limit";
        if (round % 50 == 0) {
            sellAndCheckHealth();
        }
    }
    int refused = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const Reader& reader = readers[i];
        refused += reader.refused;
        EXPECT_EQ(rs::ledgerRows(reader.raw, true), kRows)
            << "list " << i << ": " << reader.raw.size() << " bytes, "
            << reader.raw.substr(0, reader.raw.find("\r\n"));
    }
    for (auto& holder : holders) {
        const auto answer = holder->readResponse(vt::kEventLimit);
        ASSERT_TRUE(answer) << "a list that held a turn was never answered";
        EXPECT_EQ(rs::statusOf(*answer), 200) << answer->substr(0, 300);
    }
    sellAndCheckHealth();
    // Each list paused more than once; what was refused before its header
    // was asked again.
    std::printf("readers %d, refused before their header %d, sales %d\n", kReaders, refused, sales);
    // Every list gave back its connection.
    ASSERT_TRUE(vt::eventually([&] {
        figures = stats();
        return figures.at("acquired_conns").as_int64() == 0 && figures.at("list_turns_running").as_int64() == 0;
    })) << json::stringify(figures);
}

} // namespace
