// Answers that their clients do not take wait in the spool, each business
// within its share of bytes: a business that has filled its share gets 503
// for its next large answer, and while the spool is full a large answer of
// another business is answered 503 before its header, never a 200 cut short;
// once the room comes free the answer is served whole. A list holds no more
// than what its client has not taken: it goes out as it is written, and when
// its room is full it pauses after its last row and carries on from there
// once its client has taken what the spool holds, so a list far larger than
// the spool comes whole, in its order, every row once, as it was when it
// began. Room
// a business holds past its share while others want none is lent: when
// other businesses come, its unread answers give it back, and theirs are
// served. A
// business's lists read steadily come whole however far past its share
// their writers run ahead of their clients, and lists that fill the whole
// spool while their clients read nothing are each whole or 503, never cut.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

/// Shares of 20 MB in a spool of 34 MB: one answer of about 16 MB fits a
/// share, a second one does not, and two of them, less the at most 4 MB that
/// each one's socket takes at once, leave room neither for a third nor for
/// the whole share that a list counts while it is written.
constexpr std::string_view kSmallSpool =
    "server:\n  spool_megabytes: 34\n  spool_share_megabytes: 20\n  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n";

class SpoolShares : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
        for (const char* name : {"hog", "second", "third"}) {
            shops.push_back(authtest::createOwner(*db->pool(), std::string(name) + "@example.com", name));
            sales.push_back(seedLargeSale(shops.back().businessId));
        }
        // A ledger long enough to be sent in pieces.
        rs::seedLedger(*db->pool(), shops[2].businessId, 5000);
        server.emplace(rs::ServerSetup{.databaseUrl = db->url(), .yaml = std::string(kSmallSpool), .env = {}});
    }

    std::string seedLargeSale(const std::string& businessId) { return rs::seedLargeSale(*db->pool(), businessId); }

    /// A client of the shop that asks for its large sale and reads nothing
    /// but the answer's status line, once it has come.
    std::unique_ptr<rs::RawClient> unreadSale(std::size_t shop) {
        auto client = std::make_unique<rs::RawClient>(server->port());
        client->shrinkReceiveBuffer();
        EXPECT_TRUE(client->send(rs::rawGet("/api/pos/sales/" + sales[shop], shops[shop].headers())));
        return client;
    }

    std::optional<vt::TestDatabase> db;
    std::vector<authtest::SignedInOwner> shops;
    std::vector<std::string> sales;
    std::optional<rs::TestServer> server;
};

TEST_F(SpoolShares, EachBusinessSpoolsWithinItsShareAndOthersAreAnswered503BeforeTheirHeader) {
    const std::string base = server->baseUrl();
    auto busy = [](const vt::HttpResponse& res) {
        return res.status == 503 && res.json().at("error").at("code").as_string() == "server_busy";
    };

    // The hog's unread sale holds most of its share.
    auto hogFirst = unreadSale(0);
    EXPECT_EQ(rs::statusOf(hogFirst->read(12, vt::kEventLimit)), 200);
    // Its next one does not fit: 503, whole, before any of the sale.
    auto hogSecond = unreadSale(0);
    const auto refused = hogSecond->readResponse(vt::kEventLimit);
    ASSERT_TRUE(refused) << "the hog's second unread sale was not answered whole";
    EXPECT_EQ(rs::statusOf(*refused), 503) << refused->substr(0, 300);
    EXPECT_NE(refused->find("Retry-After: 5"), std::string::npos) << refused->substr(0, 300);

    // A second business's sale is spooled beside it.
    auto secondFirst = unreadSale(1);
    EXPECT_EQ(rs::statusOf(secondFirst->read(12, vt::kEventLimit)), 200);

    // The spool is full: the third business's sale is answered 503 before
    // its header, never cut; its ledger, which holds only what its client has
    // not taken, goes out whole beside it.
    const auto headers = shops[2].headers();
    const auto sale = vt::request("GET", base + "/api/pos/sales/" + sales[2], {}, headers);
    EXPECT_TRUE(busy(sale)) << sale.status << " " << sale.body.substr(0, 300);
    const auto ledger = vt::request("GET", base + "/api/finance/transactions", {}, headers);
    ASSERT_EQ(ledger.status, 200) << ledger.body.substr(0, 300);
    EXPECT_EQ(ledger.json().at("transactions").as_array().size(), 5000u);

    // Once the other clients are gone, their room comes free and both are
    // served whole.
    hogFirst.reset();
    hogSecond.reset();
    secondFirst.reset();
    vt::HttpResponse whole;
    EXPECT_TRUE(vt::eventually([&] {
        whole = vt::request("GET", base + "/api/pos/sales/" + sales[2], {}, headers);
        return whole.status != 503;
    })) << "the room never came free";
    ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300);
    EXPECT_EQ(whole.json().at("items").as_array().size(), 1000u);
    const auto wholeLedger = vt::request("GET", base + "/api/finance/transactions", {}, headers);
    ASSERT_EQ(wholeLedger.status, 200) << wholeLedger.body.substr(0, 300);
    EXPECT_EQ(wholeLedger.json().at("transactions").as_array().size(), 5000u);
}

