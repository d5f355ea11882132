// Guarantees the settings routes over HTTP on a real database: how a row
// comes to be (first read, first update, another module's numbering), partial
// updates that keep every other key, the logo switch, the update rules with
// their exact answers and nothing written on refusal, numbers already in use,
// replays, permissions, and the failure log line.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/settings/api/settings_routes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::settings {
namespace {

using moduletest::Caller;
using moduletest::errorOf;
using testing::HttpResponse;

// Has the signature the suite template takes as its parameter, and mounts the routes under "/api",
// the prefix the requests in these tests use.
void mountSettings(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto api = router.group("/api");
    registerRoutes(api, cfg, pool);
}

// The helpers report an unexpected status as a test failure and return an empty object, so a later
// `at` on a missing key stops the test instead of reading an error body as settings.
class SettingsTest : public moduletest::ModuleSuite<&mountSettings> {
protected:
    static json::Object settingsOf(const Caller& shop, const std::string& query = "") {
        HttpResponse r = shop.get("/api/settings" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.json().as_object() : json::Object{};
    }
    static json::Object patchOk(const Caller& shop, const json::Object& body) {
        HttpResponse r = shop.patch("/api/settings", body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.json().as_object() : json::Object{};
    }
    // Reads the table directly, past the API. The expression goes into the SQL as it stands, so it
    // must be text written in the test; the constant "1" serves to ask whether a row exists at
    // all. "<no row>" marks the missing row.
    static std::string column(const Caller& shop, const std::string& expr) {
        db::Result rows = pool().exec("SELECT (" + expr + ")::text FROM business_settings WHERE business_id = $1",
                                      {shop.businessId()});
        return rows.empty() ? "<no row>" : rows[0].get<std::string>(0);
    }
    // Indexes the first row without looking, so the business must still exist when this is called.
    static std::string businessName(const Caller& shop) {
        return pool().exec("SELECT name FROM businesses WHERE id = $1", {shop.businessId()})[0].get<std::string>(0);
    }
};

json::Array texts(std::initializer_list<const char*> values) {
    json::Array out;
    for (const char* v : values) {
        out.emplace_back(v);
    }
    return out;
}

TEST_F(SettingsTest, FirstReadMakesTheRowWithColumnDefaults) {
    Caller shop(server());
    json::Object s = settingsOf(shop);
    EXPECT_EQ(s.at("business_id").as_string(), shop.businessId());
    EXPECT_EQ(s.at("business_name").as_string(), "Test Shop");
    EXPECT_EQ(s.at("currency_code").as_string(), "UGX");
    EXPECT_EQ(s.at("currency_label").as_string(), "UGX - Ugandan shilling");
    EXPECT_EQ(s.at("receipt_template_id").as_string(), "branded");
    EXPECT_EQ(s.at("vat_rate").to_number<double>(), 18);
    EXPECT_TRUE(s.at("allow_discounts").as_bool());
    EXPECT_TRUE(s.at("require_serial_selection").as_bool());
    EXPECT_EQ(s.at("pos_template_visibility").as_string(), "all");
    EXPECT_EQ(s.at("notification_rules"),
              texts({"sales.created", "sales.payment_recorded", "purchasing.created", "purchasing.received",
                     "stock.low_stock", "stock.restocked", "finance.transaction_created"}));
    EXPECT_EQ(s.at("payment_methods"), texts({"Cash", "Mobile Money", "Card", "Bank"}));
    EXPECT_EQ(s.at("next_item_number").as_int64(), 1);
    // The second read finds the row instead of creating it, and must give the very same answer,
    // timestamps included.
    EXPECT_EQ(settingsOf(shop), s);
}

TEST_F(SettingsTest, FirstUpdateMakesTheRowWithTheUpdatesDefaults) {
    Caller shop(server());
    json::Object s = patchOk(shop, {{"vat_enabled", true}});
    EXPECT_TRUE(s.at("vat_enabled").as_bool());
    // A row made by an update starts out differently from one made by a read: the label is "USh"
    // and not "UGX - Ugandan shilling", and the receipt template is empty and not "branded". The
    // name, VAT rate and payment methods come out alike.
    EXPECT_EQ(s.at("currency_label").as_string(), "USh");
    EXPECT_EQ(s.at("receipt_template_id").as_string(), "");
    EXPECT_EQ(s.at("business_name").as_string(), "Test Shop");
    EXPECT_EQ(s.at("vat_rate").to_number<double>(), 18);
    EXPECT_EQ(s.at("payment_methods").as_array().size(), 4u);
    EXPECT_EQ(settingsOf(shop), s);
}

TEST_F(SettingsTest, RowMadeByRecordNumberingIsAnsweredAsStored) {
    Caller shop(server());
    // Plants a row with a counter and nothing else. The read finds it and skips the step that
    // makes a row, so the business name stays empty and is not filled from the business.
    pool().exec("INSERT INTO business_settings (business_id, next_receipt_number) VALUES ($1, 7)",
                {shop.businessId()});
    json::Object s = settingsOf(shop);
    EXPECT_EQ(s.at("business_name").as_string(), "");
    EXPECT_EQ(s.at("next_receipt_number").as_int64(), 7);
}

TEST_F(SettingsTest, BusinessGoneAnswersTheInMemoryDefaults) {
    Caller shop(server());
    settingsOf(shop); // the signed-in state, with this business, is cached from here
    pool().exec("DELETE FROM businesses WHERE id = $1", {shop.businessId()});
    json::Object s = settingsOf(shop);
    // This name, the zero VAT rate and the null lists appear in no stored row of these tests,
    // which shows that the answer came from memory.
    EXPECT_EQ(s.at("business_name").as_string(), "My Business");
    EXPECT_EQ(s.at("currency_label").as_string(), "USh");
    EXPECT_EQ(s.at("vat_rate").to_number<double>(), 0);
    for (const char* key : {"allow_discounts", "require_serial_selection", "vat_enabled", "allow_out_of_stock"}) {
        EXPECT_FALSE(s.at(key).as_bool()) << key;
    }
    EXPECT_EQ(s.at("pos_template_visibility").as_string(), "");
    EXPECT_TRUE(s.at("notification_rules").is_null());
    EXPECT_TRUE(s.at("payment_methods").is_null());
    EXPECT_EQ(s.at("created_at"), s.at("updated_at"));
    // The read must not have left a row behind for the deleted business.
    EXPECT_EQ(column(shop, "1"), "<no row>");
    // An update cannot make a row for it either.
    EXPECT_EQ(shop.patch("/api/settings", {{"website", "w"}}).status, 500);
}

TEST_F(SettingsTest, PartialUpdatesKeepWhatTheyDoNotName) {
    Caller shop(server());
    settingsOf(shop);
    // Stores an empty list of rules on purpose, so that the next update can show null keeping it
    // as it is instead of bringing the defaults back.
    patchOk(shop, {{"website", "shop.example"}, {"notification_rules", json::Array{}}});

    json::Object s = patchOk(shop, {{"phone", "0700"}, {"notification_rules", nullptr}});
    EXPECT_EQ(s.at("website").as_string(), "shop.example");
    EXPECT_TRUE(s.at("notification_rules").as_array().empty());
    // An update that does not name the business leaves the name in its own row alone too.
    EXPECT_EQ(businessName(shop), "Test Shop");

    // The trimmed name must reach both the settings row and the business's row. The rule
    // "custom.rule" is not a known default and is stored all the same.
    s = patchOk(shop, {{"business_name", "  Corner Shop "}, {"notification_rules", texts({"custom.rule"})}});
    EXPECT_EQ(s.at("business_name").as_string(), "Corner Shop");
    EXPECT_EQ(s.at("notification_rules"), texts({"custom.rule"}));
    EXPECT_EQ(s.at("phone").as_string(), "0700");
    EXPECT_EQ(businessName(shop), "Corner Shop");
}

TEST_F(SettingsTest, AcceptedValuesAreCleanedAsTheyAreStored) {
    Caller shop(server());
    struct Case {
        json::Object body;
        const char* key;
        json::Value stored;
    };
    // The cases run one after another on the same shop, so each one builds on what the earlier
    // ones stored. The last body carries a key the reader does not know, which is ignored while
    // its neighbour is written.
    const Case cases[] = {
        {{{"currency_code", " "}}, "currency_code", "UGX"},
        {{{"quotation_prefix", " Q "}}, "quotation_prefix", " Q "},
        {{{"receipt_paper_width_mm", 0}}, "receipt_paper_width_mm", 80},
        {{{"receipt_paper_width_mm", 58}}, "receipt_paper_width_mm", 58},
        {{{"vat_rate", 100}}, "vat_rate", 100},
        {{{"payment_methods", texts({" cash ", "Cash", "", "Card"})}}, "payment_methods", texts({"cash", "Card"})},
        {{{"email", "a@shop.example"}}, "email", "a@shop.example"},
        {{{"email", ""}}, "email", ""},
        {{{"pos_template_visibility", "  "}}, "pos_template_visibility", "all"},
        {{{"next_invoice_number", 0}}, "next_invoice_number", 0},
        {{{"unknown_key", "x"}, {"website", "w"}}, "website", "w"},
    };
    for (const Case& c : cases) {
        json::Object s = patchOk(shop, c.body);
        EXPECT_EQ(s.at(c.key), c.stored) << json::stringify(c.body);
        // Reading again proves that the cleaned value was stored and not merely echoed in the
        // answer to the update.
        EXPECT_EQ(settingsOf(shop).at(c.key), c.stored) << json::stringify(c.body);
    }
}

TEST_F(SettingsTest, LogoOnlyLeftOutForTheExactFalse) {
    Caller shop(server());
    json::Object written = patchOk(shop, {{"logo_name", "logo.png"}, {"logo_data", "data:image/png;base64,QUJD"}});
    EXPECT_EQ(written.at("logo_data").as_string(), "data:image/png;base64,QUJD");
    // The key stays in the answer with an empty text, so clients can rely on its presence.
    EXPECT_EQ(settingsOf(shop, "?include_logo=false").at("logo_data").as_string(), "");
    // Other spellings of no, such as "False" and "0", still bring the logo.
    for (const char* query : {"", "?include_logo=False", "?include_logo=0", "?include_logo=true"}) {
        EXPECT_EQ(settingsOf(shop, query).at("logo_data").as_string(), "data:image/png;base64,QUJD") << query;
    }
    // An update answers with the logo even when it does not name it.
    EXPECT_EQ(patchOk(shop, {{"website", "w"}}).at("logo_data").as_string(), "data:image/png;base64,QUJD");
}

TEST_F(SettingsTest, RefusedUpdatesAnswerExactlyAndWriteNothing) {
    Caller shop(server());
    settingsOf(shop);
    // One receipt lies under the prefix in force and one under another. Number 5 is therefore
    // taken for "SAL", while 90 is taken only once the prefix becomes "OLD".
    pool().exec("INSERT INTO sales (business_id, receipt_number) VALUES ($1, 'SAL-00005'), ($1, 'OLD-00090')",
                {shop.businessId()});
    pool().exec("INSERT INTO documents (business_id, document_type, document_number) "
                "VALUES ($1, 'invoice', 'INV-00002'), ($1, 'quotation', 'QUO-00007')",
                {shop.businessId()});
    // Compared again after the loop, as the sign that none of the refused updates was committed.
    const std::string before = column(shop, "updated_at");
    const std::string invalid = "invalid settings input: ";
    struct Case {
        std::string body;
        long status;
        std::string code;
        std::string message;
    };
    // Several rows need the stored state. Next quotation number 1 is refused because QUO-00007 is
    // held, and a next number has to lie above those in use, not just miss them. The "Renamed" row
    // clashes with the stored quotation prefix, and its new name must not survive the refusal. The
    // last four rows fail while the body is read and carry another code.
    const Case cases[] = {
        {R"({"business_name":"   ","email":"shop"})", 400, "invalid_input", invalid + "business name is required"},
        {R"({"phone":""})", 400, "invalid_input", invalid + "contact number is required"},
        {R"({"email":"shop"})", 400, "invalid_input", invalid + "contact email is invalid"},
        {R"({"next_receipt_number":0})", 400, "invalid_input", invalid + "next receipt number must be greater than zero"},
        {R"({"receipt_paper_width_mm":57})", 400, "invalid_input", invalid + "receipt paper width is invalid"},
        {R"({"vat_rate":100.5})", 400, "invalid_input", invalid + "VAT rate must be between 0 and 100"},
        {R"({"vat_rate":-1})", 400, "invalid_input", invalid + "VAT rate must be between 0 and 100"},
        {R"({"payment_methods":[" "]})", 400, "invalid_input", invalid + "at least one payment method is required"},
        {R"({"pos_template_visibility":"Custom"})", 400, "invalid_input", invalid + "POS template visibility is invalid"},
        {R"({"website":"w","next_receipt_number":5})", 400, "invalid_input",
         invalid + "next receipt number is already in use"},
        {R"({"receipt_prefix":"OLD","next_receipt_number":90})", 400, "invalid_input",
         invalid + "next receipt number is already in use"},
        {R"({"next_invoice_number":2})", 400, "invalid_input", invalid + "next invoice number is already in use"},
        {R"({"next_quotation_number":1})", 400, "invalid_input", invalid + "next quotation number is already in use"},
        {R"({"quotation_prefix":" inv "})", 400, "invalid_input",
         invalid + "quotation prefix must differ from invoice prefix"},
        {R"({"business_name":"Renamed","invoice_prefix":"QUO"})", 400, "invalid_input",
         invalid + "quotation prefix must differ from invoice prefix"},
        {R"({"vat_rate":"18"})", 400, "invalid_request", "Request body is invalid."},
        {R"([1,2])", 400, "invalid_request", "Request body is invalid."},
        {"not json", 400, "invalid_request", "Request body is invalid."},
        {"", 400, "invalid_request", "Request body is invalid."},
    };
    for (const Case& c : cases) {
        // Sends raw text instead of using the `patch` helper, which takes a JSON object and could
        // not carry a broken or empty body.
        HttpResponse r = shop.send("PATCH", "/api/settings", c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
        json::Object error = errorOf(r);
        EXPECT_EQ(error["code"], json::Value(c.code)) << c.body;
        EXPECT_EQ(error["message"], json::Value(c.message)) << c.body;
    }
    EXPECT_EQ(column(shop, "updated_at"), before);
    // One refused body asked for a new name along with a clashing prefix, so this shows that the
    // rename was not kept.
    EXPECT_EQ(businessName(shop), "Test Shop");

    // Past the numbers in use, and under a prefix that holds none, they are accepted.
    EXPECT_EQ(patchOk(shop, {{"next_receipt_number", 6}}).at("next_receipt_number").as_int64(), 6);
    // Number 1 lies below SAL-00005 but is free under "NEW", since the numbers of other prefixes
    // do not count.
    EXPECT_EQ(patchOk(shop, {{"receipt_prefix", "NEW"}, {"next_receipt_number", 1}}).at("receipt_prefix"), "NEW");
    EXPECT_EQ(patchOk(shop, {{"next_invoice_number", 3}}).at("next_invoice_number").as_int64(), 3);
    EXPECT_EQ(patchOk(shop, {{"quotation_prefix", "QT"}}).at("quotation_prefix"), "QT");
}

TEST_F(SettingsTest, ReplayAnswersTheStoredSettingsEvenForAnotherBody) {
    Caller shop(server());
    json::Object first = patchOk(shop, {{"request_id", "req-1"}, {"device_id", "dev-1"}, {"vat_rate", 10}});
    // The spaces around the request id are trimmed away, so this is the same write as the first.
    // Its VAT rate of 20 is ignored.
    json::Object again = patchOk(shop, {{"request_id", " req-1 "}, {"device_id", "dev-1"}, {"vat_rate", 20}});
    EXPECT_EQ(again, first);
    // The stored rate shows that the repeat did not write, which the equal answers alone would not
    // prove.
    EXPECT_EQ(column(shop, "vat_rate"), "10.000");
    // Another device's request id is another write.
    EXPECT_EQ(patchOk(shop, {{"request_id", "req-1"}, {"device_id", "dev-2"}, {"vat_rate", 20}}).at("vat_rate"), 20);
}

TEST_F(SettingsTest, ReadsAreOpenToMembersWritesNeedThePermission) {
    Caller owner(server());
    // The clerk belongs to the business but holds no permissions, and the editor holds just the
    // one for editing. Between them they show that membership is enough to read and that the
    // permission alone opens the update.
    Caller clerk(server(), owner.businessId(), "staff", {});
    Caller editor(server(), owner.businessId(), "staff", {"settings.edit"});
    EXPECT_EQ(clerk.get("/api/settings").status, 200);
    EXPECT_EQ(clerk.get("/api/settings/pos-templates").status, 200);
    HttpResponse refused = clerk.patch("/api/settings", {{"website", "x"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorOf(refused)["code"], "permission_denied");
    EXPECT_EQ(editor.patch("/api/settings", {{"website", "x"}}).status, 200);
    // Read through the owner, to show that the editor's change landed in the shared business. The
    // value "x" was also in the clerk's refused request, so it is the clerk's 403 above that shows
    // that one was stopped.
    EXPECT_EQ(column(owner, "website"), "x");

    HttpResponse anonymous = testing::request("GET", server().url("/api/settings"));
    EXPECT_EQ(anonymous.status, 401);
    // A signed-in caller with a business of their own names the owner's business in the header.
    // That is refused as a foreign business, unlike the 401 for a request with no session.
    HttpResponse foreign = Caller(server()).send("GET", "/api/settings", {}, {{"X-Business-ID", owner.businessId()}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(errorOf(foreign)["code"], "business_forbidden");
}

TEST_F(SettingsTest, FailedRequestWritesOneLogLine) {
    Caller shop(server());
    // Capturing has to start before the request, and `finish` is called before the assertions so
    // that the collected text is complete.
    moduletest::StderrCapture capture;
    shop.patch("/api/settings", {{"email", "shop"}});
    std::string log = capture.finish();
    // Looks for one unbroken piece of text, so the order of the fields and the spacing between
    // them are part of what is checked.
    EXPECT_NE(log.find("settings update_settings failed status=400 method=PATCH path=/api/settings client=127.0.0.1 "
                       "error=invalid settings input: contact email is invalid"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace veltmark::settings
