// Guarantees the employee routes over HTTP on a real database: the record a
// write answers with its code, the order of the checks and their messages,
// the e-mail kept as a bare address, the list's filters, roles and
// departments, missing and archived records, replays, guards and log lines.

#include "lib/employee/api/testing/employee_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::employeetest {
namespace {

class EmployeeRoutesTest : public EmployeeTest {};

// Throws when the key is missing or its value is not text, so an answer of the wrong shape fails
// the test instead of comparing as empty.
std::string text(const json::Value& o, std::string_view key) {
    return std::string(o.at(key).as_string());
}

// Takes the body by value and returns it, so calls can be nested to change several keys of a fresh
// draft without touching a shared one.
json::Object with(json::Object body, std::string_view key, json::Value value) {
    body[key] = std::move(value);
    return body;
}

// Padded name, status and role must come back trimmed, and a status such as "Probation", which has
// no constant of its own, is kept as sent.
TEST_F(EmployeeRoutesTest, CreateAnswersTheStoredRecordWithItsCode) {
    Shop shop(server());
    json::Object body = draft(" Ann Lee ");
    body["status"] = "  Probation ";
    // Zero is the lowest salary accepted; the next test has -1 refused.
    body["salary"] = 0;
    body["role"] = " Cashier ";
    body["employee_code"] = "X-1"; // ignored
    json::Object e = shop.create(body);
    EXPECT_EQ(text(e, "employee_code"), "EMP-00001");
    EXPECT_EQ(text(e, "full_name"), "Ann Lee");
    EXPECT_EQ(text(e, "status"), "Probation");
    EXPECT_EQ(text(e, "role"), "Cashier");
    EXPECT_EQ(text(e, "user_id"), "");
    EXPECT_EQ(e.at("can_login"), false);
    // A create must answer an empty list here and not null.
    EXPECT_EQ(e.at("permissions"), json::Array{});
    EXPECT_EQ(text(e, "business_id"), shop.businessId());
    // Also uses up the shop's second employee number, which the counter check below relies on.
    EXPECT_EQ(text(shop.create(draft()), "status"), "Active");
    db::Result counter = pool().exec("SELECT next_employee_number FROM business_settings WHERE business_id = $1",
                                     {shop.businessId()});
    // The column holds the number to hand out next: two creates took 1 and 2, so 3 is left.
    EXPECT_EQ(counter[0].get<std::int64_t>(0), 3);
    // Reading the record back must give the same object, times included, so the create answer
    // cannot differ from what was stored.
    EXPECT_EQ(shop.get("/api/employee/" + text(e, "id")).json().as_object(), e);

    struct Case {
        const char* prefix;
        long long counter;
        const char* code;
    };
    // The number is padded to at least five digits and never cut: 7 becomes 00007, while 123456
    // keeps its six. An empty prefix falls back to "EMP".
    const Case cases[] = {{"STF", 7, "STF-00007"}, {"", 3, "EMP-00003"}, {"EMP", 123456, "EMP-123456"}};
    for (const Case& c : cases) {
        Shop other(server());
        pool().exec("INSERT INTO business_settings (business_id, employee_prefix, next_employee_number) "
                    "VALUES ($1, $2, $3)",
                    {other.businessId(), c.prefix, c.counter});
        EXPECT_EQ(text(other.create(draft()), "employee_code"), c.code);
        db::Result next = pool().exec("SELECT next_employee_number FROM business_settings WHERE business_id = $1",
                                      {other.businessId()});
        EXPECT_EQ(next[0].get<std::int64_t>(0), c.counter + 1);
    }
}

TEST_F(EmployeeRoutesTest, ChecksAnswerInOrderAndWriteNothing) {
    Shop shop(server());
    struct Case {
        const char* name;
        json::Object body;
        const char* reason;
    };
    // The first body has both a blank name and an empty phone, and only the name is reported,
    // which fixes the order of those two checks. " ARCHIVED " shows that the status is trimmed and
    // compared in any letter case, and the last body shows that an address is checked even when
    // login is off.
    const Case cases[] = {
        {"blank name before missing phone", with(with(draft(), "full_name", "   "), "phone", ""),
         "employee name is required"},
        {"phone", with(draft(), "phone", " "), "phone number is required"},
        {"role", with(draft(), "role", ""), "role is required"},
        {"salary", with(draft(), "salary", -1), "salary cannot be negative"},
        {"login with blank e-mail", with(loginDraft("  "), "salary", 5), "email is required when login is enabled"},
        {"login with no address", loginDraft("ann at shop"), "email is required when login is enabled"},
        {"archived", with(draft(), "status", " ARCHIVED "), "status cannot be Archived"},
        {"no address without login", with(draft(), "email", "not-an-address"), "email is invalid"},
    };
    // Capturing starts before the first request, so the lines counted below cover both loops.
    StderrCapture log;
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/employee", c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(errorOf(r)["code"], "invalid_employee") << c.name;
        // The part before the reason is the text of `kInvalidEmployeeInput`, which `mapError`
        // passes on to the client.
        EXPECT_EQ(errorOf(r)["message"], json::Value(std::string("invalid employee input: ") + c.reason)) << c.name;
    }
    // In turn: an empty body, JSON cut short, a list at the top level, text for a number, a number
    // for text, and a list item that is not an object. They fail while the body is bound, before
    // the service is called.
    const char* unreadable[] = {"", "{\"full_name\":", "[1]", R"({"salary": "100"})", R"({"full_name": 5})",
                                R"({"permissions": [1]})"};
    for (const char* body : unreadable) {
        HttpResponse r = shop.send("POST", "/api/employee", body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r)["code"], "invalid_json") << body;
        EXPECT_EQ(errorOf(r)["message"], "Invalid employee payload.") << body;
    }
    std::string lines = log.finish();
    EXPECT_NE(lines.find("employee create_employee failed status=400 method=POST path=/api/employee client=127.0.0.1 "
                         "error=invalid employee input: employee name is required"),
              std::string::npos)
        << lines;
    // Eight refusals logged; unreadable bodies write nothing.
    std::size_t count = 0;
    for (std::size_t at = lines.find("create_employee failed"); at != std::string::npos;
         at = lines.find("create_employee failed", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, std::size(cases));
    EXPECT_EQ(pool().exec("SELECT count(*) FROM employees WHERE business_id = $1", {shop.businessId()})[0]
                  .get<std::int64_t>(0),
              0);
    // A login draft could have made a user before its address was refused; none may be left
    // behind.
    EXPECT_TRUE(userIdOf(pool(), "ann at shop").empty());
}

