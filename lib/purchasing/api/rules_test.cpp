// Guarantees the purchasing input rules: defaults, the first failing rule's
// exact message for drafts and receipts, and what a passing request becomes.

#include "lib/purchasing/api/rules.hpp"

#include "lib/core/support/text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace veltmark::purchasing {
namespace {

// A draft that passes every rule, so a case that changes one thing shows the effect of that change
// alone. The line is filled by position: the five texts, with the tracking type last, then
// quantity 2 and unit cost 5.
PurchaseDraft validDraft() {
    PurchaseDraft d;
    d.supplierName = "Acme";
    d.items.push_back(PurchaseItemDraft{"", "Cable", "", "", "", 2, 5});
    return d;
}

// Stands in for the database's fold, which the server tests use; counts its
// calls.
int g_folds = 0;
std::vector<std::string> asciiFold(const std::vector<std::string>& texts) {
    // Counted per call and not per text, so a test can tell whether the fold was used at all.
    ++g_folds;
    std::vector<std::string> out;
    for (const std::string& t : texts) {
        out.push_back(text::toLower(t));
    }
    return out;
}

// Gives the message of the refusal, or an empty text when `run` passes. An exception that is not
// an `Error` is not caught and fails the test.
std::string refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        // A wrong kind of error is recorded as a failure, but the message is still returned, so
        // the caller's comparison is reported as well.
        EXPECT_TRUE(e.is(kInvalidPurchaseInput)) << e.what();
        return e.what();
    }
    return "";
}

TEST(PurchaseDraftRules, FirstFailingRuleDecidesTheMessage) {
    struct Case {
        const char* name;
        std::function<void(PurchaseDraft&)> change;
        const char* reason; // empty: accepted
    };
    // Some cases break two rules at once, such as a bad status with a bad payment status, to pin
    // which check comes first.
    const Case cases[] = {
        {"defaults pass", [](PurchaseDraft&) {}, ""},
        {"status in other case", [](PurchaseDraft& d) { d.status = "draft"; },
         "use receive purchase to mark an order received"},
        {"status received", [](PurchaseDraft& d) { d.status = "Received"; },
         "use receive purchase to mark an order received"},
        {"status beats payment status", [](PurchaseDraft& d) { d.status = "X"; d.paymentStatus = "paid"; },
         "use receive purchase to mark an order received"},
        {"payment status lower case", [](PurchaseDraft& d) { d.paymentStatus = "paid"; }, "payment status is invalid"},
        {"blank supplier", [](PurchaseDraft& d) { d.supplierName = "   "; }, "supplier is required"},
        {"negative fee", [](PurchaseDraft& d) { d.deliveryFee = -0.01; }, "delivery fee cannot be negative"},
        {"no lines", [](PurchaseDraft& d) { d.items.clear(); }, "at least one purchase line is required"},
        {"blank item name", [](PurchaseDraft& d) { d.items[0].itemName = " "; }, "each line needs an item name"},
        {"zero quantity", [](PurchaseDraft& d) { d.items[0].quantity = 0; },
         "each line needs quantity greater than zero"},
        {"quantity zero at three decimals", [](PurchaseDraft& d) { d.items[0].quantity = 0.0004; },
         "each line needs quantity greater than zero"},
        {"half a unit", [](PurchaseDraft& d) { d.items[0].quantity = 0.5; }, ""},
        {"negative cost", [](PurchaseDraft& d) { d.items[0].unitCost = -1; }, "unit cost cannot be negative"},
        {"free line", [](PurchaseDraft& d) { d.items[0].unitCost = 0; }, ""},
        {"first failing line wins",
         [](PurchaseDraft& d) {
             // The line added first lacks a name and the next has no quantity. The expected
             // message belongs to the earlier one, so the loop must finish a line before it goes
             // on.
             d.items.push_back(PurchaseItemDraft{"", "", "", "", "", 1, 1});
             d.items.push_back(PurchaseItemDraft{"", "X", "", "", "", 0, 1});
         },
         "each line needs an item name"},
        {"one-digit month", [](PurchaseDraft& d) { d.expectedDate = "2025-1-05"; }, "dates must be YYYY-MM-DD"},
        {"30th of February", [](PurchaseDraft& d) { d.expectedDate = "2024-02-30"; }, "dates must be YYYY-MM-DD"},
        {"line rule before date", [](PurchaseDraft& d) { d.expectedDate = "x"; d.items[0].unitCost = -1; },
         "unit cost cannot be negative"},
        {"negative payment", [](PurchaseDraft& d) { d.payments.push_back({"", "Cash", "", -1}); },
         "payment amount cannot be negative"},
        {"bad payment date", [](PurchaseDraft& d) { d.payments.push_back({"2025/01/01", "Cash", "", 1}); },
         "dates must be YYYY-MM-DD"},
        {"zero payment", [](PurchaseDraft& d) { d.payments.push_back({"", "", "", 0}); }, ""},
    };
    for (const Case& c : cases) {
        // A fresh draft for each case, so no change carries over to the next.
        PurchaseDraft d = validDraft();
        c.change(d);
        // The thrown text starts with the words of the error's kind, so they are put before the
        // reason. An accepted case expects an empty text, which is what `refusal` gives.
        std::string expected = *c.reason ? std::string("invalid purchase input: ") + c.reason : "";
        EXPECT_EQ(refusal([&] { normalizeDraft(d); }), expected) << c.name;
    }
}

