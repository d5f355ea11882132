// Clients that stop halfway through a transfer are cut after the configured
// idle limit, while clients that keep going, however slowly, are served to
// the end: a request body that stops arriving is answered 408 and its
// connection closed, one dribbled across several limits is read whole; a
// client that takes nothing of a large single answer is cut and the log says
// so, and one that keeps reading a long answer keeps its connection past
// many limits.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

/// The idle limit the server is configured with here.
constexpr int kIdleSeconds = 5;
/// Long enough for any event these tests wait for on a loaded machine, and
/// far longer than the idle limit.
constexpr auto kPatience = std::chrono::seconds(120);

std::string rawRequest(std::string_view method, const std::string& path,
                       const std::map<std::string, std::string>& headers, std::string_view extra = {}) {
    std::string out = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + std::string(extra) + "\r\n";
}

/// Waits for a line of the server's log that holds every one of `parts`;
/// gives it, empty when none came within the patience.
std::string waitForLogLine(rs::TestServer& server, std::initializer_list<std::string_view> parts) {
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
        const std::string log = server.process().log();
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = std::min(log.find('\n', at), log.size());
            const std::string_view line(log.data() + at, end - at);
            bool all = true;
            for (std::string_view part : parts) {
                all = all && line.find(part) != std::string_view::npos;
            }
            if (all) {
                return std::string(line);
            }
            at = end + 1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

/// The body of a raw answer framed by its Content-Length, or nothing when the
/// answer is not whole.
std::optional<std::string> lengthBody(const std::string& raw) {
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return std::nullopt;
    }
    const std::string head = raw.substr(0, headEnd);
    const std::size_t at = head.find("Content-Length: ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    if (raw.size() != headEnd + 4 + length) {
        return std::nullopt;
    }
    return raw.substr(headEnd + 4);
}

class StalledTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
        owner = authtest::createOwner(*db->pool());
        server.emplace(rs::ServerSetup{.databaseUrl = db->url(),
                                       .yaml = "server:\n  client_idle_seconds: " + std::to_string(kIdleSeconds) +
                                               "\n  answer_idle_seconds: " + std::to_string(kIdleSeconds) +
                                               "\n  rate_grace_seconds: 3600\n",
                                       .env = {}});
    }

    /// A sale of the owner's business as long as one write may make it
    /// (1,000 lines), with names of 8,000 characters: an answer of about
    /// 8 MB, far more than the sockets hold, built whole.
    std::string seedLargeSale() {
        auto pool = db->pool();
        const auto sale = pool->exec("INSERT INTO sales (business_id, receipt_number, total_amount) "
                                     "VALUES ($1, 'RCP-LARGE', 1) RETURNING id::text",
                                     {owner.businessId});
        const std::string saleId = sale[0].get<std::string>(0);
        pool->exec("INSERT INTO sale_items (business_id, sale_id, item_name, quantity, unit_price, line_total, position) "
                   "SELECT $1, $2, 'Line ' || g || ' ' || repeat('x', 8000), 1, 1, 1, g FROM generate_series(1, 1000) g",
                   {owner.businessId, saleId});
        return saleId;
    }

    std::optional<vt::TestDatabase> db;
    authtest::SignedInOwner owner;
    std::optional<rs::TestServer> server;
};

