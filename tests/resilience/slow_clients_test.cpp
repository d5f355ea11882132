// Clients that send half a request and stop, dribble their bytes, stay
// silent or never read their answers hold only their own connections: more
// of them than the server has worker threads do not keep well-behaved
// clients from being served, and their connections are let go once they
// close. Long lists that their clients do not read hold no database
// connection; slow but steady readers get their whole lists, a silent one
// is cut and the log says so; HTTP/1.0 lists stream to the connection's end.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/text.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using Clock = std::chrono::steady_clock;

namespace {

/// The server's waits for a connection, for a client that reads nothing and
/// for a request's header, and the grace before the least rate, held far
/// beyond any run: the scenarios below are about none of them, and a busy
/// machine must not turn an answer into "busy" or a cut, nor close a held
/// connection before it is counted.
constexpr std::string_view kPatientServer = "server:\n  client_idle_seconds: 3600\n  answer_idle_seconds: 3600\n"
                                            "  header_seconds: 3600\n  rate_grace_seconds: 3600\n"
                                            "database:\n  connection_wait_seconds: 3600\n";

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
    rs::TestServer server({.databaseUrl = db.url(), .yaml = std::string(kPatientServer), .env = {}});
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
    vt::TestThreads dribblers;
    for (int i = 0; i < 8; ++i) {
        dribblers.start([&] {
            rs::RawClient client(server.port());
            for (char c : kOtpRequest) {
                client.send(std::string_view(&c, 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            auto answer = client.readResponse(vt::kEventLimit);
            if (answer && rs::statusOf(*answer) == 400) {
                ++dribbledAnswers;
            }
        });
    }

    // Well-behaved clients meanwhile.
    rs::Latencies latencies;
    std::atomic<int> wrong{0};
    vt::TestThreads good;
    for (int t = 0; t < 6; ++t) {
        good.start([&, t] {
            for (int n = 0; n < 30; ++n) {
                const auto start = Clock::now();
                try {
                    vt::HttpResponse res;
                    long want = 200;
                    switch ((n + t) % 3) {
                    case 0:
                        res = vt::request("GET", base + "/health");
                        break;
                    case 1:
                        res = vt::request("GET", base + "/api/auth/api-keys", {}, headers);
                        break;
                    default:
                        res = vt::request("POST", base + "/api/auth/api-keys", R"({"name":"good"})", headers);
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
    good.join();
    dribblers.join();
    std::printf("well-behaved requests=%zu p50=%.1fms p99=%.1fms max=%.1fms connections held=%d\n",
                latencies.count(), latencies.percentile(50), latencies.percentile(99), latencies.percentile(100),
                rs::heldConnections(pid, server.port()));
    EXPECT_EQ(wrong, 0) << "well-behaved clients were refused or timed out";
    EXPECT_EQ(dribbledAnswers, 8) << "a request sent one byte at a time was not answered";

    // Half-sent requests are still waited for within their limits: the
    // header's, and the body's idle limit.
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
    EXPECT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, server.port()) >= static_cast<int>(stuck.size()); }))
        << "the server holds " << rs::heldConnections(pid, server.port()) << " of " << stuck.size() << " connections";
    stuck.clear();
    EXPECT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, server.port()) == 0; }))
        << "closed connections are still held: " << rs::heldConnections(pid, server.port());
    EXPECT_EQ(vt::request("GET", base + "/health").status, 200);
}

// ---- long lists and slow readers --------------------------------------------

/// Ledger rows of the business: their list (about 5 MB) far outgrows what the
/// server keeps in memory and what the sockets hold.
constexpr int kLedgerRows = 10000;

std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers,
                   std::string_view version = "HTTP/1.1") {
    std::string out = "GET " + path + " " + std::string(version) + "\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "\r\n";
}

class LongLists : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
        hog = authtest::createOwner(*db->pool(), "hog@example.com", "Hog Shop");
        other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
        rs::seedLedger(*db->pool(), hog.businessId, kLedgerRows);
    }

    std::optional<vt::TestDatabase> db;
    authtest::SignedInOwner hog;
    authtest::SignedInOwner other;
};

