// Guarantees the sign-in side of employees on a real database: the user,
// membership and permission rows of each access state, that the linked user
// signs in by e-mail code and loses access at the very next request after an
// archive or a removed right, the grant rules for a member who is not the
// owner, and that concurrent writes keep one active membership and distinct
// codes.

#include "lib/employee/api/testing/employee_harness.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace veltmark::employeetest {
namespace {

class EmployeeAccessTest : public EmployeeTest {};

// `at` throws on a missing key, so an absent field fails the test instead of comparing as an empty
// string.
std::string text(const json::Value& o, std::string_view key) {
    return std::string(o.at(key).as_string());
}

using Names = std::vector<std::string>;

TEST_F(EmployeeAccessTest, AccessStatesInMembershipAndPermissionRows) {
    Shop shop(server());
    const std::string& biz = shop.businessId();
    std::string first = freshEmail("first");
    std::string second = freshEmail("second");
    json::Object on = loginDraft(first, {"pos.view", "stock.edit"});
    // The blanks and the capital test two different clean-ups: the answer shows the trimmed
    // "Cashier", the membership row the lower-case "cashier".
    on["role"] = "  Cashier ";
    // Once trimmed and lower-cased this is "pos.view" again, and the next entry has no module.
    // Four entries are sent, but only two permission rows may come out.
    on["permissions"].as_array().push_back(json::Object{{"module", " POS "}, {"action", "View"}});
    on["permissions"].as_array().push_back(json::Object{{"module", ""}, {"action", "edit"}});
    json::Object e = shop.create(on);
    std::string path = "/api/employee/" + text(e, "id");
    std::string u1 = userIdOf(pool(), first);
    ASSERT_FALSE(u1.empty());
    EXPECT_EQ(text(e, "user_id"), u1);
    EXPECT_EQ(e.at("can_login"), true);
    EXPECT_EQ(e.at("permissions"), on.at("permissions")); // echoed as sent
    EXPECT_EQ(text(e, "role"), "Cashier");
    EXPECT_EQ(membership(pool(), u1, biz), "cashier|active");
    EXPECT_EQ(permissionRows(pool(), u1, biz), (Names{"pos.view", "stock.edit"}));
    // A read shows the stored rows.
    EXPECT_EQ(shop.get(path).json().at("permissions").as_array().size(), 2u);

    // Re-linked to another person's e-mail: the first loses everything here.
    json::Object relinked = loginDraft(second, {"finance.view"});
    // The employee's role is free text, so it can say "Owner"; the membership made from it must
    // fall back to "employee".
    relinked["role"] = "Owner";
    json::Object r = shop.patch(path, relinked).json().as_object();
    std::string u2 = userIdOf(pool(), second);
    EXPECT_EQ(text(r, "user_id"), u2);
    // The first user's membership row is kept with its role and only turned inactive, while the
    // permission rows are deleted outright.
    EXPECT_EQ(membership(pool(), u1, biz), "cashier|inactive");
    EXPECT_TRUE(permissionRows(pool(), u1, biz).empty());
    EXPECT_EQ(membership(pool(), u2, biz), "employee|active"); // never the owner role
    EXPECT_EQ(permissionRows(pool(), u2, biz), (Names{"finance.view"}));

    // Access switched off.
    json::Object off = draft();
    off["email"] = second;
    r = shop.patch(path, off).json().as_object();
    // Switching access off unlinks the user from the employee, so from here on only `u2` still
    // leads to the membership row, which must be inactive but keep its role.
    EXPECT_EQ(text(r, "user_id"), "");
    EXPECT_EQ(r.at("can_login"), false);
    EXPECT_EQ(r.at("permissions"), json::Array{});
    EXPECT_EQ(membership(pool(), u2, biz), "employee|inactive");
    EXPECT_TRUE(permissionRows(pool(), u2, biz).empty());

    // Back on without a list: no rows, and the answer echoes null.
    r = shop.patch(path, [&] {
        // Erasing the key tests a missing list, which is not the same as an empty one: the answer
        // must give null here, where the step above gave an empty array.
        json::Object d = loginDraft(second);
        d.erase("permissions");
        return d;
    }()).json().as_object();
    EXPECT_TRUE(r.at("permissions").is_null());
    // The same membership row comes back to life and takes the draft's role, so "employee" from
    // the earlier link becomes "cashier".
    EXPECT_EQ(membership(pool(), u2, biz), "cashier|active");
    EXPECT_TRUE(permissionRows(pool(), u2, biz).empty());

    // Archive: membership inactive, rows gone, the row keeps its user.
    ASSERT_EQ(shop.del(path).status, 204);
    EXPECT_EQ(membership(pool(), u2, biz), "cashier|inactive");
    // Read from the table to see what the archive left in the row. Unlike switching access off,
    // which cleared the link, it keeps `user_id` and only drops `can_login`.
    db::Result row = pool().exec("SELECT user_id::text, can_login, status FROM employees WHERE id = $1",
                                 {text(e, "id")});
    EXPECT_EQ(row[0].get<std::string>(0), u2);
    EXPECT_FALSE(row[0].get<bool>(1));
    EXPECT_EQ(row[0].get<std::string>(2), "Archived");
}

TEST_F(EmployeeAccessTest, TheOwnersEmailLeavesTheOwnersMembership) {
    Shop shop(server());
    const std::string& biz = shop.businessId();
    std::string ownerEmail =
        pool().exec("SELECT email FROM users WHERE id = $1", {shop.userId()})[0].get<std::string>(0);
    // The draft carries an ordinary role, which would demote the owner if it were written to the
    // membership as it is for other users.
    json::Object e = shop.create(loginDraft(ownerEmail, {"pos.view"}));
    EXPECT_EQ(text(e, "user_id"), shop.userId());
    EXPECT_EQ(membership(pool(), shop.userId(), biz), "owner|active");
    EXPECT_EQ(permissionRows(pool(), shop.userId(), biz), (Names{"pos.view"}));
    json::Object off = draft();
    // Turning access off would make any other linked user's membership inactive. Here only the
    // permission rows may go, and the list request below must still pass without them, on the
    // owner role alone.
    shop.patch("/api/employee/" + text(e, "id"), off);
    EXPECT_EQ(membership(pool(), shop.userId(), biz), "owner|active");
    EXPECT_TRUE(permissionRows(pool(), shop.userId(), biz).empty());
    EXPECT_EQ(shop.get("/api/employee").status, 200);
}

TEST_F(EmployeeAccessTest, ExistingUserKeepsItsNameAndAnEmptyNameIsFilled) {
    Shop shop(server());
    std::string named = freshEmail("named");
    std::string nameless = freshEmail("nameless");
    // Both users exist before any employee does, so the creates below must link to them by e-mail
    // instead of adding new users.
    pool().exec("INSERT INTO users (email, full_name) VALUES ($1, 'Kept Name'), ($2, '')", {named, nameless});
    shop.create(loginDraft(named));
    json::Object d = loginDraft(nameless);
    d["full_name"] = "Filled In";
    d["email"] = nameless;
    shop.create(d);
    // The checks below rely on the order by e-mail: "named" sorts before "nameless", so row 0 is
    // the user who already had a name.
    db::Result names = pool().exec("SELECT full_name FROM users WHERE email = ANY($1) ORDER BY email",
                                   {std::vector<std::string>{named, nameless}});
    EXPECT_EQ(names[0].get<std::string>(0), "Kept Name");
    EXPECT_EQ(names[1].get<std::string>(0), "Filled In");
}

TEST_F(EmployeeAccessTest, LinkedUserSignsInAndLosesAccessAtTheNextRequest) {
    Shop owner(server());
    std::string email = freshEmail("clerk");
    json::Object e = owner.create(loginDraft(email, {"employees.view", "employees.edit"}));
    std::string path = "/api/employee/" + text(e, "id");

    std::string token = signIn(server(), email);
    ASSERT_FALSE(token.empty());
    // The token only says who is calling; the business header picks the shop, and membership and
    // rights are checked against that shop.
    Headers clerk{{"Authorization", "Bearer " + token}, {"X-Business-ID", owner.businessId()}};
    auto asClerk = [&](const std::string& method, const std::string& p) {
        return testing::request(method, server().url(p), {}, clerk);
    };
    // This first request must pass, both to show that the right works and to get the session
    // cached before the right is taken away.
    EXPECT_EQ(asClerk("GET", "/api/employee").status, 200);

    // A removed right stops at once, although the session was cached with it.
    ASSERT_EQ(owner.patch(path, loginDraft(email, {"employees.edit"})).status, 200);
    HttpResponse refused = asClerk("GET", "/api/employee");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorOf(refused)["code"], "permission_denied");

