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
#include "lib/core/lists/list_answer.hpp"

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

/// A reader of the ledger that takes its answer only in the test's steps;
/// one whose `of` is unset asks for the waiting shop's list.
using Reader = rs::ListReader;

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
        auto headers = (reader.of != nullptr ? *reader.of : *shop).headers();
        headers["Connection"] = "close";
        reader.client = std::make_unique<rs::RawClient>(server->port());
        reader.client->shrinkReceiveBuffer(64 * 1024);
        reader.raw.clear();
        ASSERT_TRUE(reader.client->send(rs::rawGet("/api/finance/transactions", headers)));
    }

    /// One step of every reader: at most `kStepBytes` each, a list refused
    /// before its header asked again. Waits up to `patience` for any; false
    /// when none came.
    bool step(std::vector<Reader>& readers, std::chrono::milliseconds patience) {
        return rs::stepReaders(readers, patience, kStepBytes, [this](Reader& reader) { ask(reader); });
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

    /// What each reader took, for messages.
    static std::string sizes(const std::vector<Reader>& readers) {
        std::string text;
        for (const Reader& reader : readers) {
            text += std::to_string(reader.raw.size()) + (reader.ended ? " (ended) " : " ");
        }
        return text;
    }

    json::Value stats() { return vt::request("GET", base + "/debug/db/stats").json(); }

    /// Transactions left open and idle: the keeper's, while a list holds its
    /// moment; but the test's own of backend `except`.
    std::int64_t idleInTransaction(std::int64_t except = 0) {
        return db->pool()
            ->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND state = 'idle in transaction' AND pid <> $1",
                   {std::to_string(except)})[0]
            .get<std::int64_t>(0);
    }

    /// Asks for the one reader's list, takes its header and waits until it
    /// has paused.
    void askUntilPaused(std::vector<Reader>& one) {
        ASSERT_NO_FATAL_FAILURE(ask(one[0]));
        while (rs::statusOf(one[0].raw) != 200) {
            ASSERT_TRUE(step(one, vt::kEventLimit)) << "the list's header never came";
            ASSERT_FALSE(one[0].ended) << one[0].raw.substr(0, 300);
        }
        ASSERT_NO_FATAL_FAILURE(awaitPaused());
    }

    /// Every list of the server has paused: none runs or waits for a turn.
    void awaitPaused() {
        json::Value figures;
        ASSERT_TRUE(vt::eventually([&] {
            figures = stats();
            return figures.at("list_turns_running").as_int64() == 0 &&
                   figures.at("list_turns_waiting").as_int64() == 0;
        })) << "the lists never paused: " << json::stringify(figures);
    }

    /// A server whose answer spool is one business's share, 1 MB, so that a
    /// business's lists together fill it, and a shop whose ledger of `rows`
    /// is several times that.
    void restartWithOneShare(int rows) {
        server.reset();
        server.emplace(rs::ServerSetup{.databaseUrl = db->url(),
                                       .yaml = "server:\n  spool_megabytes: 1\n"
                                               "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n",
                                       .env = {}});
        base = server->baseUrl();
        big.emplace(authtest::createOwner(*db->pool(), "big@example.com", "Big"));
        rs::seedLedger(*db->pool(), big->businessId, rows);
    }

    std::optional<authtest::SignedInOwner> big;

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
        ASSERT_TRUE(step(readers, vt::kEventLimit))
            << "nothing came for the event limit: " << sizes(readers) << "; " << json::stringify(stats());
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

