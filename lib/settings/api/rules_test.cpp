// Guarantees the settings module's rules that need no database: the clean-up
// of an update (trimming, blank defaults, payment methods), the order of its
// checks, and the clean-up and checks of a till template.

#include "lib/settings/api/models.hpp"
#include "lib/settings/api/service.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace veltmark::settings {
namespace {

// Turns the outcome of a call into text so that table rows can compare it: the message of the
// thrown `Error`, or "" when nothing was thrown. An `Error` of another kind fails the test at once
// but its text is still returned, and an exception of another type passes through to gtest.
std::string refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(kInvalidSettingsInput)) << e.what();
        return e.what();
    }
    return "";
}

// Builds the request from JSON text, so whether an entry is absent, null or blank comes from the
// reader the module uses and not from hand-set optionals.
UpdateBusinessSettingsRequest read(std::string_view body) {
    return readUpdateSettingsRequest(json::Reader::fromBody(body));
}

TEST(SettingsRules, NormalizeTrimsDefaultsBlanksAndCleansPaymentMethods) {
    auto r = read(R"({"business_name":" Shop ","currency_code":" ","currency_label":"","receipt_template_id":"  ",
        "receipt_prefix":" ","invoice_prefix":" IN ","quotation_prefix":" Q ","pos_template_visibility":"  ",
        "receipt_paper_width_mm":0,"payment_methods":[" cash ","Cash","","Card","CARD "],
        "notification_rules":[" sales.created "]})");
    // The list [" cash ","Cash","","Card","CARD "] is worked through in order: "cash" is kept,
    // "Cash" has the same lower-case key and drops out, "" is skipped, "Card" is kept and "CARD "
    // repeats it. The spelling that comes first wins, with its case unchanged.
    normalizeRequest(r);
    EXPECT_EQ(*r.businessName, "Shop");
    EXPECT_EQ(*r.currencyCode, "UGX");
    EXPECT_EQ(*r.currencyLabel, "UGX - Ugandan shilling");
    EXPECT_EQ(*r.receiptTemplateId, "branded");
    EXPECT_EQ(*r.receiptPrefix, "SAL");
    EXPECT_EQ(*r.invoicePrefix, "IN");
    EXPECT_EQ(*r.quotationPrefix, " Q "); // the other prefixes are stored as given
    EXPECT_EQ(*r.posTemplateVisibility, "all");
    EXPECT_EQ(*r.receiptPaperWidthMm, 80);
    EXPECT_EQ(*r.paymentMethods, (std::vector<std::string>{"cash", "Card"}));
    // Notification rules are not touched by the clean-up, so even the spaces around an entry
    // survive.
    EXPECT_EQ(*r.notificationRules, std::vector<std::string>{" sales.created "});
    // Defaults replace blank values and never fill in absent ones; filling them would make a
    // partial update overwrite stored settings.
    EXPECT_FALSE(r.website.has_value());
    EXPECT_FALSE(r.vatRate.has_value());
}

TEST(SettingsRules, NullAndMissingKeepWhileEmptyListIsAValue) {
    // A null reads like a missing key and leaves the stored value alone. An empty list is a
    // present value, so it goes on to `validateRequest`, which refuses it for payment methods.
    auto r = read(R"({"notification_rules":null,"payment_methods":[],"website":null})");
    EXPECT_FALSE(r.notificationRules.has_value());
    EXPECT_FALSE(r.website.has_value());
    ASSERT_TRUE(r.paymentMethods.has_value());
    EXPECT_TRUE(r.paymentMethods->empty());
}

TEST(SettingsRules, ChecksInOrderFirstBrokenRuleWins) {
    // Pairs of a body and the reason it is refused with; an empty reason means the body is
    // accepted. The second row breaks two rules at once and must get the reason of the earlier
    // one.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"business_name":"   "})", "business name is required"},
        {R"({"business_name":"", "email":"shop"})", "business name is required"},
        {R"({"phone":" "})", "contact number is required"},
        {R"({"email":"shop"})", "contact email is invalid"},
        {R"({"email":""})", ""},
        {R"({"next_receipt_number":0})", "next receipt number must be greater than zero"},
        {R"({"next_receipt_number":-3})", "next receipt number must be greater than zero"},
        {R"({"next_invoice_number":0})", ""},
        {R"({"receipt_paper_width_mm":57})", "receipt paper width is invalid"},
        {R"({"receipt_paper_width_mm":58})", ""},
        {R"({"receipt_paper_width_mm":76})", ""},
        {R"({"vat_rate":100})", ""},
        {R"({"vat_rate":0})", ""},
        {R"({"vat_rate":100.5})", "VAT rate must be between 0 and 100"},
        {R"({"vat_rate":-1})", "VAT rate must be between 0 and 100"},
        {R"({"payment_methods":[]})", "at least one payment method is required"},
        {R"({"payment_methods":["  "]})", "at least one payment method is required"},
        {R"({"pos_template_visibility":"Custom"})", "POS template visibility is invalid"},
        {R"({"pos_template_visibility":" custom "})", ""},
        {R"({"notification_rules":["not.a.rule"]})", ""},
    };
    for (const auto& [body, reason] : cases) {
        auto r = read(body);
        // The rows depend on this step: "   " must become "" to count as a missing name, and "
        // custom " must become "custom" to be accepted.
        normalizeRequest(r);
        std::string expected = *reason == '\0' ? "" : std::string("invalid settings input: ") + reason;
        EXPECT_EQ(refusal([&] { validateRequest(r); }), expected) << body;
    }
}

