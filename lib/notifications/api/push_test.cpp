// Guarantees push-device registration over HTTP on a real database: the
// cleaned platform, one row per user, business, platform and token (also
// under parallel registrations), refusals with their exact answers, and no
// log line for any of them.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/notifications/api/notifications_routes.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltmark::notifications {
namespace {

using moduletest::Caller;
using moduletest::errorOf;
using testing::HttpResponse;

void mountPush(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto api = router.group("/api");
    registerRoutes(api, cfg, pool);
}

const std::string kDevices = "/api/push/devices";

class PushTest : public moduletest::ModuleSuite<&mountPush> {
protected:
    // Gives the id from the answer; a status other than 200 is recorded as a test failure and
    // yields an empty text, so the body is not searched for an id.
    static std::string registered(const Caller& caller, const json::Object& body) {
        HttpResponse r = caller.post(kDevices, body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? std::string(r.json().at("id").as_string()) : "";
    }
    /// platform, name, version, status of the device row.
    static std::vector<std::string> device(const std::string& id) {
        db::Result rows = pool().exec(
            "SELECT platform, device_token, device_name, app_version, status FROM notification_devices WHERE id = $1",
            {id});
        std::vector<std::string> out;
        // With no matching row the loop adds nothing and the list stays empty.
        for (int i = 0; i < 5 && !rows.empty(); ++i) {
            out.push_back(rows[0].get<std::string>(i));
        }
        return out;
    }
};

TEST_F(PushTest, RegistersOneRowPerUserBusinessPlatformAndToken) {
    Caller owner(server());
    // Before the owner's first request, which loads the session's businesses.
    Caller elsewhere(server());
    authtest::addMember(pool(), owner.userId(), elsewhere.businessId(), "staff");
    // The blanks and the capital letter are there to be cleaned away: the stored row must hold
    // "windows" and "tok-1", the form in which the second registration below sends them.
    const std::string id = registered(owner, {{"platform", " Windows "}, {"device_token", " tok-1 "}});
    EXPECT_EQ(device(id), (std::vector<std::string>{"windows", "tok-1", "", "", "active"}));

    // Deactivated by hand to show that registering again revives the row: the id stays, the status
    // returns to active, and the name and version, empty until now, take the new values.
    pool().exec("UPDATE notification_devices SET status = 'inactive' WHERE id = $1", {id});
    EXPECT_EQ(registered(owner, {{"platform", "windows"},
                                 {"device_token", "tok-1"},
                                 {"device_name", " Till 2 "},
                                 {"app_version", "1.5.7"}}),
              id);
    EXPECT_EQ(device(id), (std::vector<std::string>{"windows", "tok-1", "Till 2", "1.5.7", "active"}));

    // Another platform text is kept as sent; another token, user or business is another row.
    EXPECT_EQ(device(registered(owner, {{"platform", "Linux-Desktop"}, {"device_token", "tok-1"}}))[0],
              "linux-desktop");
    EXPECT_NE(registered(owner, {{"platform", "windows"}, {"device_token", "tok-2"}}), id);
    // Same business, platform and token as the first row, so the user alone makes the difference.
    Caller colleague(server(), owner.businessId(), "staff", {});
    EXPECT_NE(registered(colleague, {{"platform", "windows"}, {"device_token", "tok-1"}}), id);
    // The owner again, now with the other business in the header. The staff membership added at
    // the start lets the request through, and since the conflict key contains the business, the
    // token gets a second row.
    HttpResponse other = owner.post(kDevices, {{"platform", "windows"}, {"device_token", "tok-1"}},
                                    {{"X-Business-ID", elsewhere.businessId()}});
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_NE(std::string(other.json().at("id").as_string()), id);
}

TEST_F(PushTest, RefusalsAnswerExactlyWithoutLogLines) {
    Caller owner(server());
    struct Case {
        std::string body;
        long status;
        std::string code;
        std::string message;
    };
    const std::string required = "invalid notification input: platform and device token are required";
    // A missing token and a blank platform pass the binder and are refused by the service. A
    // number as the token, an empty body and text that is not JSON already fail in the binder,
    // hence the other code and message.
    const Case cases[] = {
        {R"({"platform":"windows"})", 400, "invalid_notification", required},
        {R"({"platform":" ","device_token":"t"})", 400, "invalid_notification", required},
        {R"({"platform":"windows","device_token":7})", 400, "invalid_json", "Use a valid JSON request."},
        {"", 400, "invalid_json", "Use a valid JSON request."},
        {"not json", 400, "invalid_json", "Use a valid JSON request."},
    };
    // Started after the caller is set up and finished before the checks on the table, so the
    // capture spans just the refused requests.
    moduletest::StderrCapture capture;
    for (const Case& c : cases) {
        HttpResponse r = owner.send("POST", kDevices, c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
        json::Object error = errorOf(r);
        EXPECT_EQ(error["code"], json::Value(c.code)) << c.body;
        EXPECT_EQ(error["message"], json::Value(c.message)) << c.body;
    }
    EXPECT_EQ(capture.finish(), "");
    // A refusal must come before the insert: this owner has registered nothing else, so the count
    // has to be zero.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM notification_devices WHERE user_id = $1", {owner.userId()})[0]
                  .get<std::int64_t>(0),
              0);

    // The body is valid here and only the session is missing, so the 401 comes from the check in
    // front of the handler.
    EXPECT_EQ(testing::request("POST", server().url(kDevices), R"({"platform":"w","device_token":"t"})").status,
              401);
}

TEST_F(PushTest, ParallelRegistrationsOfOneTokenMakeOneRow) {
    Caller owner(server());
    // Sized before the threads start, so each one writes its own element and no lock is needed;
    // the ids are read only after the join.
    std::vector<std::string> ids(8);
    veltmark::testing::TestThreads threads;
    for (int i = 0; i < 8; ++i) {
        threads.start([&, i] {
            // The names differ on purpose: the name is not part of the conflict key, so the
            // requests that lose the race update the winner's row and return its id.
            ids[i] = registered(owner, {{"platform", "android"},
                                        {"device_token", "shared"},
                                        {"device_name", "Phone " + std::to_string(i)}});
        });
    }
    threads.join();
    for (const std::string& id : ids) {
        EXPECT_EQ(id, ids[0]);
    }
    EXPECT_EQ(pool().exec("SELECT count(*) FROM notification_devices WHERE user_id = $1", {owner.userId()})[0]
                  .get<std::int64_t>(0),
              1);
}

} // namespace
} // namespace veltmark::notifications