    // Archived: the business is no longer the clerk's.
    ASSERT_EQ(owner.patch(path, loginDraft(email, {"employees.view"})).status, 200);
    // The right is given back and shown to work, so the refusal after the archive can only come
    // from the lost membership. The error code tells the two apart: "business_forbidden" there,
    // "permission_denied" above.
    EXPECT_EQ(asClerk("GET", "/api/employee").status, 200);
    ASSERT_EQ(owner.del(path).status, 204);
    HttpResponse gone = asClerk("GET", "/api/employee");
    EXPECT_EQ(gone.status, 403);
    EXPECT_EQ(errorOf(gone)["code"], "business_forbidden");
}

TEST_F(EmployeeAccessTest, AManagerGrantsOnlyWhatTheyHold) {
    Shop owner(server());
    const std::string& biz = owner.businessId();
    // A second caller in the owner's business, holding all four employee rights and "pos.view" but
    // no finance right. Any 403 below therefore comes from the grant rules and not from a missing
    // right to edit employees.
    Shop manager(server(), biz, "manager",
                 {"employees.view", "employees.create", "employees.edit", "employees.delete", "pos.view"});
    std::string managerEmail =
        pool().exec("SELECT email FROM users WHERE id = $1", {manager.userId()})[0].get<std::string>(0);

    // Held rights can be granted; others cannot, and nothing is written.
    json::Object ok = manager.create(loginDraft(freshEmail("ok"), {"pos.view", "employees.view"}));
    EXPECT_EQ(ok.at("can_login"), true);
    std::string refusedEmail = freshEmail("refused");
    // One right of the two is held and one is not; the request is refused as a whole, not cut down
    // to the part that is allowed.
    HttpResponse tooMuch = manager.post("/api/employee", loginDraft(refusedEmail, {"pos.view", "finance.view"}));
    EXPECT_EQ(tooMuch.status, 403);
    EXPECT_EQ(errorOf(tooMuch)["code"], "permission_denied");
    EXPECT_EQ(errorOf(tooMuch)["message"], "You do not have permission to perform this action.");
    // Linking a new e-mail creates a user, so the absence of one shows that the refusal left
    // nothing behind.
    EXPECT_TRUE(userIdOf(pool(), refusedEmail).empty());

    // A right the target already holds may stay.
    json::Object holder = owner.create(loginDraft(freshEmail("holder"), {"finance.view"}));
    std::string holderPath = "/api/employee/" + text(holder, "id");
    // The manager lacks "finance.view", but the target has it already, so keeping it is no new
    // grant; "pos.view" is new and held by the manager. "finance.edit" in the next request is
    // neither, and is refused.
    json::Object keep = loginDraft(text(holder, "email"), {"finance.view", "pos.view"});
    EXPECT_EQ(manager.patch(holderPath, keep).status, 200);
    EXPECT_EQ(manager.patch(holderPath, loginDraft(text(holder, "email"), {"finance.edit"})).status, 403);

    // Never one's own record: not linking to oneself, not editing or
    // archiving a record linked to oneself.
    EXPECT_EQ(manager.post("/api/employee", loginDraft(managerEmail, {"pos.view"})).status, 403);
    // Only the owner can set up this record. It lists the same five rights the manager started
    // with, so the count of 5 at the end shows that none was added or lost.
    json::Object own = owner.create(loginDraft(managerEmail, {"employees.view", "employees.create", "employees.edit",
                                                              "employees.delete", "pos.view"}));
    std::string ownPath = "/api/employee/" + text(own, "id");
    EXPECT_EQ(manager.patch(ownPath, loginDraft(managerEmail, {"pos.view", "finance.view"})).status, 403);
    // Linking by edit is refused as well: pointing someone else's record at the manager's own
    // e-mail would be another way to change one's own rights.
    EXPECT_EQ(manager.patch(holderPath, loginDraft(managerEmail, {"pos.view"})).status, 403);
    EXPECT_EQ(manager.del(ownPath).status, 403);
    // As the owner's record left it (its role), untouched by the refusals.
    EXPECT_EQ(membership(pool(), manager.userId(), biz), "cashier|active");
    EXPECT_EQ(permissionRows(pool(), manager.userId(), biz).size(), 5u);
    // The owner passes every rule.
    EXPECT_EQ(owner.patch(holderPath, loginDraft(text(holder, "email"), {"settings.edit"})).status, 200);
}

