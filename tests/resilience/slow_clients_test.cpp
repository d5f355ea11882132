// Clients that send half a request and stop, dribble their bytes, stay
// silent or never read their answers hold only their own connections: more
// of them than the server has worker threads do not keep well-behaved
// clients from being served, and their connections are let go once they
// close.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using Clock = std::chrono::steady_clock;

namespace {

/// One kind of misbehaving client: how many of them and what each sends
/// before it stops.
struct Misbehaviour {
    const char* name;
    int count;
    std::string sent;
    /// Never reads; fills its socket with answers it does not take.
    bool neverReads = false;
};

std::string pipelined(int requests) {
    std::string out;
    for (int i = 0; i < requests; ++i) {
        out += "GET /api/openapi.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    return out;
}

const std::string kOtpRequest = "POST /api/auth/otp/request HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: 37\r\n\r\n"
                                R"({"email":"nobody","mode":"login"}    )";

TEST(SlowClients, MisbehavingClientsHoldOnlyTheirOwnConnections) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    auto owner = authtest::createOwner(*db.pool());
    rs::TestServer server({.databaseUrl = db.url(), .yaml = {}, .env = {}});
    const std::string base = server.baseUrl();
    const auto headers = owner.headers();
    const int pid = server.process().pid();
    ASSERT_EQ(vt::request("GET", base + "/api/auth/context", {}, headers).status, 200);

    // More half-sent requests than the server's 64 worker threads.
    const std::vector<Misbehaviour> kinds = {
        {"half a header", 40, "POST /api/auth/otp/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty"},
        {"half a body", 100,
         "POST /api/auth/api-keys HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + owner.token +
             "\r\nX-Business-ID: " + owner.businessId +
             "\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"name\":\"half"},
        {"a promised body that never comes", 20,
         "POST /api/auth/otp/verify HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
         "Content-Type: application/json\r\nContent-Length: 64\r\n\r\n"},
        {"silence", 40, ""},
        {"never reads", 8, pipelined(800), true},
    };
    std::vector<std::unique_ptr<rs::RawClient>> stuck;
    for (const Misbehaviour& kind : kinds) {
        for (int i = 0; i < kind.count; ++i) {
            auto client = std::make_unique<rs::RawClient>(server.port());
            if (kind.neverReads) {
                client->shrinkReceiveBuffer();
                // The server stops reading once its answers back up; what is
                // still unsent then stays with the client.
                client->setSendTimeout(std::chrono::seconds(1));
            }
            client->send(kind.sent);
            stuck.push_back(std::move(client));
        }
    }

    // Dribblers send a whole request one byte at a time throughout.
    std::atomic<int> dribbledAnswers{0};
    std::vector<std::thread> dribblers;
    for (int i = 0; i < 8; ++i) {
        dribblers.emplace_back([&] {
            rs::RawClient client(server.port());
            for (char c : kOtpRequest) {
                client.send(std::string_view(&c, 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            auto answer = client.readResponse(std::chrono::seconds(20));
            if (answer && rs::statusOf(*answer) == 400) {
                ++dribbledAnswers;
            }
        });
    }

    // Well-behaved clients meanwhile.
    rs::Latencies latencies;
    std::atomic<int> wrong{0};
    std::vector<std::thread> good;
    for (int t = 0; t < 6; ++t) {
        good.emplace_back([&, t] {
            for (int n = 0; n < 30; ++n) {
                const auto start = Clock::now();
                try {
                    vt::HttpResponse res;
                    long want = 200;
                    switch ((n + t) % 3) {
                    case 0:
                        res = vt::request("GET", base + "/health", {}, {}, std::chrono::seconds(10));
                        break;
                    case 1:
                        res = vt::request("GET", base + "/api/auth/api-keys", {}, headers, std::chrono::seconds(10));
                        break;
                    default:
                        res = vt::request("POST", base + "/api/auth/api-keys", R"({"name":"good"})", headers,
                                          std::chrono::seconds(10));
                        want = 201;
                    }
                    if (res.status != want) {
                        ++wrong;
                    }
                } catch (const std::exception&) {
                    ++wrong;
                }
                latencies.add(Clock::now() - start);
            }
        });
    }
    for (auto& t : good) {
        t.join();
    }
    for (auto& t : dribblers) {
        t.join();
    }
    std::printf("well-behaved requests=%zu p50=%.1fms p99=%.1fms max=%.1fms connections held=%d\n",
                latencies.count(), latencies.percentile(50), latencies.percentile(99), latencies.percentile(100),
                rs::heldConnections(pid, server.port()));
    EXPECT_EQ(wrong, 0) << "well-behaved clients were refused or timed out";
    EXPECT_EQ(dribbledAnswers, 8) << "a request sent one byte at a time was not answered";

    // Half-sent requests are still waited for: the server sets no read limits.
    std::size_t answeredEarly = 0;
    for (std::size_t i = 0; i < 200; ++i) {
        // The promised bodies were invited with "100 Continue", which is no answer.
        while (auto answer = stuck[i]->readResponse(std::chrono::milliseconds(1))) {
            if (rs::statusOf(*answer) >= 200) {
                ++answeredEarly;
            }
        }
    }
    EXPECT_EQ(answeredEarly, 0u);

    // Once they give up, their connections are let go.
    EXPECT_GE(rs::heldConnections(pid, server.port()), static_cast<int>(stuck.size()));
    stuck.clear();
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (rs::heldConnections(pid, server.port()) > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(rs::heldConnections(pid, server.port()), 0) << "closed connections are still held";
    EXPECT_EQ(vt::request("GET", base + "/health").status, 200);
}

} // namespace