// Six ledgers of about 6 MB at once, each read at 1 MB/s (far above the
// least rate), against a share of 4 MB: their writers, at the database's
// speed, run far past the share, yet every list is 200 and whole.
TEST(BusinessLists, ListsReadSteadilyComeWholeFarPastTheirShare) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kLists = 6;
    constexpr int kRows = 20000;
    constexpr std::size_t kBytesPerSecond = 1 << 20;
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "lists@example.com", "Lists");
    rs::seedLedger(*db.pool(), shop.businessId, kRows);
    // The lists beyond the business's turns wait for theirs, however long
    // the machine takes to write the first ones.
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  spool_megabytes: 256\n  spool_share_megabytes: 4\n"
                                   "database:\n  connection_wait_seconds: 3600\n",
                           .env = {}});
    auto headers = shop.headers();
    headers["Connection"] = "close";
    const std::string request = rs::rawGet("/api/finance/transactions", headers);

    std::vector<std::future<std::string>> reads;
    for (int i = 0; i < kLists; ++i) {
        reads.push_back(std::async(std::launch::async, [&] {
            rs::RawClient client(server.port());
            if (!client.send(request)) {
                return std::string();
            }
            // Keeps its pace on average: a late turn reads what it owes.
            std::string raw;
            const auto start = std::chrono::steady_clock::now();
            for (bool ended = false; !ended;) {
                const auto now = std::chrono::steady_clock::now();
                const auto owed = static_cast<std::size_t>(
                    std::chrono::duration<double>(now - start).count() * kBytesPerSecond);
                const std::string more = client.read(owed > raw.size() ? owed - raw.size() : 1, vt::kEventLimit, &ended);
                if (more.empty() && !ended) {
                    break; // nothing came for the event limit
                }
                raw += more;
                std::this_thread::sleep_until(now + std::chrono::milliseconds(50));
            }
            return raw;
        }));
    }
    for (int i = 0; i < kLists; ++i) {
        const std::string raw = reads[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(rs::ledgerRows(raw, true), kRows)
            << "list " << i << ": " << raw.size() << " bytes, " << raw.substr(0, raw.find("\r\n"));
    }
}

// Six ledgers of about 10 MB at once whose clients read nothing until each has
// its status line, in a spool with room for just two of them beside the share
// kept free: every answer is a whole 200 or a 503 before its header, never a
// 200 cut when the room runs out; and lists written side by side do not all
// run out of room together: one refused gives its room back before another
// asks.
TEST(BusinessLists, ListsThatFillTheSpoolComeWholeOrAre503NeverCut) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kLists = 6;
    constexpr int kRows = 20000;
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "full@example.com", "Full");
    rs::seedLedger(*db.pool(), shop.businessId, kRows);
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  spool_megabytes: 24\n  spool_share_megabytes: 4\n"
                                   "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n"
                                   "database:\n  connection_wait_seconds: 2\n",
                           .env = {}});
    auto headers = shop.headers();
    headers["Connection"] = "close";
    const std::string request = rs::rawGet("/api/finance/transactions", headers);

    std::vector<std::unique_ptr<rs::RawClient>> clients;
    for (int i = 0; i < kLists; ++i) {
        clients.push_back(std::make_unique<rs::RawClient>(server.port()));
        ASSERT_TRUE(clients.back()->send(request));
    }
    std::vector<std::string> raws;
    for (auto& client : clients) {
        raws.push_back(client->read(12, vt::kEventLimit));
        ASSERT_EQ(raws.back().size(), 12u) << "no status line came";
    }
    int whole = 0;
    int busy = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        bool ended = false;
        while (!ended) {
            const std::string more = clients[i]->read(1 << 20, vt::kEventLimit, &ended);
            if (more.empty() && !ended) {
                break; // nothing came for the event limit
            }
            raws[i] += more;
        }
        const std::string& raw = raws[i];
        if (rs::statusOf(raw) == 503) {
            ++busy;
            EXPECT_NE(raw.find(R"("code":"server_busy")"), std::string::npos) << raw.substr(0, 300);
            EXPECT_NE(raw.find("Retry-After: 5"), std::string::npos) << raw.substr(0, 300);
            continue;
        }
        ++whole;
        EXPECT_EQ(rs::ledgerRows(raw, true), kRows)
            << "list " << i << ": " << raw.size() << " bytes, " << raw.substr(0, raw.find("\r\n"));
    }
    EXPECT_GE(whole, 1) << "every list ran out of room: none came whole";
    EXPECT_GT(busy, 0) << "the spool never filled: nothing tested";
}

