// A long list that finds the keeper of moments' places all taken, and the
// spool too small to hold it whole, waits for a place before its turn rather
// than be refused at once: once another shop's paused list ends within the
// wait, it is served whole, every row. Only a wait that runs out answers 503,
// before its header. A list not yet known to be long that finds no place at
// its first piece waits the same way, and a client that leaves while its
// list waits lets go of its wait at once. A list that waited, or that took
// the last place as the first of its like, keeps in its place a moment that
// gives another shop's list asked later a fresh one: that list is served
// whole at once, with what was committed before it came.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

/// About 6 MB of ledger each: past what the 3 MB spool may hold whole.
constexpr int kRows = 20000;

/// Reads the shop's list whole once, then waits until the server has given
/// its turn back: by then it knows the list never paused, and judges the
/// shop's next list by it.
void readWholeOnce(const std::string& base, const std::string& path,
                   const std::map<std::string, std::string>& headers) {
    const auto whole = vt::request("GET", base + path, {}, headers);
    ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300);
    ASSERT_TRUE(vt::eventually([&] {
        const json::Value s = vt::request("GET", base + "/debug/db/stats").json();
        return s.at("list_turns_running").as_int64() == 0 && s.at("acquired_conns").as_int64() == 0;
    })) << "the whole list never gave its turn back";
}

/// A pool of 4 keeps one moment; a spool far smaller than the lists.
std::string setup(int waitSeconds) {
    return "server:\n  spool_megabytes: 3\n  spool_share_megabytes: 1\n"
           "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n"
           "database:\n  max_open_connections: 4\n  connection_wait_seconds: " +
           std::to_string(waitSeconds) + "\n";
}

struct Case {
    std::string name;
    int waitSeconds;
    /// Whether the paused list is read to its end while the other waits.
    bool placeComes;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ListPlaces : public ::testing::TestWithParam<Case> {};

TEST_P(ListPlaces, AListWithNoPlaceWaitsForOneAndIsRefusedOnlyWhenTheWaitRunsOut) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    const Case& c = GetParam();
    vt::TestDatabase db;
    auto admin = db.pool();
    const auto holder = authtest::createOwner(*admin, "place-holder@example.com", "Holder");
    const auto waiter = authtest::createOwner(*admin, "place-waiter@example.com", "Waiter");
    rs::seedLedger(*admin, holder.businessId, kRows);
    rs::seedLedger(*admin, waiter.businessId, kRows);
    rs::TestServer server(rs::ServerSetup{.databaseUrl = db.url(), .yaml = setup(c.waitSeconds), .env = {}});
    const std::string base = server.baseUrl();
    const std::string path = "/api/finance/transactions";

    // The waiting shop's list is known to be long: read whole once, while
    // no one else holds a place.
    const auto first = vt::request("GET", base + path, {}, waiter.headers());
    ASSERT_EQ(first.status, 200) << first.body.substr(0, 300);
    ASSERT_EQ(first.json().at("transactions").as_array().size(), static_cast<std::size_t>(kRows));
    // So are the other shop's, and known not to pause: the next one keeps a
    // moment of its own.
    ASSERT_NO_FATAL_FAILURE(readWholeOnce(base, path, holder.headers()));

    // The other shop's list pauses for its reader, its moment in the one
    // place the keeper has.
    auto client = std::make_unique<rs::RawClient>(server.port());
    client->shrinkReceiveBuffer(256 * 1024);
    auto headers = holder.headers();
    headers["Connection"] = "close";
    ASSERT_TRUE(client->send(rs::rawGet(path, headers)));
    std::string raw = client->read(100 * 1024, vt::kEventLimit);
    ASSERT_EQ(rs::statusOf(raw), 200) << raw.substr(0, 300);
    ASSERT_TRUE(vt::eventually([&] {
        const json::Value stats = vt::request("GET", base + "/debug/db/stats").json();
        return stats.at("list_turns_running").as_int64() == 0 && stats.at("acquired_conns").as_int64() == 0 &&
               stats.at("moment_conns").as_int64() == 1;
    })) << "the list never paused with its moment kept";

