/*
 * Gives employee tests a server with real sign-in, ready-made request bodies and direct looks at
 * the stored access. Tests write through the HTTP routes, then read memberships, permissions and
 * users straight from the database, so a check does not depend on the answer of the route it
 * tests.
 */
#include "lib/employee/api/testing/employee_harness.hpp"

#include "lib/core/auth/api/auth_routes.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"
#include "lib/employee/api/employee_routes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace veltmark::employeetest {

// The configuration passed in is ignored in favour of the local one.
void mountEmployee(http::Router& router, const config::Config&, std::shared_ptr<db::Pool> pool) {
    // Development settings with a code secret, so sign-in codes can be asked for.
    config::Config cfg = authtest::testConfig();
    http::RouterGroup api = router.group("/api");
    // The sign-in routes share the group because signIn posts to them under /api/auth.
    auth::registerRoutes(api, cfg, pool);
    employee::registerRoutes(api, cfg, pool);
}

json::Object Shop::create(const json::Object& body) const {
    HttpResponse r = post("/api/employee", body);
    EXPECT_EQ(r.status, 201) << r.body;
    // The expectation above does not stop the test, so a failed create yields an empty object
    // instead of an error body read as an employee.
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

// Holds just the three fields the service insists on; there is no e-mail and no sign-in.
json::Object draft(const std::string& name) {
    return {{"full_name", name}, {"phone", "0700 000"}, {"role", "Cashier"}};
}

json::Object loginDraft(const std::string& email, const std::vector<std::string>& permissions) {
    json::Object d = draft();
    d["email"] = email;
    d["can_login"] = true;
    json::Array list;
    for (const std::string& name : permissions) {
        // Names must have the form "module.action" and are split at the first dot: "stock.edit"
        // gives stock and edit.
        auto dot = name.find('.');
        list.push_back(json::Object{{"module", name.substr(0, dot)}, {"action", name.substr(dot + 1)}});
    }
    d["permissions"] = std::move(list);
    return d;
}

// Gives role and status in one text, such as "cashier|active", so an inactive membership can be
// told from a missing one, which gives "none".
std::string membership(db::Pool& pool, const std::string& userId, const std::string& businessId) {
    db::Result r = pool.exec("SELECT role || '|' || status FROM business_memberships WHERE user_id = $1 AND "
                             "business_id = $2",
                             {userId, businessId});
    return r.empty() ? "none" : r[0].get<std::string>(0);
}

// Rows come back sorted by name, so expected lists must be in that order and not in the order
// sent.
std::vector<std::string> permissionRows(db::Pool& pool, const std::string& userId, const std::string& businessId) {
    std::vector<std::string> rows;
    for (const db::Row row : pool.exec("SELECT module || '.' || action FROM business_membership_permissions "
                                       "WHERE user_id = $1 AND business_id = $2 ORDER BY 1",
                                       {userId, businessId})) {
        rows.push_back(row.get<std::string>(0));
    }
    return rows;
}

// The match is exact and users are stored lower-case, so pass the address in lower case.
std::string userIdOf(db::Pool& pool, const std::string& email) {
    db::Result r = pool.exec("SELECT id::text FROM users WHERE email = $1", {email});
    return r.empty() ? "" : r[0].get<std::string>(0);
}

std::string signIn(const moduletest::ModuleServer& server, const std::string& email) {
    Headers json{{"Content-Type", "application/json"}};
    HttpResponse issued = testing::request("POST", server.url("/api/auth/otp/request"),
                                           json::stringify(json::Object{{"email", email}, {"mode", "login"}}), json);
    if (issued.status != 200) {
        return {};
    }
    // The code is read from the answer itself, which works with the development settings mounted
    // above. An empty result means one of the two steps was refused.
    std::string code = json::Reader::fromBody(issued.body).string("debug_otp");
    HttpResponse verified = testing::request("POST", server.url("/api/auth/otp/verify"),
                                             json::stringify(json::Object{{"email", email}, {"code", code}}), json);
    if (verified.status != 200) {
        return {};
    }
    return json::Reader::fromBody(verified.body).string("access_token");
}

std::string freshEmail(const std::string& name) {
    static std::atomic<int> counter{0};
    return name + "-" + std::to_string(++counter) + "-" + std::to_string(::getpid()) + "@shop.test";
}

} // namespace veltmark::employeetest