TEST_F(StalledTransfers, ABodyThatStopsArrivingIsCutAndOneThatKeepsComingIsRead) {
    // A large body of which all but the end comes, then nothing, on the
    // route that takes the largest.
    const std::size_t promised = 15u << 20;
    auto importHeaders = owner.headers();
    importHeaders["Content-Type"] = "application/json";
    rs::RawClient stalled(server->port());
    ASSERT_TRUE(stalled.send(rawRequest("POST", "/api/stock/import", importHeaders,
                                        "Content-Length: " + std::to_string(promised) + "\r\n")));
    ASSERT_TRUE(stalled.send(std::string(promised - 1, ' ')));

    // A small body sent a byte at a time, across several idle limits.
    const std::string json = R"({"email":"nobody","mode":"login"})";
    const std::string body = json + std::string(json.size() * 4, ' ');
    rs::RawClient steady(server->port());
    ASSERT_TRUE(steady.send(rawRequest("POST", "/api/auth/otp/request", {{"Content-Type", "application/json"}},
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n")));
    const auto start = Clock::now();
    std::size_t sent = 0;
    for (; sent < body.size() && Clock::now() - start < std::chrono::seconds(3 * kIdleSeconds); ++sent) {
        ASSERT_TRUE(steady.send(std::string_view(body).substr(sent, 1)))
            << "the steady client was cut after " << sent << " bytes";
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_LT(sent, body.size()) << "the body was too short to span the limits";
    ASSERT_TRUE(steady.send(std::string_view(body).substr(sent)));
    const auto steadyAnswer = steady.readResponse(kPatience);
    ASSERT_TRUE(steadyAnswer.has_value());
    EXPECT_EQ(rs::statusOf(*steadyAnswer), 400) << *steadyAnswer;

    // The stalled one was answered and let go.
    const auto stalledAnswer = stalled.readResponse(kPatience);
    ASSERT_TRUE(stalledAnswer.has_value()) << "the stalled body was not cut";
    EXPECT_EQ(rs::statusOf(*stalledAnswer), 408) << *stalledAnswer;
    EXPECT_NE(stalledAnswer->find(R"("code":"request_timeout")"), std::string::npos) << *stalledAnswer;
    EXPECT_TRUE(stalled.closedByPeer(kPatience));
    EXPECT_FALSE(waitForLogLine(*server, {"path=/api/stock/import status=408"}).empty());
}

TEST_F(StalledTransfers, ASilentReaderOfALargeSingleAnswerIsCutAndTheLogSaysSo) {
    const std::string saleId = seedLargeSale();
    const std::string request = rawRequest("GET", "/api/pos/sales/" + saleId, owner.headers());

    rs::RawClient silent(server->port());
    silent.shrinkReceiveBuffer();
    ASSERT_TRUE(silent.send(request));
    const std::string cut = waitForLogLine(*server, {"profile answer_cut", "path=/api/pos/sales/:id"});
    ASSERT_FALSE(cut.empty()) << "the silent reader was not cut:\n" << server->process().log();
    EXPECT_NE(cut.find("status=200"), std::string::npos) << cut;
    EXPECT_NE(cut.find("error=the client took nothing of the answer for " + std::to_string(kIdleSeconds) + "s"),
              std::string::npos)
        << cut;
    EXPECT_FALSE(waitForLogLine(*server, {"path=/api/pos/sales/:id status=200 duration=", "errors=1"}).empty());

    // The server let the connection go.
    const int pid = server->process().pid();
    for (const auto deadline = Clock::now() + kPatience;
         rs::heldConnections(pid, server->port()) > 0 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(rs::heldConnections(pid, server->port()), 0);

    // A client that reads is given the same answer whole.
    rs::RawClient reader(server->port());
    ASSERT_TRUE(reader.send(request));
    const auto whole = reader.readResponse(kPatience);
    ASSERT_TRUE(whole.has_value());
    const auto body = lengthBody(*whole);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(json::parse(*body).at("items").as_array().size(), 1000u);
}

TEST_F(StalledTransfers, AReaderThatKeepsReadingKeepsItsConnection) {
    const std::string saleId = seedLargeSale();
    rs::RawClient slow(server->port());
    ASSERT_TRUE(slow.send(rawRequest("GET", "/api/pos/sales/" + saleId, owner.headers())));

    // 32 KB every 100 ms, across several idle limits, then the rest at once:
    // the client's system tells the server of such reads many times a limit.
    std::string raw;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(3 * kIdleSeconds)) {
        bool ended = false;
        raw += slow.read(32 * 1024, kPatience, &ended);
        ASSERT_FALSE(ended) << "the slow reader was cut after " << raw.size() << " bytes";
        std::this_thread::sleep_for(100ms);
    }
    const std::size_t headEnd = raw.find("\r\n\r\n");
    const std::size_t lengthAt = raw.find("Content-Length: ");
    ASSERT_TRUE(headEnd != std::string::npos && lengthAt < headEnd) << raw.substr(0, 512);
    const std::size_t total = headEnd + 4 + std::strtoul(raw.c_str() + lengthAt + 16, nullptr, 10);
    bool ended = false;
    raw += slow.read(total - raw.size(), kPatience, &ended);
    const auto body = lengthBody(raw);
    ASSERT_TRUE(body.has_value()) << "the slow reader got " << raw.size() << " bytes";
    EXPECT_EQ(json::parse(*body).at("items").as_array().size(), 1000u);
}

} // namespace