    std::optional<vt::HttpResponse> answer;
    std::atomic<bool> answered{false};
    bool waited = false;
    {
        vt::TestThreads asking;
        asking.start([&] {
            answer = vt::request("GET", base + path, {}, waiter.headers());
            answered = true;
        });
        // It waits for the place (or, were there no waiting, is answered at
        // once).
        ASSERT_TRUE(vt::eventually([&] {
            waited = waited ||
                     vt::request("GET", base + "/debug/db/stats").json().at("moment_place_waiting").as_int64() == 1;
            return waited || answered.load();
        }));
        if (c.placeComes) {
            bool ended = false;
            raw += rs::readRest(*client, true, ended);
            EXPECT_EQ(rs::listedIds(raw, "transactions").size(), static_cast<std::size_t>(kRows));
        }
        asking.join();
    }
    ASSERT_TRUE(answer.has_value());
    if (c.placeComes) {
        EXPECT_TRUE(waited) << "it never waited for a place";
        ASSERT_EQ(answer->status, 200) << answer->body.substr(0, 300);
        EXPECT_EQ(answer->json().at("transactions").as_array().size(), static_cast<std::size_t>(kRows));
    } else {
        EXPECT_EQ(answer->status, 503) << answer->body.substr(0, 300);
        EXPECT_NE(answer->body.find("server_busy"), std::string::npos) << answer->body.substr(0, 300);
        bool ended = false;
        raw += rs::readRest(*client, true, ended);
        EXPECT_EQ(rs::listedIds(raw, "transactions").size(), static_cast<std::size_t>(kRows));
    }
    EXPECT_EQ(server.process().log().find("panic recovered"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Waits, ListPlaces,
                         ::testing::Values(Case{"a place comes within the wait", 3600, true},
                                           Case{"the wait runs out", 1, false}),
                         [](const auto& info) { return info.index == 0 ? "PlaceComes" : "WaitRunsOut"; });

/// Whether the waiting shop's client stays for its answer or leaves.
struct FirstCase {
    std::string name;
    bool leaves;
};

void PrintTo(const FirstCase& c, std::ostream* out) {
    *out << c.name;
}

class FirstListPlaces : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstListPlaces, AListFirstFoundLongWithNoPlaceWaitsForOneAndLetsGoOfItsWaitWhenItsClientLeaves) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    const FirstCase& c = GetParam();
    vt::TestDatabase db;
    auto admin = db.pool();
    const auto holder = authtest::createOwner(*admin, "first-holder@example.com", "Holder");
    const auto waiter = authtest::createOwner(*admin, "first-waiter@example.com", "Waiter");
    rs::seedLedger(*admin, holder.businessId, kRows);
    rs::seedLedger(*admin, waiter.businessId, kRows);
    rs::TestServer server(rs::ServerSetup{.databaseUrl = db.url(), .yaml = setup(3600), .env = {}});
    const std::string base = server.baseUrl();
    const std::string path = "/api/finance/transactions";
    const auto stats = [&] { return vt::request("GET", base + "/debug/db/stats").json(); };

    // Read whole once, the holder's lists are known not to pause: the next
    // one keeps a moment of its own in the one place once it pauses.
    ASSERT_NO_FATAL_FAILURE(readWholeOnce(base, path, holder.headers()));

    // One shop's list pauses for its reader, its moment in the one place.
    auto holding = std::make_unique<rs::RawClient>(server.port());
    holding->shrinkReceiveBuffer(256 * 1024);
    auto headers = holder.headers();
    headers["Connection"] = "close";
    ASSERT_TRUE(holding->send(rs::rawGet(path, headers)));
    std::string raw = holding->read(100 * 1024, vt::kEventLimit);
    ASSERT_EQ(rs::statusOf(raw), 200) << raw.substr(0, 300);
    ASSERT_TRUE(vt::eventually([&] {
        const json::Value s = stats();
        return s.at("list_turns_running").as_int64() == 0 && s.at("acquired_conns").as_int64() == 0 &&
               s.at("moment_conns").as_int64() == 1;
    })) << "the list never paused with its moment kept";