TEST_F(EmployeeRoutesTest, EmailIsKeptAsTheBareAddress) {
    Shop shop(server());
    // Rows in `users` are shared between businesses, so a fixed address might already have a user
    // from elsewhere.
    std::string address = freshEmail("bare");
    std::string upper = address;
    for (char& ch : upper) {
        // The cast to unsigned char is needed because `toupper` is undefined for negative values,
        // which a plain char may hold.
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // Combines a display name, angle brackets, capitals and outer spaces; only the address in
    // small letters may remain.
    json::Object e = shop.create(loginDraft(" Ann Lee <" + upper + "> "));
    EXPECT_EQ(text(e, "email"), address);
    EXPECT_EQ(text(e, "user_id"), userIdOf(pool(), address));
    // Without login the address is reduced in the same way, but no user is linked.
    json::Object plain = shop.create(with(draft("Bob"), "email", json::Value("  Bob <BOB-" + address + ">")));
    EXPECT_EQ(text(plain, "email"), "bob-" + address);
    EXPECT_EQ(text(plain, "user_id"), "");

    // A second live employee with the same e-mail is refused by the database.
    HttpResponse twice = shop.post("/api/employee", with(draft("Ann again"), "email", json::Value(address)));
    // The clash is not one of the kinds `mapError` knows, so it falls through to the general
    // server error.
    EXPECT_EQ(twice.status, 500);
    EXPECT_EQ(errorOf(twice)["code"], "server_error");
}

TEST_F(EmployeeRoutesTest, ListFiltersRolesAndDepartments) {
    Shop shop(server());
    Shop other(server());
    // This name would match the search for "ANN" and "Sales" would show among the departments if a
    // query reached beyond its own business.
    other.create(with(draft("Joanna Other"), "department", "Sales"));
    auto add = [&](const std::string& name, const std::string& role, const std::string& department,
                   const std::string& status) {
        json::Object body = draft(name);
        body["role"] = role;
        body["department"] = department;
        body["status"] = status;
        return text(shop.create(body), "id");
    };
    add("Joanna", "Cashier", "Front", "Active");
    add("Bob", "Manager", "Planning", "Active");
    // The empty department must not appear as a value in the departments answer.
    add("Cy", "Cashier", "", "Inactive");
    // Archived below, so that the role Driver and the department Transport have no live employee
    // left.
    std::string gone = add("Dee", "Driver", "Transport", "Active");
    // Only the e-mail contains "ANN", which proves that the search looks there too.
    shop.create(with(draft("Eve"), "email", "eve.ANN@shop.test"));
    ASSERT_EQ(shop.del("/api/employee/" + gone).status, 204);

    auto names = [&](const std::string& query) {
        HttpResponse r = shop.get("/api/employee" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        std::vector<std::string> found;
        json::Value body = r.json();
        for (const auto& e : body.at("employees").as_array()) {
            found.push_back(text(e, "full_name"));
        }
        return found;
    };
    // The latest update comes first, so the order is the reverse of the creation, without the
    // archived Dee.
    EXPECT_EQ(names(""), (std::vector<std::string>{"Eve", "Cy", "Bob", "Joanna"}));
    struct Case {
        std::string query;
        std::vector<std::string> names;
    };
    // "ANN" finds Eve by e-mail, Bob by "Planning" and Joanna by name, but not Cy. "active" finds
    // nobody because the status must match exactly, and Transport finds nobody because Dee is
    // archived. The last query joins both filters and so drops Cy, a cashier who is Inactive.
    const Case cases[] = {
        {"?search=ANN", {"Eve", "Bob", "Joanna"}},
        {"?search=emp-0000", {"Eve", "Cy", "Bob", "Joanna"}},
        {"?status=All%20Status&department=All%20Departments", {"Eve", "Cy", "Bob", "Joanna"}},
        {"?status=active", {}},
        {"?status=Inactive", {"Cy"}},
        {"?department=Front", {"Joanna"}},
        {"?department=Transport", {}},
        {"?search=cashier&status=Active", {"Eve", "Joanna"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(c.query), c.names) << c.query;
    }
    // Letter case folds beyond ASCII, as the database folds it.
    Shop accents(server());
    // The first letters are stored as capitals and searched as small ones, while the rest goes the
    // other way, so both directions of folding are needed for a hit.
    accents.create(with(draft("Émile"), "department", "Ñandú"));
    for (const char* search : {"%C3%A9MILE", "%C3%B1AND%C3%9A"}) { // "éMILE", "ñANDÚ"
        json::Value found = accents.get(std::string("/api/employee?search=") + search).json();
        EXPECT_EQ(found.at("employees").as_array().size(), 1u) << search;
    }
    // Comparing the whole body checks order and duplicates together: Joanna, Cy and Eve are
    // cashiers, yet the role appears once.
    EXPECT_EQ(shop.get("/api/employee/roles").body, R"({"roles":["Cashier","Manager"]})");
    EXPECT_EQ(shop.get("/api/employee/departments").body, R"({"departments":["Front","Planning"]})");
    Shop empty(server());
    // With no rows the answer must still be a complete object with an empty list.
    EXPECT_EQ(empty.get("/api/employee").body, R"({"employees":[]})");
    EXPECT_EQ(empty.get("/api/employee/roles").body, R"({"roles":[]})");
}

TEST_F(EmployeeRoutesTest, UpdateArchiveAndTheirMisses) {
    Shop shop(server());
    Shop other(server());
    // A live employee of another business; asking for it from `shop` must look the same as asking
    // for one that does not exist.
    std::string foreign = text(other.create(draft()), "id");
    json::Object e = shop.create(draft());
    std::string path = "/api/employee/" + text(e, "id");

    json::Object changed = with(draft("Ann Changed"), "notes", " late shift ");
    HttpResponse updated = shop.patch(path, changed);
    ASSERT_EQ(updated.status, 200) << updated.body;
    // A draft has no field for the code, so an update has to answer with the one in the stored
    // row.
    EXPECT_EQ(updated.json().at("employee_code"), e.at("employee_code"));
    EXPECT_EQ(updated.json().at("notes"), "late shift");

    // Archive with a request id: a repeat after the first answer replays it.
    EXPECT_EQ(shop.del(path, {{"X-Request-ID", "req-a"}, {"X-Device-ID", "dev"}}).status, 204);
    EXPECT_EQ(shop.del(path, {{"X-Request-ID", "req-a"}, {"X-Device-ID", "dev"}}).status, 204);
    StderrCapture log;
    // Without a request id the delete is no replay, so it reports the archived record as missing.
    // The other requests cover reading and changing that record, an employee of another business,
    // and an id of one blank.
    for (const HttpResponse& r : {shop.del(path), shop.get(path), shop.patch(path, draft()),
                                  shop.get("/api/employee/" + foreign), shop.del("/api/employee/%20")}) {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(errorOf(r)["code"], "employee_not_found");
        EXPECT_EQ(errorOf(r)["message"], "Employee not found.");
    }
    // Text that cannot be a uuid must answer as a missing employee and not as a server error.
    HttpResponse malformed = shop.get("/api/employee/not-a-uuid");
    EXPECT_EQ(malformed.status, 404);
    EXPECT_EQ(errorOf(malformed)["message"], "Employee not found.");
    std::string lines = log.finish();
    EXPECT_NE(lines.find("employee archive_employee failed status=404 method=DELETE path=" + path), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("employee get_employee failed status=404 method=GET path=/api/employee/not-a-uuid"),
              std::string::npos);
    // The archived record's e-mail no longer blocks a new one; create replays too.
    json::Object again = with(with(draft(), "request_id", "req-b"), "email", "same@shop.test");
    json::Object first = shop.create(again);
    // The whole record is equal, id and code included. Run as a second insert, it would clash on
    // the e-mail and answer 500, as the earlier test shows.
    EXPECT_EQ(shop.create(again), first);
    EXPECT_EQ(other.get("/api/employee/" + foreign).status, 200);
}

TEST_F(EmployeeRoutesTest, EachRouteChecksItsPermission) {
    Shop owner(server());
    std::string path = "/api/employee/" + text(owner.create(draft()), "id");
    // Same business as the owner, but holding the view permission alone, so the path used below
    // exists for this caller.
    Shop viewer(server(), owner.businessId(), "staff", {"employees.view"});
    for (const HttpResponse& r : {viewer.get("/api/employee"), viewer.get(path), viewer.get("/api/employee/roles"),
                                  viewer.get("/api/employee/departments")}) {
        EXPECT_EQ(r.status, 200);
    }
    // The record is real and the drafts are acceptable, so the missing permission is the only
    // ground for these refusals.
    for (const HttpResponse& r : {viewer.patch(path, draft()), viewer.post("/api/employee", draft()), viewer.del(path)}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(errorOf(r)["code"], "permission_denied");
        // The same text that `mapError` gives for a denied grant, so a client sees no difference
        // between the two.
        EXPECT_EQ(errorOf(r)["message"], "You do not have permission to perform this action.");
    }
    // The action is "view" here too; only the module differs, so this shows that the check
    // compares both parts of the name.
    Shop stranger(server(), owner.businessId(), "staff", {"pos.view"});
    EXPECT_EQ(stranger.get("/api/employee").status, 403);
}

} // namespace
} // namespace veltmark::employeetest