TEST_F(EmployeeAccessTest, ConcurrentUpdatesLeaveOneActiveMembership) {
    Shop owner(server());
    const std::string& biz = owner.businessId();
    std::string a = freshEmail("race-a");
    std::string b = freshEmail("race-b");
    json::Object e = owner.create(loginDraft(freshEmail("race-start"), {"pos.view"}));
    std::string path = "/api/employee/" + text(e, "id");
    // Whether the two updates really overlap depends on timing, so the race is run ten times on
    // the same employee.
    for (int round = 0; round < 10; ++round) {
        veltmark::testing::TestThreads both;
        // Both updates must answer 200: the later one waits and wins, and neither is turned away
        // as a conflict.
        both.start([&] { EXPECT_EQ(owner.patch(path, loginDraft(a, {"pos.view"})).status, 200); });
        both.start([&] { EXPECT_EQ(owner.patch(path, loginDraft(b, {"pos.view"})).status, 200); });
        both.join();
        // Either e-mail may win, so the test asks the employee row who is linked and expects that
        // user to hold the one active membership. If the updates did not wait for each other, both
        // users could be left active.
        std::string linked =
            pool().exec("SELECT user_id::text FROM employees WHERE id = $1", {text(e, "id")})[0].get<std::string>(0);
        db::Result active = pool().exec("SELECT user_id::text FROM business_memberships WHERE business_id = $1 "
                                        "AND status = 'active' AND role <> 'owner'",
                                        {biz});
        ASSERT_EQ(active.size(), 1u) << "round " << round;
        EXPECT_EQ(active[0].get<std::string>(0), linked);
    }
}

TEST_F(EmployeeAccessTest, ParallelCreatesGetDistinctCodes) {
    Shop owner(server());
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    std::vector<std::string> codes(10);
    veltmark::testing::TestThreads threads;
    for (int i = 0; i < 10; ++i) {
        // `i` is captured by value because the loop moves on while the thread runs; the rest is
        // shared by reference until the join.
        threads.start([&, i] { codes[i] = text(owner.create(draft("P" + std::to_string(i))), "employee_code"); });
    }
    threads.join();
    std::set<std::string> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), 10u);
    // A new business counts from 1, so ten creates must use both ends of the range 1 to 10; a
    // skipped number would push the last code past "EMP-00010".
    EXPECT_TRUE(distinct.count("EMP-00001") && distinct.count("EMP-00010"));
}

} // namespace
} // namespace veltmark::employeetest