    // The other shop's first list, which nothing knows to be long yet, finds
    // no place once its first piece is written: it waits for one.
    auto waiting = std::make_unique<rs::RawClient>(server.port());
    auto waiterHeaders = waiter.headers();
    waiterHeaders["Connection"] = "close";
    ASSERT_TRUE(waiting->send(rs::rawGet(path, waiterHeaders)));
    std::string answer;
    bool gone = false;
    ASSERT_TRUE(vt::eventually([&] {
        answer += waiting->readSome(std::chrono::milliseconds(1), &gone);
        return !answer.empty() || gone || stats().at("moment_place_waiting").as_int64() == 1;
    })) << "it neither waited for a place nor was answered: " << json::stringify(stats());
    ASSERT_TRUE(answer.empty()) << "it was answered at once: " << answer.substr(0, 300);
    // It waits holding nothing but its connection.
    {
        const json::Value s = stats();
        EXPECT_EQ(s.at("list_turns_running").as_int64(), 0);
        EXPECT_EQ(s.at("list_turns_waiting").as_int64(), 0);
        EXPECT_EQ(s.at("acquired_conns").as_int64(), 0);
    }

    if (c.leaves) {
        waiting.reset();
        EXPECT_TRUE(vt::eventually([&] { return stats().at("moment_place_waiting").as_int64() == 0; }))
            << "the wait of a client that left stayed";
        bool ended = false;
        raw += rs::readRest(*holding, true, ended);
        EXPECT_EQ(rs::listedIds(raw, "transactions").size(), static_cast<std::size_t>(kRows));
        // Nothing is left of the list that waited.
        EXPECT_TRUE(vt::eventually([&] {
            const json::Value s = stats();
            return s.at("list_turns_running").as_int64() == 0 && s.at("list_turns_waiting").as_int64() == 0 &&
                   s.at("acquired_conns").as_int64() == 0 && s.at("moment_place_waiting").as_int64() == 0;
        }));
    } else {
        // The paused list ends: its place comes to the waiting one.
        bool ended = false;
        raw += rs::readRest(*holding, true, ended);
        EXPECT_EQ(rs::listedIds(raw, "transactions").size(), static_cast<std::size_t>(kRows));
        answer += rs::readRest(*waiting, true, ended);
        ASSERT_EQ(rs::statusOf(answer), 200) << answer.substr(0, 300);
        EXPECT_EQ(rs::listedIds(answer, "transactions").size(), static_cast<std::size_t>(kRows));
    }
    EXPECT_EQ(server.process().log().find("panic recovered"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Clients, FirstListPlaces,
                         ::testing::Values(FirstCase{"its client stays", false}, FirstCase{"its client leaves", true}),
                         [](const auto& info) { return info.index == 0 ? "Stays" : "Leaves"; });

// One place, held by a list that pauses for its reader, and that waited for
// it, or took it as the last one free with no one waiting, like one that
// paused or as the first of its like: another shop's list asked after a
// commit is served whole while the place stays held, every row, the one
// committed after the place's moment was kept too.
struct FreshCase {
    const char* name;
    bool heldAfterAWait;
    bool firstOfItsLike = false;
};

void PrintTo(const FreshCase& c, std::ostream* out) {
    *out << c.name;
}

class FreshListPlaces : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshListPlaces, AListAskedAfterTheOnePlaceWasTakenIsServedWholeAtAFreshMoment) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    const FreshCase& c = GetParam();
    vt::TestDatabase db;
    auto admin = db.pool();
    const auto holder = authtest::createOwner(*admin, "fresh-holder@example.com", "Holder");
    const auto later = authtest::createOwner(*admin, "fresh-later@example.com", "Later");
    rs::seedLedger(*admin, holder.businessId, kRows);
    rs::seedLedger(*admin, later.businessId, kRows);
    // A pool of 2 keeps one moment. Past its wait, the later list would be
    // answered 503: the spool cannot hold it whole.
    rs::TestServer server(rs::ServerSetup{
        .databaseUrl = db.url(),
        .yaml = "server:\n  spool_megabytes: 3\n  spool_share_megabytes: 1\n"
                "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n"
                "database:\n  max_open_connections: 2\n  connection_wait_seconds: 20\n",
        .env = {}});
    const std::string base = server.baseUrl();
    const std::string path = "/api/finance/transactions";
    const auto stats = [&] { return vt::request("GET", base + "/debug/db/stats").json(); };
    const auto pausedWithItsMoment = [&] {
        return vt::eventually([&] {
            const json::Value s = stats();
            return s.at("list_turns_running").as_int64() == 0 && s.at("acquired_conns").as_int64() == 0 &&
                   s.at("moment_conns").as_int64() == 1;
        });
    };

