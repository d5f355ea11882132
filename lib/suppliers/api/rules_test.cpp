// Guarantees the supplier input rules: trimming and defaults, the date form,
// and the first failing rule's exact message.

#include "lib/suppliers/api/service.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace veltmark::suppliers {
namespace {

// Gives the refusal's full text, or "" when nothing was thrown, so a case that should pass expects
// an empty string. An `Error` of another kind fails the test but still returns its text.
std::string refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(kInvalidSupplierInput)) << e.what();
        return e.what();
    }
    return "";
}

// Each case spoils a valid request. Where several rules fail at once, the expected text shows
// their order: an empty body is refused for its name, though its phone is empty too.
TEST(SupplierRules, FirstFailingRuleDecidesTheMessage) {
    struct Case {
        const char* name;
        std::function<void(SupplierRequest&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"valid", [](SupplierRequest&) {}, ""},
        {"empty body", [](SupplierRequest& r) { r = {}; }, "supplier business name is required"},
        {"blank phone", [](SupplierRequest& r) { r.phone = "  "; }, "phone number is required"},
        {"negative balance", [](SupplierRequest& r) { r.openingBalance = -0.01; },
         "opening payable balance cannot be negative"},
        {"zero balance", [](SupplierRequest& r) { r.openingBalance = 0; }, ""},
        {"date with time beats name", [](SupplierRequest& r) { r = {}; r.supplierSince = "2024-01-01T00:00:00Z"; },
         "supplier since must be YYYY-MM-DD"},
        {"one-digit month", [](SupplierRequest& r) { r.supplierSince = "2024-1-01"; },
         "supplier since must be YYYY-MM-DD"},
        {"30th of February", [](SupplierRequest& r) { r.supplierSince = "2024-02-30"; },
         "supplier since must be YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        SupplierRequest r;
        r.name = "Acme";
        r.phone = "0700";
        c.change(r);
        // The full text is the kind's words, then ": ", then the reason.
        std::string expected = *c.reason ? std::string("invalid supplier input: ") + c.reason : "";
        // The same three calls in the same order as `createSupplier` and `updateSupplier`;
        // checking the date after the name would change which message wins.
        EXPECT_EQ(refusal([&] {
                      SupplierRequest n = normalizeRequest(r);
                      parseSupplierSince(n.supplierSince);
                      validateSupplier(n);
                  }),
                  expected)
            << c.name;
    }
}

TEST(SupplierRules, TrimsAndDefaults) {
    SupplierRequest r;
    r.name = " Acme ";
    r.supplierType = "  ";
    r.status = " Archived ";
    r.category = " tools ";
    SupplierRequest n = normalizeRequest(r);
    EXPECT_EQ(n.name, "Acme");
    EXPECT_EQ(n.supplierType, "Local");
    EXPECT_EQ(n.status, "Archived");
    EXPECT_EQ(n.category, "tools");
    // An untouched request gets its default as well, not just a blank text that was trimmed to
    // nothing.
    EXPECT_EQ(normalizeRequest(SupplierRequest{}).status, "Active");
    EXPECT_EQ(parseSupplierSince(""), timefmt::localDate(timefmt::now()));
    // 2024 is a leap year, so this day exists, unlike the 30th of February above.
    EXPECT_EQ(parseSupplierSince("2024-02-29"), "2024-02-29");
}

} // namespace
} // namespace veltmark::suppliers
