// The log says what was answered: a list refused before its header because
// the spool has no room for its first piece was sent as 503, and its module,
// profile and access lines say 503; a list that went out as it was written
// and whose client then took nothing is logged with the 200 it was sent, cut,
// with why.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

/// The lines of the server's output (standard error and output) that hold
/// every one of `parts`.
std::vector<std::string> linesWith(rs::TestServer& server, std::initializer_list<std::string_view> parts) {
    const std::string log = server.process().log() + "\n" + server.process().stdoutText();
    std::vector<std::string> out;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        bool all = true;
        for (std::string_view part : parts) {
            all = all && line.find(part) != std::string_view::npos;
        }
        if (all) {
            out.emplace_back(line);
        }
        at = end + 1;
    }
    return out;
}

/// Waits for a line that holds every one of `parts`; gives it, empty when
/// none came.
std::string waitForLine(rs::TestServer& server, std::initializer_list<std::string_view> parts) {
    std::string found;
    vt::eventually([&] {
        const std::vector<std::string> lines = linesWith(server, parts);
        if (!lines.empty()) {
            found = lines.front();
        }
        return !found.empty();
    });
    return found;
}

/// The seconds a logged duration says ("0s", "153ms", "1.204s", "2m3.5s").
double secondsOf(std::string_view text) {
    double total = 0;
    while (!text.empty()) {
        std::size_t used = 0;
        const double value = std::stod(std::string(text), &used);
        text.remove_prefix(used);
        const std::string_view unit = text.substr(0, text.find_first_of("0123456789"));
        total += value * (unit == "h" ? 3600 : unit == "m" ? 60 : unit == "ms" ? 0.001 : 1);
        text.remove_prefix(unit.size());
    }
    return total;
}

/// The duration of a profile line ("duration=1.204s").
std::string profileDuration(std::string_view line) {
    const std::size_t at = line.find("duration=");
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = line.substr(at + 9);
    return std::string(rest.substr(0, rest.find(' ')));
}

/// The duration of an access line, its third field ("[HTTP] ... | 503 |   1.204s | ...").
std::string accessDuration(std::string_view line) {
    for (int field = 0; field < 2; ++field) {
        const std::size_t bar = line.find(" | ");
        if (bar == std::string_view::npos) {
            return {};
        }
        line.remove_prefix(bar + 3);
    }
    const std::string_view field = line.substr(0, line.find(" | "));
    return std::string(field.substr(std::min(field.find_first_not_of(' '), field.size())));
}

class AnswerLog : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
    }

    void start(std::string_view yaml) {
        server.emplace(rs::ServerSetup{.databaseUrl = db->url(), .yaml = std::string(yaml), .env = {}});
    }

    authtest::SignedInOwner shop(const std::string& name) {
        return authtest::createOwner(*db->pool(), name + "@example.com", name);
    }

    /// A ledger of `rows` entries: about 300 bytes of answer each.
    void seedLedger(const std::string& businessId, int rows) {
        db->pool()->exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, "
                         "transaction_type, category, counterparty, account, reference, description, amount, "
                         "status, source) SELECT $1, 'FIN-' || lpad(g::text, 6, '0'), DATE '2024-01-01' + "
                         "(g % 1095), 'Income', 'Sales Revenue', 'Party ' || g, 'Cash', 'REF-' || g, "
                         "'Ledger entry ' || g, 10 + g % 5000, 'Pending', 'manual' FROM generate_series(1, $2) g",
                         {businessId, std::to_string(rows)});
    }

    std::string seedLargeSale(const std::string& businessId) { return rs::seedLargeSale(*db->pool(), businessId); }

    /// A client that asks for `path` and reads nothing but the answer's
    /// status line, once it has come.
    std::unique_ptr<rs::RawClient> unread(const std::string& path, const authtest::SignedInOwner& owner) {
        auto client = std::make_unique<rs::RawClient>(server->port());
        client->shrinkReceiveBuffer();
        EXPECT_TRUE(client->send(rs::rawGet(path, owner.headers())));
        EXPECT_EQ(rs::statusOf(client->read(12, vt::kEventLimit)), 200);
        return client;
    }

    std::optional<vt::TestDatabase> db;
    std::optional<rs::TestServer> server;
};

