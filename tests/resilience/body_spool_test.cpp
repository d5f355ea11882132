// Request bodies hold room in the body spool as their bytes come, each in
// its sender's business's account, whatever address it sends from: one
// business's many slow uploads leave room for another business's import;
// while that import holds room, the first business, past its share, has its
// own next upload refused, never the other's; a business alone uses the
// room beyond its share, and gives what it holds past its share back when
// other businesses need it: its stalled uploads are answered 503, the
// others' imports never. The idle limit and the least rate are set far
// beyond any run, so that only the spool can refuse.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <atomic>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

/// Shares of 2 MB, one of them kept free for a business that comes.
constexpr std::string_view kSmallBodySpool = "server:\n  body_spool_megabytes: 32\n  client_idle_seconds: 36000\n"
                                             "  header_seconds: 36000\n  rate_grace_seconds: 36000\n";

/// An import of one item, padded with blanks to `bytes`.
std::string importOf(std::size_t bytes) {
    std::string body =
        R"({"rows":[{"name":"Padded","tracking_type":"bulk","quantity":1,"cost_price":1,"selling_price":2}])";
    body.append(bytes - body.size() - 1, ' ');
    return body + "}";
}

/// The header of an import of `length` bytes that waits to be asked for its
/// body.
std::string awaitingImport(const std::map<std::string, std::string>& headers, std::size_t length) {
    std::string out = "POST /api/stock/import HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\nExpect: 100-continue\r\n\r\n";
}

/// Whether the client was asked for its body; else it was answered.
bool askedForBody(rs::RawClient& client) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return client.read(kContinue.size(), vt::kEventLimit) == kContinue;
}

class BodySpool : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
        hog = authtest::createOwner(*db->pool(), "hog@example.com", "Hog");
        shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
        server.emplace(rs::ServerSetup{.databaseUrl = db->url(), .yaml = std::string(kSmallBodySpool), .env = {}});
    }

    /// The shop's import of `bytes`, sent whole at once.
    vt::HttpResponse shopImport(std::size_t bytes) {
        auto headers = shop.headers();
        headers["Content-Type"] = "application/json";
        return vt::request("POST", server->baseUrl() + "/api/stock/import", importOf(bytes), headers);
    }

    std::optional<vt::TestDatabase> db;
    authtest::SignedInOwner hog;
    authtest::SignedInOwner shop;
    std::optional<rs::TestServer> server;
};

TEST_F(BodySpool, OneBusinessSlowUploadsLeaveRoomForAnothersImport) {
    // Alone, a business takes the room beyond its share.
    const auto alone = shopImport(10'000'000);
    EXPECT_EQ(alone.status, 200) << alone.body.substr(0, 300);

    // The hog's uploads of 1 MB from two addresses, each asked for its body
    // and sending 1 KB of it: their lengths together pass the spool's.
    std::vector<std::unique_ptr<rs::RawClient>> uploads;
    int asked = 0;
    for (const auto& [from, count] : {std::pair{"127.0.0.2", 36}, std::pair{"127.0.0.3", 4}}) {
        for (int i = 0; i < count; ++i) {
            auto upload = std::make_unique<rs::RawClient>(server->port(), from);
            ASSERT_TRUE(upload->send(awaitingImport(hog.headers(), 1'000'000)));
            if (askedForBody(*upload)) {
                ++asked;
                ASSERT_TRUE(upload->send(std::string(1024, ' ')));
                uploads.push_back(std::move(upload));
            }
        }
    }
    EXPECT_EQ(asked, 40) << "a business alone found no room for uploads that have barely begun";

    const auto beside = shopImport(2'000'000);
    EXPECT_EQ(beside.status, 200) << "another business's import beside the slow uploads: " << beside.body.substr(0, 300);

    // While the shop's import holds room, the hog is past its share: its
    // next upload is refused before any of it is read, and the shop's is not.
    rs::RawClient shopUpload(server->port());
    ASSERT_TRUE(shopUpload.send(awaitingImport(shop.headers(), 2'000'000)));
    ASSERT_TRUE(askedForBody(shopUpload)) << "the shop's import found no room";
    rs::RawClient more(server->port(), "127.0.0.4");
    ASSERT_TRUE(more.send(awaitingImport(hog.headers(), 1'000'000)));
    const auto refused = more.readResponse(vt::kEventLimit);
    ASSERT_TRUE(refused.has_value()) << "the hog's next upload was not answered";
    EXPECT_EQ(rs::statusOf(*refused), 503) << refused->substr(0, 300);
    EXPECT_NE(refused->find(R"("code":"server_busy")"), std::string::npos) << *refused;
    ASSERT_TRUE(shopUpload.send(importOf(2'000'000)));
    const auto imported = shopUpload.readResponse(vt::kEventLimit);
    ASSERT_TRUE(imported.has_value()) << "the shop's import was not answered";
    EXPECT_EQ(rs::statusOf(*imported), 200) << imported->substr(0, 300);
}