namespace {

// Readers of one business's long ledger, all at once through a spool that
// is its share, each taking what came in turn: every list comes whole, none
// stops for good. A list that paused holding nothing while the others held
// the room was woken never (once in a few dozen lists). The most the others
// took while one reader waited for a byte is printed.
TEST_F(WaitingLists, ReadersOfOneBusinessThroughItsShareEachComeWhole) {
    constexpr int kLongRows = 6000;
    constexpr int kLongReaders = 6;
    ASSERT_NO_FATAL_FAILURE(restartWithOneShare(kLongRows));
    std::vector<Reader> readers(kLongReaders);
    for (Reader& reader : readers) {
        reader.of = &*big;
        ASSERT_NO_FATAL_FAILURE(ask(reader));
    }
    // What the others took since each last took a byte.
    std::vector<std::size_t> othersTook(readers.size(), 0);
    std::size_t longest = 0;
    while (!std::all_of(readers.begin(), readers.end(), [](const Reader& r) { return r.ended; })) {
        std::vector<std::size_t> before;
        for (const Reader& reader : readers) {
            before.push_back(reader.raw.size());
        }
        ASSERT_TRUE(step(readers, vt::kEventLimit)) << "nothing came for the event limit: " << sizes(readers);
        std::size_t took = 0;
        for (std::size_t i = 0; i < readers.size(); ++i) {
            took += readers[i].raw.size() > before[i] ? readers[i].raw.size() - before[i] : 0;
        }
        for (std::size_t i = 0; i < readers.size(); ++i) {
            const bool moved = readers[i].raw.size() != before[i] || readers[i].ended;
            othersTook[i] = moved ? 0 : othersTook[i] + took;
            longest = std::max(longest, othersTook[i]);
        }
    }
    std::printf("the most others took while one reader waited for a byte: %zu bytes\n", longest);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        EXPECT_EQ(rs::ledgerRows(readers[i].raw, true), kLongRows)
            << "list " << i << ": " << readers[i].raw.size() << " bytes, "
            << readers[i].raw.substr(0, readers[i].raw.find("\r\n"));
    }
}

// A list paused for its reader whose client leaves ends at once: its socket
// closes and its moment goes, though its reader took nothing and no room or
// turn came for it.
TEST_F(WaitingLists, AListWhoseClientLeavesWhilePausedEndsAndLetsItsMomentGo) {
    ASSERT_NO_FATAL_FAILURE(restartWithOneShare(8000));
    Reader reader;
    reader.of = &*big;
    ASSERT_NO_FATAL_FAILURE(ask(reader));
    std::vector<Reader> one(1);
    one[0] = std::move(reader);
    while (rs::statusOf(one[0].raw) != 200) {
        ASSERT_TRUE(step(one, vt::kEventLimit)) << "the list's header never came";
        ASSERT_FALSE(one[0].ended) << one[0].raw.substr(0, 300);
    }
    ASSERT_NO_FATAL_FAILURE(awaitPaused());
    ASSERT_GE(idleInTransaction(), 1) << "the paused list's moment is not kept";

    // The client ends its side, reading nothing more.
    ASSERT_EQ(::shutdown(one[0].client->fd(), SHUT_WR), 0);
    const int pid = server->process().pid();
    EXPECT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, server->port()) == 0; }))
        << "the connection of a list whose client left is still held";
    EXPECT_TRUE(vt::eventually([&] { return idleInTransaction() == 0; }))
        << "the moment of a list whose client left is still kept";
    EXPECT_NE(server->process().log().find("the client left while its list waited"), std::string::npos);
    bool ended = false;
    const std::string rest = rs::readRest(*one[0].client, true, ended);
    EXPECT_TRUE(ended);
    EXPECT_FALSE((one[0].raw + rest).ends_with("\r\n0\r\n\r\n")) << "the list came whole";
}