    // The later shop's list is known to be long: read whole once.
    const auto first = vt::request("GET", base + path, {}, later.headers());
    ASSERT_EQ(first.status, 200) << first.body.substr(0, 300);
    ASSERT_EQ(first.json().at("transactions").as_array().size(), static_cast<std::size_t>(kRows));

    // The holder's first list pauses in the one place. As the first of its
    // like, or known long and like one that paused, it took the place before
    // its turn, the last one free; else its second list waits for that
    // place, and takes it once the first is read to its end.
    auto headers = holder.headers();
    headers["Connection"] = "close";
    bool ended = false;
    if (c.heldAfterAWait) {
        // Read whole once, the holder's lists are known not to pause: its
        // first list keeps a moment of its own.
        ASSERT_NO_FATAL_FAILURE(readWholeOnce(base, path, holder.headers()));
    }
    if (!c.heldAfterAWait && !c.firstOfItsLike) {
        rs::RawClient paused(server.port());
        paused.shrinkReceiveBuffer(256 * 1024);
        ASSERT_TRUE(paused.send(rs::rawGet(path, headers)));
        std::string pausedRaw = paused.read(100 * 1024, vt::kEventLimit);
        ASSERT_EQ(rs::statusOf(pausedRaw), 200) << pausedRaw.substr(0, 300);
        ASSERT_TRUE(pausedWithItsMoment()) << "the holder's list never paused";
        pausedRaw += rs::readRest(paused, true, ended);
        ASSERT_EQ(rs::listedIds(pausedRaw, "transactions").size(), static_cast<std::size_t>(kRows));
        ASSERT_TRUE(vt::eventually([&] { return stats().at("moment_conns").as_int64() == 0; }))
            << "the paused list's place was never given back";
    }
    auto opening = std::make_unique<rs::RawClient>(server.port());
    opening->shrinkReceiveBuffer(256 * 1024);
    ASSERT_TRUE(opening->send(rs::rawGet(path, headers)));
    std::string openingRaw = opening->read(100 * 1024, vt::kEventLimit);
    ASSERT_EQ(rs::statusOf(openingRaw), 200) << openingRaw.substr(0, 300);
    ASSERT_TRUE(pausedWithItsMoment()) << "the first list never paused with its moment kept";
    std::unique_ptr<rs::RawClient> holding;
    std::string raw;
    if (!c.heldAfterAWait) {
        holding = std::move(opening);
        raw = std::move(openingRaw);
    } else {
        holding = std::make_unique<rs::RawClient>(server.port());
        holding->shrinkReceiveBuffer(256 * 1024);
        ASSERT_TRUE(holding->send(rs::rawGet(path, headers)));
        ASSERT_TRUE(vt::eventually([&] { return stats().at("moment_place_waiting").as_int64() == 1; }))
            << "the second list never waited for the place";
        openingRaw += rs::readRest(*opening, true, ended);
        EXPECT_EQ(rs::listedIds(openingRaw, "transactions").size(), static_cast<std::size_t>(kRows));
        raw = holding->read(100 * 1024, vt::kEventLimit);
        ASSERT_EQ(rs::statusOf(raw), 200) << raw.substr(0, 300);
        ASSERT_TRUE(pausedWithItsMoment()) << "the second list never paused with its moment kept";
    }

    // A commit after that moment was kept, then the later shop's list.
    admin->exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, "
                "category, counterparty, account, reference, description, amount, status, source) "
                "VALUES ($1, 'FIN-LATE', DATE '2026-01-01', 'Income', 'Sales Revenue', 'Party', 'Cash', 'REF', "
                "'Committed late', 10, 'Pending', 'manual')",
                {later.businessId});
    const auto answer = vt::request("GET", base + path, {}, later.headers());
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
    const json::Value body = answer.json();
    EXPECT_EQ(body.at("transactions").as_array().size(), static_cast<std::size_t>(kRows) + 1) << "the list missed the commit made before it";
    EXPECT_EQ(stats().at("moment_conns").as_int64(), 1) << "the held place was given back before the list";

    raw += rs::readRest(*holding, true, ended);
    EXPECT_EQ(rs::listedIds(raw, "transactions").size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(server.process().log().find("panic recovered"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Holders, FreshListPlaces,
                         ::testing::Values(FreshCase{"Waited", true}, FreshCase{"TookTheLast", false},
                                           FreshCase{"TheFirstOfItsLike", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
