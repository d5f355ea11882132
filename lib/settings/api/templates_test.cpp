// Guarantees the till template routes over HTTP on a real database: listing,
// creating, replacing and deleting custom templates with their exact refusals,
// confinement to the request's business (another business's template, a
// standard one and an id that is not a uuid are all "not found"), replays and
// permissions.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/settings/api/settings_routes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::settings {
namespace {

using moduletest::Caller;
using moduletest::errorOf;
using testing::HttpResponse;

// Registers the routes under the same `/api` prefix that `kTemplates` spells out in full; change
// one without the other and the requests below miss their routes.
void mountSettings(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto api = router.group("/api");
    registerRoutes(api, cfg, pool);
}

const std::string kTemplates = "/api/settings/pos-templates";
// One text for several causes: the refusal cases expect it alike for a foreign, a standard, a
// malformed and an unknown id, so an answer does not tell whether the row exists.
const std::string kNotFound = "invalid settings input: template was not found";

// The smallest body the create route accepts: a name and one text field. Icon and status are left
// out, so a test that cares about them has to set them itself.
json::Object templateBody(const std::string& name, const std::string& label = "Size") {
    return {{"name", name}, {"fields", json::Array{json::Object{{"label", label}, {"type", "text"}}}}};
}

class TemplatesTest : public moduletest::ModuleSuite<&mountSettings> {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure
    // the caller gets an empty object, and its next `at` throws and ends the test there.
    static json::Object create(const Caller& shop, json::Object body) {
        HttpResponse r = shop.post(kTemplates, body);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.status == 201 ? r.json().as_object() : json::Object{};
    }
    static json::Array list(const Caller& shop) {
        HttpResponse r = shop.get(kTemplates);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.json().at("templates").as_array() : json::Array{};
    }
    // Reads the table directly, so it checks what was stored independently of the list route.
    // Standard rows are counted too.
    static std::int64_t count(const Caller& shop) {
        return pool().exec("SELECT count(*) FROM pos_templates WHERE business_id = $1", {shop.businessId()})[0]
            .get<std::int64_t>(0);
    }
};

TEST_F(TemplatesTest, CreateListReplaceDelete) {
    Caller shop(server());
    // The raw body is compared before anything is created: a business without templates gets an
    // empty array, not null or a missing key.
    HttpResponse empty = shop.get(kTemplates);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, R"({"templates":[]})");

    // The padded name must come back trimmed, while a blank icon and an empty status count as not
    // given and take their defaults.
    json::Object body = templateBody(" Repairs ");
    body["icon"] = " ";
    body["status"] = "";
    // A field with a blank label is dropped as a whole, so its unknown type causes no refusal. Two
    // fields go in and one, trimmed to `Size`, comes out.
    body["fields"] = json::Array{json::Object{{"label", " "}, {"type", "bogus"}},
                                 json::Object{{"label", " Size "}, {"type", "text"}}};
    json::Object made = create(shop, body);
    EXPECT_EQ(made.at("name"), "Repairs");
    EXPECT_EQ(made.at("icon"), "layoutTemplate");
    EXPECT_EQ(made.at("status"), "Active");
    EXPECT_EQ(made.at("is_standard"), false);
    EXPECT_EQ(made.at("business_id").as_string(), shop.businessId());
    // The insert statement names neither time, so both are filled in by the table and have to
    // agree on a new row.
    EXPECT_EQ(made.at("created_at"), made.at("updated_at"));
    // The string comparison also fixes the key order. PostgreSQL's jsonb puts shorter keys first,
    // so the column's own text would have `type` before `label`; the answer has to be built in its
    // own order.
    EXPECT_EQ(json::stringify(made.at("fields")), R"([{"label":"Size","type":"text"}])");
    const std::string id(made.at("id").as_string());

    // The later template must be listed first. This sets up the replacement below, which has to
    // bring the older one back to the top.
    json::Object second = create(shop, templateBody("Tailoring"));
    EXPECT_EQ(list(shop)[0].at("id"), second.at("id"));