// A list whose client leaves while the list is being written, not paused
// (the spool has room for all of it), ends at once and is logged as a client
// that left: no error answer, no failure in the log.
TEST_F(WaitingLists, AListWhoseClientLeavesWhileItIsWrittenEndsAsAClientThatLeft) {
    server.reset();
    server.emplace(rs::ServerSetup{.databaseUrl = db->url(), .yaml = "", .env = {}});
    base = server->baseUrl();
    big.emplace(authtest::createOwner(*db->pool(), "big@example.com", "Big"));
    rs::seedLedger(*db->pool(), big->businessId, 40000);
    auto headers = big->headers();
    headers["Connection"] = "close";
    auto client = std::make_unique<rs::RawClient>(server->port());
    ASSERT_TRUE(client->send(rs::rawGet("/api/finance/transactions", headers)));
    const std::string first = client->read(kStepBytes, vt::kEventLimit);
    ASSERT_EQ(rs::statusOf(first), 200) << first.substr(0, 300);
    ASSERT_GE(first.size(), kStepBytes) << "the list's first rows never came";
    // Gone with what it was sent unread: the server's next write is refused.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(client->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    client.reset();

    const auto reading = [&] {
        return db->pool()
            ->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND backend_type = 'client backend' AND xact_start IS NOT NULL AND pid <> pg_backend_pid()")[0]
            .get<std::int64_t>(0);
    };
    EXPECT_TRUE(vt::eventually([&] { return reading() == 0; })) << "the list's read goes on without its client";
    const auto logged = [&] {
        const std::string log = server->process().log();
        return log.find("the client left before its answer was whole") != std::string::npos ||
               log.find("the client left while its list waited") != std::string::npos;
    };
    EXPECT_TRUE(vt::eventually(logged)) << server->process().log();
    const std::string log = server->process().log();
    EXPECT_EQ(log.find("status=500"), std::string::npos) << log;
    EXPECT_EQ(log.find("[Recovery]"), std::string::npos) << log;
}

// A paused list whose client sent a little more before it left (a stray line
// end, a next request) ends at once, as one whose client sent nothing more:
// its socket closes, its moment goes, and it is logged as the client that
// left. A client that stays has its next request, sent while its list
// paused, answered after the list.
TEST_F(WaitingLists, AListWhoseClientSentMoreAndLeftEndsAndOneThatStaysIsAnsweredAfterIt) {
    ASSERT_NO_FATAL_FAILURE(restartWithOneShare(8000));
    const std::string next = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int pid = server->process().pid();
    for (const std::string& more : {std::string("\r\n"), next}) {
        SCOPED_TRACE("sent " + std::to_string(more.size()) + " bytes more");
        std::vector<Reader> one(1);
        one[0].of = &*big;
        ASSERT_NO_FATAL_FAILURE(askUntilPaused(one));
        ASSERT_GE(idleInTransaction(), 1) << "the paused list's moment is not kept";

        ASSERT_TRUE(one[0].client->send(more));
        ASSERT_EQ(::shutdown(one[0].client->fd(), SHUT_WR), 0);
        EXPECT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, server->port()) == 0; }))
            << "the connection of a list whose client left is still held";
        EXPECT_TRUE(vt::eventually([&] { return idleInTransaction() == 0; }))
            << "the moment of a list whose client left is still kept";
    }
    const std::string log = server->process().log();
    std::size_t told = 0;
    for (std::size_t at = log.find("the client left while its list waited"); at != std::string::npos;
         at = log.find("the client left while its list waited", at + 1)) {
        ++told;
    }
    EXPECT_EQ(told, 2u) << "a list whose client left was not logged as such";

    // A client that stays: its list is kept alive, and its next request
    // comes while the list is paused.
    auto headers = big->headers();
    rs::RawClient stays(server->port());
    stays.shrinkReceiveBuffer(64 * 1024);
    ASSERT_TRUE(stays.send(rs::rawGet("/api/finance/transactions", headers)));
    std::string raw;
    while (rs::statusOf(raw) != 200) {
        bool ended = false;
        raw += stays.readSome(vt::kEventLimit, &ended);
        ASSERT_FALSE(ended) << raw.substr(0, 300);
    }
    ASSERT_NO_FATAL_FAILURE(awaitPaused());
    ASSERT_TRUE(stays.send(next));
    const std::string listEnd = "\r\n0\r\n\r\n";
    while (raw.find(listEnd) == std::string::npos || !raw.ends_with("}")) {
        bool ended = false;
        const std::string more = stays.readSome(vt::kEventLimit, &ended);
        ASSERT_FALSE(more.empty() && !ended) << "nothing came for the event limit";
        raw += more;
        if (ended) {
            break;
        }
    }
    const std::size_t end = raw.find(listEnd);
    ASSERT_NE(end, std::string::npos) << "the list never ended";
    EXPECT_EQ(rs::ledgerRows(raw.substr(0, end + listEnd.size()), true), 8000);
    EXPECT_EQ(rs::statusOf(raw.substr(end + listEnd.size())), 200) << raw.substr(end, 300);
}