TEST(SettingsRules, LogoUpToItsLimit) {
    UpdateBusinessSettingsRequest r;
    // The limit itself is allowed and one byte more is refused. All other entries stay absent, so
    // no earlier rule can answer in place of the logo rule.
    r.logoData = std::string(kMaxLogoBytes, 'A');
    EXPECT_EQ(refusal([&] { validateRequest(r); }), "");
    r.logoData->push_back('A');
    EXPECT_EQ(refusal([&] { validateRequest(r); }), "invalid settings input: logo image exceeds 500KB maximum size");
}

TEST(SettingsRules, WrongJsonTypesAreUnreadable) {
    for (const char* body : {R"({"vat_rate":"18"})", R"({"vat_enabled":1})", R"({"receipt_paper_width_mm":80.5})",
                             R"({"payment_methods":"Cash"})", R"({"business_name":5})"}) {
        // These fail while the body is being read, before any settings rule runs, and with a
        // different exception type from the refusals above. 80.5 is a number, but the paper width
        // takes whole ones.
        EXPECT_THROW(read(body), json::BindError) << body;
    }
}

TEST(SettingsRules, TemplateNormalisation) {
    struct Case {
        const char* body;
        const char* reason; // empty: accepted
    };
    // The last row shows that a field with a blank label is dropped before its type is looked at,
    // so "bogus" does no harm there. "active" and "Text" are refused because the comparison minds
    // case, while " Draft " and " image " pass once trimmed.
    const Case cases[] = {
        {R"({"name":" Repairs ","fields":[{"label":"Size","type":"text"}]})", ""},
        {R"({"name":"  ","fields":[{"label":"Size","type":"text"}]})", "template name is required"},
        {R"({"name":"R","status":"active","fields":[{"label":"Size","type":"text"}]})", "template status is invalid"},
        {R"({"name":"R","status":" Draft ","fields":[{"label":"Size","type":"text"}]})", ""},
        {R"({"name":"R"})", "add at least one field"},
        {R"({"name":"R","fields":[{"label":" ","type":"text"}]})", "add at least one field"},
        {R"({"name":"R","fields":[{"label":"Size","type":"Text"}]})", "field type is invalid"},
        {R"({"name":"R","fields":[{"label":"","type":"bogus"},{"label":"Size","type":" image "}]})", ""},
    };
    for (const Case& c : cases) {
        auto r = readTemplateRequest(json::Reader::fromBody(c.body));
        std::string expected = *c.reason == '\0' ? "" : std::string("invalid settings input: ") + c.reason;
        EXPECT_EQ(refusal([&] { normalizeTemplateRequest(r); }), expected) << c.body;
    }

    // The table above looks at the verdict alone; this request checks the values left behind, with
    // a blank icon and status for the defaults and a blank-label field that must vanish.
    auto r = readTemplateRequest(json::Reader::fromBody(
        R"({"name":" R ","icon":" ","status":"","fields":[{"label":" ","type":"bogus"},{"label":" Size ","type":"text"}]})"));
    normalizeTemplateRequest(r);
    EXPECT_EQ(r.name, "R");
    EXPECT_EQ(r.icon, "layoutTemplate");
    EXPECT_EQ(r.status, "Active");
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].label, "Size");
    EXPECT_EQ(r.fields[0].type, "text");
}

TEST(SettingsRules, StoredAnswersReadBack) {
    BusinessSettings s;
    s.businessId = "b";
    s.businessName = "Shop";
    s.vatRate = 16.5;
    s.nextReceiptNumber = 42;
    s.allowDiscounts = true;
    s.notificationRules = std::vector<std::string>{};
    s.createdAt = timefmt::now();
    // A replayed write is answered from stored JSON, so reading an answer back must lose nothing.
    // Comparing the serialised texts covers whatever keys `toJson` writes without naming them
    // here.
    BusinessSettings back = settingsFromJson(toJson(s));
    EXPECT_EQ(json::stringify(toJson(back)), json::stringify(toJson(s)));
    // A list that was never set is written as null and an empty one as []; the round trip must
    // keep the two apart.
    EXPECT_TRUE(toJson(back).at("payment_methods").is_null());
    EXPECT_TRUE(toJson(back).at("notification_rules").as_array().empty());

    POSTemplate t;
    t.id = "t";
    t.name = "Repairs";
    t.fields = {{"Size", "text"}};
    EXPECT_EQ(json::stringify(toJson(templateFromJson(toJson(t)))), json::stringify(toJson(t)));
    // Both the text "null" and an empty text read as no fields instead of throwing.
    EXPECT_TRUE(fieldsFromJson("null").empty());
    EXPECT_TRUE(fieldsFromJson("").empty());
}

} // namespace
} // namespace veltmark::settings