TEST_F(LongLists, UnreadListsHoldNoDatabaseConnection) {
    rs::TestServer server(
        {.databaseUrl = db->url(), .yaml = std::string(kPatientServer) + "  max_open_connections: 2\n", .env = {}});
    const std::string base = server.baseUrl();
    // Three times the pool in clients that ask for the long list and read
    // nothing; one of them speaks HTTP/1.0.
    std::vector<std::unique_ptr<rs::RawClient>> unread;
    for (int i = 0; i < 6; ++i) {
        unread.push_back(std::make_unique<rs::RawClient>(server.port()));
        ASSERT_TRUE(unread.back()->send(
            rawGet("/api/finance/transactions", hog.headers(), i == 0 ? "HTTP/1.0" : "HTTP/1.1")));
    }

    // Another business is served meanwhile, reads and writes.
    auto headers = other.headers();
    auto list = vt::request("GET", base + "/api/customers", {}, headers);
    EXPECT_EQ(list.status, 200) << list.body;
    headers["Content-Type"] = "application/json";
    auto created = vt::request("POST", base + "/api/customers", R"({"name":"Walk-in buyer","phone":"0700000001"})", headers);
    EXPECT_EQ(created.status, 201) << created.body;

    // Every list is written out and its connection back in the pool while
    // its client still reads nothing.
    json::Value stats;
    ASSERT_TRUE(vt::eventually([&] {
        stats = vt::request("GET", base + "/debug/db/stats").json();
        return stats.at("acquired_conns").as_int64() == 0 && stats.at("acquire_count").as_int64() >= 8;
    })) << "lists still hold connections: " << json::stringify(stats);

    // Then the clients take their whole lists, all at once.
    std::vector<std::future<std::pair<std::string, bool>>> reads;
    for (std::size_t i = 0; i < unread.size(); ++i) {
        reads.push_back(std::async(std::launch::async, [&, i] {
            bool ended = false;
            std::string raw = rs::readRest(*unread[i], i != 0, ended);
            return std::pair{std::move(raw), ended};
        }));
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto [raw, ended] = reads[i].get();
        const bool http10 = i == 0;
        EXPECT_EQ(rs::ledgerRows(raw, !http10), kLedgerRows) << "client " << i << " got " << raw.size() << " bytes";
        if (http10) {
            EXPECT_TRUE(ended) << "an HTTP/1.0 answer ends with its connection";
            const std::string head = text::toLower(raw.substr(0, raw.find("\r\n\r\n")));
            EXPECT_EQ(head.find("content-length"), std::string::npos);
            EXPECT_EQ(head.find("transfer-encoding"), std::string::npos);
        }
    }
}

TEST_F(LongLists, SteadySlowReadersKeepTheirListsAndASilentOneIsCut) {
    // The server's own limit for a client that takes nothing: the readers
    // below must outlast it.
    rs::TestServer server({.databaseUrl = db->url(), .yaml = {}, .env = {}});
    const std::string request = rawGet("/api/finance/transactions", hog.headers());

    // Shops on slow links, and a client that reads nothing. Each reader's
    // receive buffer is Linux's default (128 KB), so its system reopens its
    // window only once a good part of that is read: every 32 s at 4 KB/s,
    // every two minutes at 1 KB/s.
    struct Reader {
        std::size_t bytesPerSecond;
        std::unique_ptr<rs::RawClient> client;
        std::string raw;
    };
    std::vector<Reader> readers;
    for (std::size_t kb : {1, 2, 4}) {
        readers.push_back({kb * 1024, std::make_unique<rs::RawClient>(server.port()), {}});
    }
    rs::RawClient silent(server.port());
    for (Reader& r : readers) {
        int size = 64 * 1024; // doubled by the system
        ::setsockopt(r.client->fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ASSERT_TRUE(r.client->send(request));
    }
    ASSERT_TRUE(silent.send(request));

    // Each reader keeps its pace on average (a late turn reads what it owes)
    // until the server has cut the silent one; then it takes the rest at
    // once. At these paces the list lasts far longer than that.
    std::string log;
    const auto cutSeen = [&] {
        log = server.process().log();
        return log.find("profile answer_cut") != std::string::npos;
    };
    const auto start = Clock::now();
    for (int second = 1; !cutSeen(); ++second) {
        ASSERT_LT(second, 3600) << "the silent reader was never cut";
        for (Reader& r : readers) {
            const std::size_t owed = r.bytesPerSecond * static_cast<std::size_t>(second) - r.raw.size();
            bool ended = false;
            r.raw += r.client->read(owed, vt::kEventLimit, &ended);
            ASSERT_FALSE(ended) << "the reader of " << r.bytesPerSecond << " bytes a second was cut after "
                                << r.raw.size() << " bytes";
            ASSERT_FALSE(r.raw.ends_with("\r\n0\r\n\r\n")) << "a list ended before the silent one was cut";
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
    }
    for (Reader& r : readers) {
        bool ended = false;
        r.raw += rs::readRest(*r.client, true, ended);
        EXPECT_EQ(rs::ledgerRows(r.raw, true), kLedgerRows)
            << "the reader of " << r.bytesPerSecond << " bytes a second got " << r.raw.size() << " bytes";
    }

    // The silent one was cut: what it holds is no whole answer.
    bool ended = false;
    const std::string silentRaw = rs::readRest(silent, true, ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(rs::ledgerRows(silentRaw, true), -1) << "the silent reader got its whole list";

    // The log tells the cut from a list delivered whole, once both are logged.
    std::vector<std::string> listLines;
    EXPECT_TRUE(vt::eventually([&] {
        log = server.process().log();
        listLines.clear();
        for (std::size_t at = log.find("path=/api/finance/transactions status=200 duration="); at != std::string::npos;
             at = log.find("path=/api/finance/transactions status=200 duration=", at + 1)) {
            listLines.push_back(log.substr(at, log.find('\n', at) - at));
        }
        return listLines.size() >= 4;
    })) << log;
    EXPECT_NE(log.find("profile answer_cut id="), std::string::npos) << log;
    // Cut by the least rate or the idle limit, whichever comes first.
    EXPECT_NE(log.find("error=the client took nothing of the answer for "), std::string::npos) << log;
    std::size_t cutLines = 0;
    for (const std::string& line : listLines) {
        cutLines += line.find("errors=1") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(cutLines, 1u) << "the cut list and only it counts an error:\n" << log;
    EXPECT_TRUE(vt::eventually([&] {
        return server.process().stdoutText().find("| cut: the client took nothing") != std::string::npos;
    })) << server.process().stdoutText();
}

} // namespace