// A paused list whose client leaves while it waits for its turn again lets
// its moment go at once, though no turn came: the business's turns are held
// meanwhile by lists kept in the database by a lock the test takes. Once they
// end, its place in the line gives its turn straight back.
TEST_F(WaitingLists, AListWhoseClientLeavesWhileItWaitsForItsTurnLetsItsMomentGo) {
    ASSERT_NO_FATAL_FAILURE(restartWithOneShare(8000));
    std::vector<Reader> one(1);
    one[0].of = &*big;
    ASSERT_NO_FATAL_FAILURE(askUntilPaused(one));

    auto locker = db->pool()->begin();
    const auto lockerPid = locker.exec("SELECT pg_backend_pid()::bigint")[0].get<std::int64_t>(0);
    locker.exec("LOCK TABLE suppliers IN ACCESS EXCLUSIVE MODE");
    std::vector<std::unique_ptr<rs::RawClient>> holders;
    for (int i = 0; i < lists::ListAnswer::kListsPerBusiness; ++i) {
        holders.push_back(std::make_unique<rs::RawClient>(server->port()));
        ASSERT_TRUE(holders.back()->send(rs::rawGet("/api/suppliers", big->headers())));
    }
    json::Value figures;
    ASSERT_TRUE(vt::eventually([&] {
        figures = stats();
        return figures.at("list_turns_running").as_int64() == lists::ListAnswer::kListsPerBusiness &&
               lockWaits(*db->pool()) == lists::ListAnswer::kListsPerBusiness;
    })) << "the business's turns were never held: " << json::stringify(figures);

    // The reader takes what it was sent: its list carries on, and waits for
    // its turn.
    ASSERT_TRUE(vt::eventually([&] {
        while (step(one, std::chrono::milliseconds(0))) {
        }
        figures = stats();
        return figures.at("list_turns_waiting").as_int64() == 1;
    })) << "the list never waited for its turn: " << json::stringify(figures);
    ASSERT_FALSE(one[0].ended);
    ASSERT_EQ(idleInTransaction(lockerPid), 1) << "the waiting list's moment is not kept";

    ASSERT_EQ(::shutdown(one[0].client->fd(), SHUT_WR), 0);
    EXPECT_TRUE(vt::eventually([&] { return idleInTransaction(lockerPid) == 0; }))
        << "the moment of a list whose client left while it waited for its turn is still kept";
    EXPECT_EQ(stats().at("list_turns_running").as_int64(), lists::ListAnswer::kListsPerBusiness)
        << "a turn came meanwhile: nothing tested";

    // The turns come back; the place of the list that is gone gives its
    // turn straight back, and the business lists on.
    locker.rollback();
    for (auto& holder : holders) {
        const auto answer = holder->readResponse(vt::kEventLimit);
        ASSERT_TRUE(answer) << "a list that held a turn was never answered";
        EXPECT_EQ(rs::statusOf(*answer), 200) << answer->substr(0, 300);
    }
    ASSERT_TRUE(vt::eventually([&] {
        figures = stats();
        return figures.at("list_turns_running").as_int64() == 0 && figures.at("list_turns_waiting").as_int64() == 0 &&
               figures.at("acquired_conns").as_int64() == 0;
    })) << json::stringify(figures);
    const auto after = vt::request("GET", base + "/api/suppliers", {}, big->headers());
    EXPECT_EQ(after.status, 200) << after.body.substr(0, 300);
}

} // namespace