// One business alone sends most of ten uploads and then nothing more for a
// while (the idle limit and the least rate are off here): it holds nearly all
// the body spool. Then four other businesses' imports come
// at once and hold half their bodies before sending the rest, more than the
// room left: the room the first lent itself past its share comes back, from
// its uploads that make no progress, answered 503 while they are still
// sending, and no import is refused.
TEST_F(BodySpool, RoomTakenAloneComesBackFromTheStalledUploadsWhenOthersImport) {
    constexpr std::size_t kHogLength = 3'000'000;
    constexpr std::size_t kHogSent = 2'900'000;
    constexpr int kHogUploads = 10;
    constexpr std::size_t kImport = 2'000'000;
    constexpr int kImporters = 4;
    std::vector<authtest::SignedInOwner> importers;
    for (int i = 0; i < kImporters; ++i) {
        importers.push_back(authtest::createOwner(*db->pool(), "importer" + std::to_string(i) + "@example.com",
                                                  "Importer " + std::to_string(i)));
    }

    const std::string hogBody = importOf(kHogLength);
    std::vector<std::unique_ptr<rs::RawClient>> uploads;
    for (int i = 0; i < kHogUploads; ++i) {
        auto upload = std::make_unique<rs::RawClient>(server->port());
        ASSERT_TRUE(upload->send(awaitingImport(hog.headers(), kHogLength)));
        ASSERT_TRUE(askedForBody(*upload)) << "a business alone found no room for upload " << i;
        ASSERT_TRUE(upload->send(std::string_view(hogBody).substr(0, kHogSent)));
        uploads.push_back(std::move(upload));
    }
    // Whether the server has read all that its clients sent.
    const auto serverReadAll = [&] {
        const int pid = server->process().pid();
        return rs::heldConnections(pid, server->port(), true) == rs::heldConnections(pid, server->port());
    };
    // The server has read all of them: nothing waits in the sockets.
    ASSERT_TRUE(vt::eventually([&] {
        for (const auto& upload : uploads) {
            int unsent = 0;
            if (::ioctl(upload->fd(), TIOCOUTQ, &unsent) != 0 || unsent != 0) {
                return false;
            }
        }
        return serverReadAll();
    })) << "the server did not read the uploads";

    // The halves together pass the room left: the server reads them all only
    // once room lent past a share has come back. Only then do the importers
    // send the rest, so that however the threads run, the halves are held
    // at once.
    std::latch halfSent(kImporters);
    std::latch allRead(1);
    std::vector<std::future<std::string>> imports;
    for (const auto& importer : importers) {
        imports.push_back(std::async(std::launch::async, [&, headers = importer.headers()]() -> std::string {
            rs::RawClient client(server->port());
            const std::string body = importOf(kImport);
            const bool asked = client.send(awaitingImport(headers, kImport)) && askedForBody(client) &&
                               client.send(std::string_view(body).substr(0, kImport / 2));
            halfSent.arrive_and_wait();
            allRead.wait();
            if (asked) {
                client.send(std::string_view(body).substr(kImport / 2));
            }
            return client.readResponse(vt::kEventLimit).value_or("no answer");
        }));
    }
    halfSent.wait();
    const bool read = vt::eventually(serverReadAll);
    allRead.count_down();
    EXPECT_TRUE(read) << "the server did not read the imports' halves";
    for (std::size_t i = 0; i < imports.size(); ++i) {
        const std::string answer = imports[i].get();
        EXPECT_EQ(rs::statusOf(answer), 200) << "import " << i << ": " << answer.substr(0, 300);
    }

    // The uploads that gave way were answered while they were still
    // sending: each sees its answer once it has sent the rest.
    int gaveWay = 0;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        ASSERT_TRUE(uploads[i]->send(std::string_view(hogBody).substr(kHogSent)));
        const auto answer = uploads[i]->readResponse(vt::kEventLimit);
        ASSERT_TRUE(answer.has_value()) << "upload " << i << " was not answered";
        if (rs::statusOf(*answer) == 503) {
            ++gaveWay;
            EXPECT_NE(answer->find(R"("code":"server_busy")"), std::string::npos) << *answer;
        } else {
            EXPECT_EQ(rs::statusOf(*answer), 200) << answer->substr(0, 300);
        }
    }
    EXPECT_GE(gaveWay, 1) << "no stalled upload gave its room back";
}

} // namespace