TEST(PurchaseDraftRules, TrimsAndDefaults) {
    PurchaseDraft d = validDraft();
    d.supplierName = "  Acme ";
    d.supplierId = "   ";
    d.items[0].trackingType = " Serialized ";
    // "box" is no known tracking type and is expected to become "bulk", not to be refused.
    d.items.push_back(PurchaseItemDraft{" 1 ", " Bolt ", " B ", " C ", "box", 1, 1});
    PurchaseDraft n = normalizeDraft(d);
    EXPECT_EQ(n.status, "Draft");
    EXPECT_EQ(n.paymentStatus, "Unpaid");
    EXPECT_EQ(n.supplierName, "Acme");
    EXPECT_EQ(n.supplierId, "");
    EXPECT_EQ(n.items[0].trackingType, "serial");
    EXPECT_EQ(n.items[1].trackingType, "bulk");
    EXPECT_EQ(n.items[1].itemName, "Bolt");
    EXPECT_EQ(n.items[1].stockItemId, "1");
}

TEST(PurchaseReceiveRules, SerialsAreTrimmedAndNeverRepeated) {
    struct Case {
        const char* name;
        std::vector<ReceivePurchaseItem> items;
        const char* reason;
    };
    // The expected messages quote the serial as sent, after trimming, and not its folded key: "
    // sn1 " is reported as sn1 and "a" as a, although each is compared with one in the other case.
    const Case cases[] = {
        {"no items", {}, ""},
        {"blank line id", {{"  ", {}}}, "purchase line id is required for receiving"},
        {"same line twice in other case", {{"L1", {"SN1", " sn1 "}}}, "duplicate serial sn1 in the same purchase line"},
        {"two lines", {{"L1", {"A"}}, {"L2", {"a"}}}, "serial a is already used on purchase line L1"},
        {"one line sent twice", {{"L1", {"A"}}, {"L1", {"A"}}}, "serial A is already used on purchase line L1"},
        {"blanks dropped", {{"L1", {" ", "A"}}, {"L2", {"B"}}}, ""},
    };
    for (const Case& c : cases) {
        ReceivePurchaseRequest r{" req ", " dev ", c.items};
        std::string expected = *c.reason ? std::string("invalid purchase input: ") + c.reason : "";
        EXPECT_EQ(refusal([&] { normalizeReceiveRequest(r, asciiFold); }), expected) << c.name;
    }
    // The cases above have already raised the counter, so it starts again from zero.
    g_folds = 0;
    // Two serials are sent but one is blank. Only "A" is left, which shows that the choice to fold
    // is made after blanks are dropped.
    ReceivePurchaseRequest n = normalizeReceiveRequest({" req ", " dev ", {{" L1 ", {" ", " A "}}}}, asciiFold);
    EXPECT_EQ(g_folds, 0); // one serial is never compared
    EXPECT_EQ(n.requestId, "req");
    EXPECT_EQ(n.items[0].purchaseItemId, "L1");
    EXPECT_EQ(n.items[0].serials, std::vector<std::string>{"A"});
}

TEST(PurchaseRules, OrderIdAndTrackingType) {
    EXPECT_EQ(refusal([] { requireOrderId("  "); }), "invalid purchase input: purchase id is required");
    // The blanks around the id are kept: the check trims only to see whether anything is there.
    EXPECT_EQ(requireOrderId(" x "), " x ");
    for (const char* serial : {"serial", "SERIAL", " Serialized "}) {
        EXPECT_EQ(normalizeTrackingType(serial), "serial") << serial;
    }
    // "serials" shows that the whole word has to match, not just its beginning, and an empty text
    // falls to "bulk" as well.
    for (const char* bulk : {"", "bulk", "serials", "box"}) {
        EXPECT_EQ(normalizeTrackingType(bulk), "bulk") << bulk;
    }
}

} // namespace
} // namespace veltmark::purchasing