// A ledger of about 12 MB in a spool of 3 MB with shares of 1 MB: its status
// line comes though the list can never be held whole, so it went out before
// it was written. Its client then reads nothing until the list has paused
// (what the spool and the sockets hold is far from the whole answer), and
// rows written into the ledger's end then do not come, since every statement
// of the list sees the ledger as it was when the list began; the whole
// answer, read at full speed, is that ledger in its order, every row exactly
// once.
TEST(BusinessLists, AListLargerThanTheSpoolGoesOutAsWrittenAndComesWholeInOrder) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kRows = 40000;
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "slow@example.com", "Slow");
    rs::seedLedger(*db.pool(), shop.businessId, kRows);
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  spool_megabytes: 3\n  spool_share_megabytes: 1\n"
                                   "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n",
                           .env = {}});
    auto headers = shop.headers();
    headers["Connection"] = "close";
    rs::RawClient client(server.port());
    // Sockets hold a few megabytes at most then, far from the whole answer,
    // so that the list must pause; the buffer stays large enough to be read
    // at full speed.
    client.shrinkReceiveBuffer(256 * 1024);
    ASSERT_TRUE(client.send(rs::rawGet("/api/finance/transactions", headers)));
    std::string raw = client.read(100 * 1024, vt::kEventLimit);
    ASSERT_EQ(rs::statusOf(raw), 200) << raw.substr(0, 300);
    ASSERT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos) << raw.substr(0, 300);

    // The list held its business's turn and a connection when its first
    // piece went; it gives both back when it pauses.
    json::Value stats;
    ASSERT_TRUE(vt::eventually([&] {
        stats = vt::request("GET", server.baseUrl() + "/debug/db/stats").json();
        return stats.at("list_turns_running").as_int64() == 0 && stats.at("acquired_conns").as_int64() == 0;
    })) << "the list never paused: " << json::stringify(stats);

    // Older than every entry: the ledger's last rows, which the list has not
    // reached, since it holds no more than the spool's room.
    db.pool()->exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, "
                    "transaction_type, category, counterparty, account, reference, description, amount, status, "
                    "source) SELECT $1, 'LATE-' || g, DATE '2000-01-01', 'Income', 'Late', 'Party', 'Cash', 'REF', "
                    "'Late entry', 1, 'Pending', 'manual' FROM generate_series(1, 50) g",
                    {shop.businessId});

    bool ended = false;
    raw += rs::readRest(client, true, ended);
    const std::vector<std::string> ids = rs::listedIds(raw, "transactions");
    std::vector<std::string> expected;
    for (const db::Row row : db.pool()->exec(
             "SELECT id::text FROM finance_transactions WHERE business_id = $1 AND category <> 'Late' "
             "ORDER BY transaction_date DESC, created_at DESC, id DESC",
             {shop.businessId})) {
        expected.push_back(row.get<std::string>(0));
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(ids.size(), expected.size()) << raw.size() << " bytes";
    EXPECT_TRUE(ids == expected) << "the list is not the ledger in its order, every row once";
}

