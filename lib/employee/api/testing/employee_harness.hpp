#pragma once

// A real HTTP server in the test process serving the employee routes and the
// sign-in routes over a fresh PostgreSQL database (development environment:
// a requested sign-in code comes back in the answer), with shops signed in
// through the auth fixtures.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/json/json.hpp"

#include <string>
#include <vector>

namespace veltmark::employeetest {

using moduletest::errorOf;
using moduletest::Headers;
using moduletest::StderrCapture;
using testing::HttpResponse;

/// The employee routes and the auth routes under /api.
void mountEmployee(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);
using EmployeeTest = moduletest::ModuleSuite<&mountEmployee>;

/// One signed-in caller of one business.
class Shop : public moduletest::Caller {
public:
    using moduletest::Caller::Caller;

    /// POST /api/employee; fails the test unless it answers 201.
    json::Object create(const json::Object& body) const;
};

/// A valid draft without sign-in access, to change keys of.
json::Object draft(const std::string& name = "Ann Lee");
/// The same with sign-in access for the e-mail and these "module.action" names.
json::Object loginDraft(const std::string& email, const std::vector<std::string>& permissions = {});

/// The membership of the user in the business as "role|status", or "none".
std::string membership(db::Pool& pool, const std::string& userId, const std::string& businessId);
/// The permission rows of the user in the business, "module.action", sorted.
std::vector<std::string> permissionRows(db::Pool& pool, const std::string& userId, const std::string& businessId);
/// The id of the user with that e-mail, or "".
std::string userIdOf(db::Pool& pool, const std::string& email);

/// Signs in by e-mail code through the auth routes (the development answer
/// carries the code); gives the session token, or "" when refused.
std::string signIn(const moduletest::ModuleServer& server, const std::string& email);

/// A fresh e-mail address for a test.
std::string freshEmail(const std::string& name);

} // namespace veltmark::employeetest