TEST_F(AnswerLog, AListRefusedForWantOfSpoolIsLoggedAs503) {
    // Shares of 20 MB in a spool of 34 MB: two unread sales of about 16 MB
    // leave a little room, which the third business's unread ledgers fill
    // (each pauses holding what its client has not taken) until one finds no
    // room for its first piece.
    start("server:\n  spool_megabytes: 34\n  spool_share_megabytes: 20\n  answer_idle_seconds: 3600\n"
          "  rate_grace_seconds: 3600\n");
    const auto first = shop("first");
    const auto second = shop("second");
    const auto third = shop("third");
    auto firstClient = unread("/api/pos/sales/" + seedLargeSale(first.businessId), first);
    auto secondClient = unread("/api/pos/sales/" + seedLargeSale(second.businessId), second);
    seedLedger(third.businessId, 5000);

    std::vector<std::unique_ptr<rs::RawClient>> ledgers;
    unsigned status = 200;
    for (int i = 0; i < 16 && status == 200; ++i) {
        ledgers.push_back(std::make_unique<rs::RawClient>(server->port()));
        ledgers.back()->shrinkReceiveBuffer();
        ASSERT_TRUE(ledgers.back()->send(rs::rawGet("/api/finance/transactions", third.headers())));
        status = rs::statusOf(ledgers.back()->read(12, vt::kEventLimit));
    }
    ASSERT_EQ(status, 503u) << "the unread ledgers never filled the spool";

    const std::string module = waitForLine(*server, {"finance list_transactions failed"});
    EXPECT_NE(module.find("status=503 method=GET path=/api/finance/transactions"), std::string::npos) << module;
    EXPECT_NE(module.find("the server cannot hold this answer now"), std::string::npos) << module;
    // Marked "request" or "slow_request" by how long it took, the session's
    // first look-up included.
    const std::string profile = waitForLine(*server, {"profile ", "path=/api/finance/transactions"});
    EXPECT_NE(profile.find("status=503"), std::string::npos) << profile;
    const std::string access = waitForLine(*server, {"[HTTP]", "\"/api/finance/transactions\""});
    EXPECT_NE(access.find("| 503 |"), std::string::npos) << access;
    for (std::string_view said500 : {"status=500", "| 500 |"}) {
        const auto lines = linesWith(*server, {"/api/finance/transactions", said500});
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

TEST_F(AnswerLog, AListWhoseClientStopsReadingIsLoggedAsThe200ItWasSentCut) {
    // A share of 1 MB, far less than the ledger of about 15 MB: the list
    // pauses once its room is full, and its client, which takes nothing
    // after the status line, is cut at the idle limit.
    start("server:\n  spool_megabytes: 2\n  spool_share_megabytes: 1\n  answer_idle_seconds: 1\n");
    const auto owner = shop("reader");
    seedLedger(owner.businessId, 50000);
    auto client = std::make_unique<rs::RawClient>(server->port());
    client->shrinkReceiveBuffer();
    ASSERT_TRUE(client->send(rs::rawGet("/api/finance/transactions", owner.headers())));
    EXPECT_EQ(rs::statusOf(client->read(12, vt::kEventLimit)), 200);

    // Every line says the 200 that was sent, and that it was cut.
    const std::string profile = waitForLine(*server, {"profile ", "path=/api/finance/transactions"});
    EXPECT_NE(profile.find("status=200"), std::string::npos) << profile;
    EXPECT_NE(profile.find("the client took nothing of the answer"), std::string::npos) << profile;
    const std::string access = waitForLine(*server, {"[HTTP]", "\"/api/finance/transactions\""});
    EXPECT_NE(access.find("| 200 |"), std::string::npos) << access;
    EXPECT_NE(access.find("cut: "), std::string::npos) << access;
    for (std::string_view said : {"status=500", "| 500 |", "status=503", "| 503 |"}) {
        const auto lines = linesWith(*server, {"/api/finance/transactions", said});
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

TEST_F(AnswerLog, ARequestRefusedAfterWaitingForItsTurnIsLoggedWithItsWait) {
    // Turns are waited for 1 s. Three of one business's ledgers run at once,
    // held in the database by a lock the test takes; the others wait for
    // their turns until they are refused. Each refused one waited that second
    // at least between its header and its 503, and its lines say so.
    start("database:\n  max_open_connections: 8\n  list_connections: 5\n  connection_wait_seconds: 1\n");
    const auto owner = shop("ledgers");
    seedLedger(owner.businessId, 20);
    ASSERT_EQ(vt::request("GET", server->baseUrl() + "/api/customers", {}, owner.headers()).status, 200);

    constexpr int kSent = 8;
    const std::string path = "/api/finance/transactions";
    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE finance_transactions IN ACCESS EXCLUSIVE MODE");
    std::vector<std::unique_ptr<rs::RawClient>> clients;
    for (int i = 0; i < kSent; ++i) {
        clients.push_back(std::make_unique<rs::RawClient>(server->port()));
        ASSERT_TRUE(clients.back()->send(rs::rawGet(path, owner.headers())));
    }
    waitForLine(*server, {"profile ", "path=" + path, "status=503"});
    locker.rollback();
    int refused = 0;
    for (auto& client : clients) {
        const auto answer = client->readResponse(vt::kEventLimit);
        ASSERT_TRUE(answer.has_value());
        refused += rs::statusOf(*answer) == 503;
    }
    ASSERT_GT(refused, 0);

    const auto refusedLines = [&](std::initializer_list<std::string_view> parts) {
        std::vector<std::string> lines;
        EXPECT_TRUE(vt::eventually([&] {
            lines = linesWith(*server, parts);
            return static_cast<int>(lines.size()) == refused;
        })) << lines.size() << " lines of " << refused << " refusals";
        return lines;
    };
    const std::string quoted = "\"" + path + "\"";
    for (const auto& [line, duration] :
         {std::pair{refusedLines({"profile ", "path=" + path, "status=503"}), &profileDuration},
          std::pair{refusedLines({"[HTTP]", "| 503 |", quoted}), &accessDuration}}) {
        for (const std::string& logged : line) {
            EXPECT_GE(secondsOf(duration(logged)), 1.0) << logged;
        }
    }
}

} // namespace