// One business's ledgers hold all the spool it may take past its share, a
// share left free, all unread but one, read steadily; then three other
// businesses, one after another, each ask for a ledger within their shares,
// their clients reading nothing until all three have their status lines: the
// room lent comes back from the unread lists, never from the one read, and
// all four are 200 and whole.
TEST(BusinessLists, RoomLentPastAShareComesBackWhenOthersCome) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kLenderLists = 5;
    constexpr int kLenderRows = 12000; // about 6 MB a list
    constexpr int kRows = 10000;       // about 5 MB: within a share
    vt::TestDatabase db;
    const auto lender = authtest::createOwner(*db.pool(), "lender@example.com", "Lender");
    rs::seedLedger(*db.pool(), lender.businessId, kLenderRows);
    std::vector<authtest::SignedInOwner> others;
    for (const char* name : {"north", "south", "east"}) {
        others.push_back(authtest::createOwner(*db.pool(), std::string(name) + "@example.com", name));
        rs::seedLedger(*db.pool(), others.back().businessId, kRows);
    }
    // A client that takes nothing for ten seconds has stalled: far above the
    // pace of the reader below, however busy the machine. The pool leaves
    // the moments places for every list here (11 of 24), so that what is
    // tested is the spool's room, which comes back, and not a place, which
    // a paused list keeps until it ends.
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "server:\n  spool_megabytes: 32\n  spool_share_megabytes: 8\n"
                                   "  answer_idle_seconds: 3600\n  rate_grace_seconds: 40\n"
                                   "database:\n  connection_wait_seconds: 3600\n  max_open_connections: 24\n",
                           .env = {}});
    auto listOf = [](const authtest::SignedInOwner& shop) {
        auto headers = shop.headers();
        headers["Connection"] = "close";
        return rs::rawGet("/api/finance/transactions", headers);
    };

    // The lender's first list, within its share, is read slowly until the
    // others have come, then whole.
    rs::RawClient read(server.port());
    ASSERT_TRUE(read.send(listOf(lender)));
    std::atomic<bool> started{false};
    std::atomic<bool> othersDone{false};
    auto reader = std::async(std::launch::async, [&] {
        std::string raw;
        bool ended = false;
        while (!othersDone && !ended) {
            const std::string more = read.read(64 * 1024, vt::kEventLimit, &ended);
            if (more.empty()) {
                break;
            }
            raw += more;
            started = true;
            // The pace of a slow reader, not a wait: it takes a piece every
            // tenth of a second, so that its list is still under way when
            // the others come.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        started = true;
        return raw + rs::readRest(read, true, ended);
    });
    ASSERT_TRUE(vt::eventually([&] { return started.load(); }));

    // Its other lists, unread but for their status lines: those past what
    // the spool may lend are its own 503s.
    std::vector<std::unique_ptr<rs::RawClient>> unread;
    for (int i = 0; i < kLenderLists; ++i) {
        unread.push_back(std::make_unique<rs::RawClient>(server.port()));
        unread.back()->shrinkReceiveBuffer();
        ASSERT_TRUE(unread.back()->send(listOf(lender)));
    }
    int held = 0;
    for (auto& client : unread) {
        const std::string status = client->read(12, vt::kEventLimit);
        ASSERT_EQ(status.size(), 12u) << "no status line came";
        held += rs::statusOf(status) == 200 ? 1 : 0;
    }
    ASSERT_GE(held, 2) << "the lender's lists did not hold the spool past its share: nothing tested";

    std::vector<std::unique_ptr<rs::RawClient>> clients;
    std::vector<std::string> raws;
    for (const auto& shop : others) {
        clients.push_back(std::make_unique<rs::RawClient>(server.port()));
        ASSERT_TRUE(clients.back()->send(listOf(shop)));
        raws.push_back(clients.back()->read(12, vt::kEventLimit));
        ASSERT_EQ(raws.back().size(), 12u) << "no status line came";
    }
    othersDone = true;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        bool ended = false;
        raws[i] += rs::readRest(*clients[i], true, ended);
        EXPECT_EQ(rs::ledgerRows(raws[i], true), kRows)
            << "business " << i << ": " << raws[i].size() << " bytes, " << raws[i].substr(0, 300);
    }

    const std::string whole = reader.get();
    EXPECT_EQ(rs::ledgerRows(whole, true), kLenderRows)
        << "the lender's list that was read: " << whole.size() << " bytes, " << whole.substr(0, 300);
}

} // namespace
