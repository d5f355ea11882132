// Guarantees the settings module under concurrent requests: parallel updates
// of different keys all land (also when they race to make the row), two first
// reads make one row, parallel deletes of one template succeed once, and a
// create repeated while the first is in flight makes one template.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/settings/api/settings_routes.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::settings {
namespace {

using moduletest::Caller;
using testing::HttpResponse;

void mountSettings(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto api = router.group("/api");
    registerRoutes(api, cfg, pool);
}

class SettingsConcurrencyTest : public moduletest::ModuleSuite<&mountSettings> {};

// Calls run(0) to run(n - 1), each on its own thread, and returns after all have ended. The join
// keeps the captured references valid: run and the caller's locals outlive every thread. The index
// is captured by value because the loop goes on changing its own. Since the calls overlap, run may
// write only to data no other index touches.
template <typename F>
void inParallel(int n, F&& run) {
    veltmark::testing::TestThreads threads;
    for (int i = 0; i < n; ++i) {
        threads.start([&run, i] { run(i); });
    }
    threads.join();
}

TEST_F(SettingsConcurrencyTest, ParallelUpdatesOfDifferentKeysAllLand) {
    Caller shop(server());
    const std::vector<std::pair<std::string, json::Value>> updates{
        {"website", "shop.example"}, {"email", "a@shop.example"}, {"phone", "0700"},
        {"address", "Main St"},      {"logo_name", "logo.png"},   {"currency_code", "KES"},
        {"receipt_printer_name", "TM-T20"}, {"vat_rate", 16},   {"auto_print_receipts", true},
        {"allow_out_of_stock", true},
    };
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<long> statuses(updates.size());
    // No row yet: the first updates also race to make it.
    inParallel(static_cast<int>(updates.size()), [&](int i) {
        statuses[i] = shop.patch("/api/settings", json::Object{{updates[i].first, updates[i].second}}).status;
    });
    EXPECT_TRUE(std::all_of(statuses.begin(), statuses.end(), [](long s) { return s == 200; }));
    // A 200 does not prove that a value survived, as a later write could have put back an older
    // one. Reading everything once all updates have ended shows such a loss.
    json::Value settings = shop.get("/api/settings").json();
    for (const auto& [key, value] : updates) {
        EXPECT_EQ(settings.at(key), value) << key;
    }
}

TEST_F(SettingsConcurrencyTest, TwoFirstReadsMakeOneRow) {
    Caller shop(server());
    std::vector<std::string> answers(2);
    inParallel(2, [&](int i) { answers[i] = shop.get("/api/settings").body; });
    EXPECT_EQ(answers[0], answers[1]);
    // Equal answers could also come from two rows with the same values, so the rows themselves are
    // counted.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM business_settings WHERE business_id = $1", {shop.businessId()})[0]
                  .get<std::int64_t>(0),
              1);
}

TEST_F(SettingsConcurrencyTest, ParallelDeletesOfOneTemplateSucceedOnce) {
    Caller shop(server());
    json::Object body{{"name", "T"}, {"fields", json::Array{json::Object{{"label", "L"}, {"type", "text"}}}}};
    HttpResponse made = shop.post("/api/settings/pos-templates", body);
    ASSERT_EQ(made.status, 201) << made.body;
    const std::string path = "/api/settings/pos-templates/" + std::string(made.json().at("id").as_string());
    std::vector<long> statuses(6);
    inParallel(6, [&](int i) {
        // A separate request id for each delete makes the six distinct requests, not repeats of
        // one that could share its answer.
        statuses[i] = shop.del(path, {{"X-Request-ID", "del-" + std::to_string(i)}, {"X-Device-ID", "d"}}).status;
    });
    // One 204 and five 400 add up to the six requests, so no other status can slip through.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 204), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), 5);
}

TEST_F(SettingsConcurrencyTest, CreateRepeatedInFlightMakesOneTemplate) {
    Caller shop(server());
    // All six threads send this same body, so request_id and device_id mark them as one request
    // sent again.
    json::Object body{{"request_id", "same"},
                      {"device_id", "d"},
                      {"name", "T"},
                      {"fields", json::Array{json::Object{{"label", "L"}, {"type", "text"}}}}};
    std::vector<std::string> ids(6);
    inParallel(6, [&](int i) {
        HttpResponse r = shop.post("/api/settings/pos-templates", body);
        EXPECT_EQ(r.status, 201) << r.body;
        // A failed create leaves an empty id. Six failures would compare equal below, but the
        // status expectation has already failed the test by then.
        ids[i] = r.status == 201 ? std::string(r.json().at("id").as_string()) : "";
    });
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return id == ids[0]; }));
    // The matching ids show that the repeats got the first answer; the count shows that none of
    // them left a further row behind.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM pos_templates WHERE business_id = $1", {shop.businessId()})[0]
                  .get<std::int64_t>(0),
              1);
}

} // namespace
} // namespace veltmark::settings
