// Guarantees that the real server binary mounts the auth routes with their
// guards: the sign-in page at the root, the code routes, and a signed-in
// owner's business context and API keys under /api/auth.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"
#include "lib/core/testing/server_suite.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace veltmark::auth {
namespace {

namespace vt = veltmark::testing;

std::size_t threadsOf(int pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        ++count;
    }
    return count;
}

class AuthInServer : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() {
        startServer({{"APP_ENV", "development"}, {"AUTH_OTP_HASH_SECRET", "server-test-secret"}});
    }
};

TEST_F(AuthInServer, RoutesAreMountedWithTheirGuards) {
    auto owner = authtest::createOwner(pool(), "server-owner@example.com", "Server Shop");

    auto page = vt::request("GET", url("/auth/login?port=5000&state=s"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("var loopbackPort = \"5000\";"), std::string::npos);

    auto code = vt::request("POST", url("/api/auth/otp/request"),
                            R"({"mode":"login","email":"server-owner@example.com"})",
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(code.status, 200) << code.body;
    EXPECT_EQ(json::Reader::fromBody(code.body).string("debug_otp").size(), 6u);

    auto context = vt::request("GET", url("/api/auth/context"), {}, owner.headers());
    ASSERT_EQ(context.status, 200) << context.body << server().log();
    EXPECT_EQ(json::Reader::fromBody(context.body).object("business").string("name"), "Server Shop");
    EXPECT_EQ(authtest::errorOf(vt::request("GET", url("/api/auth/context"))),
              "unauthorized|Authentication is required.");

    auto key = vt::request("POST", url("/api/auth/api-keys"), R"({"name":"Web"})", owner.headers());
    EXPECT_EQ(key.status, 201) << key.body;
}

// A key's uses are stamped beside the requests by one thread of the server,
// one stamp of a key at a time. While a stamp waits (here on the key's row,
// locked by an open transaction), forty storefront requests with the key from
// eight clients answer as always and start no thread and take no connection
// of their own; once the row is free the key is stamped, once.
TEST_F(AuthInServer, KeyUsesShareOneStampAtATime) {
    auto owner = authtest::createOwner(pool(), "stamp-owner@example.com", "Stamp Shop");
    auto makeKey = [&](const std::string& name) {
        auto created = vt::request("POST", url("/api/auth/api-keys"), json::stringify(json::Object{{"name", name}}),
                                   owner.headers());
        EXPECT_EQ(created.status, 201) << created.body;
        json::Reader made = json::Reader::fromBody(created.body);
        return std::pair{made.string("raw_key"), made.object("api_key").string("id")};
    };
    auto shop = [&](const std::string& raw) {
        return vt::request("GET", url("/api/v1/storefront/products"), {}, {{"X-API-Key", raw}});
    };
    auto stamped = [&](const std::string& keyId) {
        return !pool().exec("SELECT 1 FROM api_keys WHERE id = $1 AND last_used_at IS NOT NULL", {keyId}).empty();
    };
    // Another key's use first, so that the server has started whatever the
    // route starts once.
    const auto warmUp = makeKey("Warm-up");
    ASSERT_EQ(shop(warmUp.first).status, 200) << server().log();
    ASSERT_TRUE(vt::eventually([&] { return stamped(warmUp.second); }));
    const auto key = makeKey("Web shop");
    const std::string& raw = key.first;
    const std::string& keyId = key.second;
    ASSERT_FALSE(raw.empty());

    // Counts the stamps.
    pool().exec("CREATE TABLE test_key_stamps (id bigserial PRIMARY KEY)");
    pool().exec("CREATE FUNCTION test_count_key_stamp() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN INSERT INTO test_key_stamps DEFAULT VALUES; RETURN NEW; END $$");
    pool().exec("CREATE TRIGGER test_key_stamp AFTER UPDATE OF last_used_at ON api_keys "
                "FOR EACH ROW EXECUTE FUNCTION test_count_key_stamp()");
    auto waitingStamps = [&] {
        return pool()
            .exec("SELECT count(*)::int FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                  "AND query LIKE '%UPDATE api_keys SET last_used_at%' AND datname = current_database() "
                  "AND pid <> pg_backend_pid()")[0]
            .get<int>(0);
    };

    const std::size_t threadsBefore = threadsOf(server().pid());
    std::optional<db::Tx> holder(pool().begin());
    vt::AtScopeEnd release([&] { holder.reset(); });
    holder->exec("SELECT 1 FROM api_keys WHERE id = $1 FOR UPDATE", {keyId});
    {
        vt::TestThreads clients;
        for (int c = 0; c < 8; ++c) {
            clients.start([&] {
                for (int i = 0; i < 5; ++i) {
                    auto r = shop(raw);
                    EXPECT_EQ(r.status, 200) << r.body;
                }
            });
        }
    }
    ASSERT_TRUE(vt::eventually([&] { return waitingStamps() >= 1; }));
    EXPECT_EQ(waitingStamps(), 1);
    EXPECT_LE(threadsOf(server().pid()), threadsBefore + 2);

    holder->rollback();
    holder.reset();
    EXPECT_TRUE(vt::eventually([&] { return stamped(keyId); }));
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM test_key_stamps")[0].get<int>(0), 1);
}

} // namespace
} // namespace veltmark::auth