    json::Object replacement = templateBody("Repairs v2", "Colour");
    replacement["status"] = "Draft";
    replacement["icon"] = "wrench";
    HttpResponse replaced = shop.patch(kTemplates + "/" + id, replacement);
    ASSERT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_EQ(replaced.json().at("name"), "Repairs v2");
    EXPECT_EQ(replaced.json().at("status"), "Draft");
    EXPECT_EQ(replaced.json().at("icon"), "wrench");
    json::Array listed = list(shop);
    EXPECT_EQ(listed[0].at("id").as_string(), id); // a change moves it to the top
    EXPECT_EQ(json::stringify(listed[0].at("fields")), R"([{"label":"Colour","type":"text"}])");

    EXPECT_EQ(shop.del(kTemplates + "/" + id).status, 204);
    EXPECT_EQ(count(shop), 1);
}

TEST_F(TemplatesTest, RefusalsAnswerExactlyAndWriteNothing) {
    Caller shop(server());
    Caller other(server());
    const std::string own(create(shop, templateBody("Own")).at("id").as_string());
    const std::string foreign(create(other, templateBody("Foreign")).at("id").as_string());
    // Inserted by SQL because the create statement does not set `is_standard`. The row belongs to
    // the caller's own business, so its refusals come from the `is_standard = false` condition and
    // not from the business check.
    const std::string standard = pool()
                                     .exec("INSERT INTO pos_templates (business_id, name, is_standard) "
                                           "VALUES ($1, 'Standard POS Sale', true) RETURNING id::text",
                                           {shop.businessId()})[0]
                                     .get<std::string>(0);
    const std::string invalid = "invalid settings input: ";
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        long status;
        std::string code;
        std::string message;
    };
    // A body that passes every check, so the PATCH cases using it can fail on the id alone.
    const std::string valid = R"({"name":"X","fields":[{"label":"L","type":"text"}]})";
    // Near misses matter here: `active` and `Text` show that status and type are case sensitive,
    // and a PATCH with just a name is refused because it replaces the whole template instead of
    // merging. `%20` decodes to a blank id, which is reported as missing, unlike an id that
    // matches nothing. A wrongly typed or empty body fails earlier, with `invalid_request`.
    const Case cases[] = {
        {"POST", kTemplates, R"({"name":" ","fields":[{"label":"L","type":"text"}]})", 400, "invalid_input",
         invalid + "template name is required"},
        {"POST", kTemplates, R"({"name":"X","status":"active","fields":[{"label":"L","type":"text"}]})", 400,
         "invalid_input", invalid + "template status is invalid"},
        {"POST", kTemplates, R"({"name":"X","fields":[{"label":" ","type":"text"}]})", 400, "invalid_input",
         invalid + "add at least one field"},
        {"POST", kTemplates, R"({"name":"X","fields":[{"label":"L","type":"Text"}]})", 400, "invalid_input",
         invalid + "field type is invalid"},
        {"POST", kTemplates, R"({"name":"X","fields":"L"})", 400, "invalid_request", "Request body is invalid."},
        {"POST", kTemplates, "", 400, "invalid_request", "Request body is invalid."},
        {"PATCH", kTemplates + "/" + own, R"({"name":"X"})", 400, "invalid_input", invalid + "add at least one field"},
        {"PATCH", kTemplates + "/" + foreign, valid, 400, "invalid_input", kNotFound},
        {"PATCH", kTemplates + "/" + standard, valid, 400, "invalid_input", kNotFound},
        {"PATCH", kTemplates + "/not-a-uuid", valid, 400, "invalid_input", kNotFound},
        {"PATCH", kTemplates + "/%20", valid, 400, "invalid_input", invalid + "template is required"},
        {"DELETE", kTemplates + "/" + foreign, "", 400, "invalid_input", kNotFound},
        {"DELETE", kTemplates + "/" + standard, "", 400, "invalid_input", kNotFound},
        {"DELETE", kTemplates + "/not-a-uuid", "", 400, "invalid_input", kNotFound},
        {"DELETE", kTemplates + "/00000000-0000-0000-0000-000000000000", "", 400, "invalid_input", kNotFound},
        {"DELETE", kTemplates + "/%20", "", 400, "invalid_input", invalid + "template is required"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.send(c.method, c.path, c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << " -> " << r.body;
        json::Object error = errorOf(r);
        EXPECT_EQ(error["code"], json::Value(c.code)) << c.method << " " << c.path << " " << c.body;
        EXPECT_EQ(error["message"], json::Value(c.message)) << c.method << " " << c.path << " " << c.body;
    }
    // `own` and the standard row make two, so no refused POST added a row and no refused DELETE
    // removed one.
    EXPECT_EQ(count(shop), 2);
    EXPECT_EQ(count(other), 1);
    json::Array listed = list(shop);
    ASSERT_EQ(listed.size(), 2u); // the standard one is listed, never changed
    EXPECT_EQ(list(other)[0].at("name"), "Foreign");
}

TEST_F(TemplatesTest, ReplaysAnswerTheFirstResult) {
    Caller shop(server());
    json::Object body = templateBody("Repairs");
    body["request_id"] = "req-create";
    body["device_id"] = "dev";
    json::Object first = create(shop, body);
    // The repeat carries another name under the same request and device ids. Getting the first
    // answer back shows that the ids decide what a replay is, not the content.
    body["name"] = "Something else";
    EXPECT_EQ(create(shop, body), first);
    EXPECT_EQ(count(shop), 1);

    const std::string path = kTemplates + "/" + std::string(first.at("id").as_string());
    // A DELETE is sent without a body here, so its identity travels in headers instead of the
    // `request_id` and `device_id` entries.
    moduletest::Headers identity{{"X-Request-ID", "req-delete"}, {"X-Device-ID", "dev"}};
    EXPECT_EQ(shop.del(path, identity).status, 204);
    EXPECT_EQ(shop.del(path, identity).status, 204);
    // A new request id makes this a real second delete. It finds no row, which shows that the 204
    // just before was the remembered answer.
    HttpResponse fresh = shop.del(path, {{"X-Request-ID", "req-other"}, {"X-Device-ID", "dev"}});
    EXPECT_EQ(fresh.status, 400);
    EXPECT_EQ(errorOf(fresh)["message"], json::Value(kNotFound));
}

TEST_F(TemplatesTest, WritesNeedTheirPermission) {
    Caller owner(server());
    const std::string path = kTemplates + "/" + std::string(create(owner, templateBody("T")).at("id").as_string());
    struct Case {
        std::vector<std::string> permissions;
        std::string method;
        std::string path;
        long status;
    };
    const std::string body = json::stringify(templateBody("U"));
    // Order matters, since the cases share one template: the successful DELETE comes last because
    // the PATCH cases need the row. Each refused caller holds the other two permissions, so none
    // of them stands in for the missing one. Reading needs none, and `Settings.Delete` shows that
    // letter case is ignored.
    const Case cases[] = {
        {{}, "GET", kTemplates, 200},
        {{"settings.edit", "settings.delete"}, "POST", kTemplates, 403},
        {{"settings.create"}, "POST", kTemplates, 201},
        {{"settings.create", "settings.delete"}, "PATCH", path, 403},
        {{"settings.edit"}, "PATCH", path, 200},
        {{"settings.create", "settings.edit"}, "DELETE", path, 403},
        {{"Settings.Delete"}, "DELETE", path, 204},
    };
    for (const Case& c : cases) {
        // A new member of the owner's business for each case, so no permission carries over from
        // the case before.
        Caller member(server(), owner.businessId(), "staff", c.permissions);
        HttpResponse r = member.send(c.method, c.path, c.method == "GET" || c.method == "DELETE" ? "" : body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << r.body;
        if (c.status == 403) {
            EXPECT_EQ(errorOf(r)["code"], json::Value("permission_denied"));
        }
    }
}

} // namespace
} // namespace veltmark::settings
