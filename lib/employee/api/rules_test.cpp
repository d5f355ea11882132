// Guarantees the pure rules of the employee module: which texts are one
// mailbox and what address they give, the order of the draft checks, and the
// permission pairs that are stored.

#include "lib/employee/api/email.hpp"
#include "lib/employee/api/service.hpp"

#include <gtest/gtest.h>

namespace veltmark::employee {
namespace {

TEST(EmployeeRules, BareAddressOfOneMailbox) {
    struct Case {
        const char* text;
        const char* address; // nullptr: not a mailbox
    };
    // Accepted rows show that outer blanks, a display name and angle brackets fall away while
    // letter case stays, so lower-casing is left to the caller. The comma in "Lee, Ann" is quoted
    // and belongs to the name; the bare comma between ann and bob makes two mailboxes and is
    // refused.
    const Case cases[] = {
        {"ann@shop.test", "ann@shop.test"},
        {"  Ann <ANN@Shop.Test>  ", "ANN@Shop.Test"},
        {"<ann@shop.test>", "ann@shop.test"},
        {"\"Lee, Ann\" <ann.lee@shop.test>", "ann.lee@shop.test"},
        {"Dr. Ann Lee <a+b@x>", "a+b@x"},
        {"\"odd name\"@shop.test", "\"odd name\"@shop.test"},
        {"ann@[10.0.0.1]", "ann@[10.0.0.1]"},
        {"ann", nullptr},
        {"ann@", nullptr},
        {"@shop.test", nullptr},
        {"ann@@shop.test", nullptr},
        {"ann..lee@shop.test", nullptr},
        {"ann@shop.test, bob@shop.test", nullptr},
        {"Ann <ann@shop.test", nullptr},
        {"Ann <ann@shop.test> trailing", nullptr},
        {"ann lee@shop.test", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto got = bareAddress(c.text);
        if (c.address == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or("");
        } else {
            // The placeholder matches no expected address, so a text wrongly refused fails as a
            // plain mismatch instead of reading an empty optional.
            EXPECT_EQ(got.value_or("<none>"), c.address) << c.text;
        }
    }
}

TEST(EmployeeRules, DraftChecksInOrder) {
    // A draft that passes the checks, so a refusal comes from what the case changed.
    auto base = [] {
        EmployeeDraft d;
        d.fullName = "Ann";
        d.phone = "0700";
        d.role = "Cashier";
        return d;
    };
    struct Case {
        const char* name;
        std::function<void(EmployeeDraft&)> change;
        const char* error; // nullptr: accepted
    };
    // The first case breaks two rules at once and expects the name's message, which pins the
    // order. The blanks around "archived" show that status is trimmed and compared without regard
    // to case.
    const Case cases[] = {
        {"name before phone", [](EmployeeDraft& d) { d.fullName = "  "; d.phone = ""; }, "employee name is required"},
        {"phone", [](EmployeeDraft& d) { d.phone = ""; }, "phone number is required"},
        {"role", [](EmployeeDraft& d) { d.role = ""; }, "role is required"},
        {"salary", [](EmployeeDraft& d) { d.salary = -0.01; }, "salary cannot be negative"},
        {"zero salary", [](EmployeeDraft& d) { d.salary = 0; }, nullptr},
        {"login without e-mail", [](EmployeeDraft& d) { d.canLogin = true; d.email = "   "; },
         "email is required when login is enabled"},
        {"archived status", [](EmployeeDraft& d) { d.status = " archived "; }, "status cannot be Archived"},
        {"not an address, login", [](EmployeeDraft& d) { d.canLogin = true; d.email = "ann"; },
         "email is required when login is enabled"},
        {"not an address", [](EmployeeDraft& d) { d.email = "ann at shop"; }, "email is invalid"},
        {"probation", [](EmployeeDraft& d) { d.status = "Probation"; }, nullptr},
    };
    for (const Case& c : cases) {
        EmployeeDraft d = base();
        c.change(d);
        // Needed before the check: validateDraft tests for empty texts, so a name of two blanks
        // would otherwise pass.
        d = normalizeDraft(d);
        if (c.error == nullptr) {
            EXPECT_NO_THROW(validateDraft(d)) << c.name;
            continue;
        }
        try {
            validateDraft(d);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const Error& e) {
            EXPECT_TRUE(e.is(kInvalidEmployeeInput)) << c.name;
            // Compares the whole message, so both the prefix of the error kind and the reason
            // given to refuse are fixed.
            EXPECT_EQ(std::string(e.what()), std::string("invalid employee input: ") + c.error) << c.name;
        }
    }
    EmployeeDraft named = base();
    named.email = " Ann Lee <ANN@Shop.Test> ";
    EXPECT_EQ(validateDraft(normalizeDraft(named)), "ann@shop.test");
    EXPECT_EQ(normalizeDraft(base()).status, "Active");
}

TEST(EmployeeRules, PermissionPairsAreTrimmedLowerCasedAndDistinct) {
    // Five pairs become two: the first two are equal once trimmed and lower-cased, the third has
    // no module, the fourth has a blank action, and the last becomes stock and edit.
    std::vector<Permission> sent = {{" POS ", "View"}, {"pos", "view"}, {"", "edit"}, {"stock", " "},
                                    {"Stock", "EDIT"}};
    EXPECT_EQ(permissionPairs(sent), (std::vector<Permission>{{"pos", "view"}, {"stock", "edit"}}));
    EXPECT_TRUE(permissionPairs(std::nullopt).empty());
}

} // namespace
} // namespace veltmark::employee
