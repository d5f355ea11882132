// Guarantees the supplier routes on a real server and database: codes from
// the business's counter, the input rules with their exact messages, list
// filters and order, full replacement on update, archiving, the suggestion
// lists, replays, permissions, isolation and the log line of a failure.

#include "lib/purchasing/api/testing/purchasing_harness.hpp"

#include <gtest/gtest.h>

namespace veltmark::purchasingtest {
namespace {

class SuppliersTest : public PurchasingTest {};

// Starts from the two fields a create requires. Extras are assigned by key, so they can add a
// field or replace the name or phone.
json::Object supplier(const std::string& name, json::Object extra = {}) {
    json::Object o{{"name", name}, {"phone", "0700 000"}};
    for (auto& [key, value] : extra) {
        o[key] = value;
    }
    return o;
}

// On any status but 201 the test is marked failed and an empty object comes back; a later `at` on
// it then throws instead of reading a wrong value.
json::Object created(const Shop& shop, const json::Object& body) {
    HttpResponse r = shop.post("/api/suppliers", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

// The default date as the JSON shows it: the local day, written as midnight UTC.
std::string today() {
    return timefmt::localDate(timefmt::now()) + "T00:00:00Z";
}

TEST_F(SuppliersTest, CreateGivesCodesDefaultsAndFixedFigures) {
    Shop shop(server());
    // The blanks around the name and category show in one create that the stored values are the
    // trimmed ones.
    json::Object first = created(shop, supplier(" Acme ", {{"opening_balance", 250.5}, {"category", " Tools "}}));
    EXPECT_EQ(first.at("supplier_code"), "SUP-00001");
    EXPECT_EQ(first.at("name"), "Acme");
    EXPECT_EQ(first.at("category"), "Tools");
    EXPECT_EQ(first.at("supplier_type"), "Local");
    EXPECT_EQ(first.at("status"), "Active");
    EXPECT_EQ(first.at("supplier_since").as_string(), today());
    // Outstanding repeats the opening balance, because the column list selects `opening_balance`
    // under both names.
    EXPECT_EQ(first.at("outstanding").to_number<double>(), 250.5);
    EXPECT_EQ(first.at("last_supply"), "No supplies");
    EXPECT_EQ(first.at("total_purchases").to_number<double>(), 0);
    EXPECT_EQ(first.at("business_id").as_string(), shop.businessId());
    // The counter holds the number to be given next, so it stands at 2 after one create.
    EXPECT_EQ(pool().exec("SELECT next_supplier_number FROM business_settings WHERE business_id = $1",
                          {shop.businessId()})[0].get<int>(0), 2);
    json::Object dated = created(shop, supplier("B", {{"supplier_since", "2024-02-29"}, {"supplier_type", "Import"}}));
    EXPECT_EQ(dated.at("supplier_code"), "SUP-00002");
    EXPECT_EQ(dated.at("supplier_since"), "2024-02-29T00:00:00Z");
    EXPECT_EQ(dated.at("supplier_type"), "Import");

    // With the counter at 7 the code takes 7 padded to five digits: the prefix "VEN" gives
    // "VEN-00007".
    for (const auto& [prefix, code] : {std::pair{"", "SUP-00007"}, std::pair{"VEN", "VEN-00007"}}) {
        // Each pair gets a business of its own, since its settings row is inserted here before the
        // first create and not updated.
        Shop other(server());
        pool().exec("INSERT INTO business_settings (business_id, supplier_prefix, next_supplier_number) "
                    "VALUES ($1, $2, 7)",
                    {other.businessId(), prefix});
        EXPECT_EQ(created(other, supplier("X")).at("supplier_code"), code);
    }
}

TEST_F(SuppliersTest, RefusalsAnswerTheFirstFailingRule) {
    Shop shop(server());
    struct Case {
        const char* name;
        json::Object body;
        const char* reason;
    };
    // Bodies written without `supplier(...)` lack the name or phone on purpose. "date beats name"
    // has neither, yet the date's message is expected, because the date is read before the name is
    // checked.
    const Case cases[] = {
        {"empty object", {}, "supplier business name is required"},
        {"blank phone", {{"name", "A"}, {"phone", "  "}}, "phone number is required"},
        {"negative balance", supplier("A", {{"opening_balance", -0.01}}), "opening payable balance cannot be negative"},
        {"date beats name", {{"supplier_since", "2024-02-30"}}, "supplier since must be YYYY-MM-DD"},
        {"date with time", supplier("A", {{"supplier_since", "2024-02-01T10:00:00Z"}}),
         "supplier since must be YYYY-MM-DD"},
        // The database has no year 0.
        {"year 0", supplier("A", {{"supplier_since", "0000-01-01"}}), "supplier since must be YYYY-MM-DD"},
        {"last day of year 0", supplier("A", {{"supplier_since", "0000-12-31"}}), "supplier since must be YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/suppliers", c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.name;
        EXPECT_EQ(std::string(errorOf(r).at("message").as_string()),
                  std::string("invalid supplier input: ") + c.reason)
            << c.name;
    }
    // Sent as raw JSON with the balance as the text "5". The body then fails while it is being
    // read, before the supplier rules run, which shows in the code: "invalid_request" and not
    // "invalid_input".
    HttpResponse text = shop.send("POST", "/api/suppliers", R"({"name":"A","phone":"1","opening_balance":"5"})");
    EXPECT_EQ(text.status, 400);
    EXPECT_EQ(errorOf(text).at("code"), "invalid_request");
    // Zero is the lowest balance accepted; the case with -0.01 above lies just below it.
    EXPECT_EQ(created(shop, supplier("Zero", {{"opening_balance", 0}})).at("opening_balance").to_number<double>(), 0);
}

TEST_F(SuppliersTest, ListSearchesFiltersAndOrders) {
    Shop shop(server());
    // Acme is created before Bolt, so Bolt has the later `updated_at` and leads the list until
    // Acme is updated.
    std::string acme = idOf(created(shop, supplier("Acme", {{"email", "sales@acme.test"}, {"category", "Tools"}})));
    std::string bolt = idOf(created(shop, supplier("Bolt Co", {{"contact_person", "Jane Roe"},
                                                               {"address", "Acme street"}, {"status", "On hold"}})));
    // Archived before the first query, so each exact comparison below also shows that it stays
    // out.
    std::string gone = idOf(created(shop, supplier("Gone")));
    ASSERT_EQ(shop.del("/api/suppliers/" + gone).status, 204);

    // Returns the ids in the order of the answer, so comparing them checks the order as well as
    // the selection.
    auto ids = [&](const std::string& query) {
        HttpResponse r = shop.get("/api/suppliers" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        json::Value answer = r.json();
        std::vector<std::string> out;
        for (const json::Value& s : answer.at("suppliers").as_array()) {
            out.push_back(idOf(s));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(""), (V{bolt, acme}));
    // The search decodes to two blanks and counts as no search; the two "All ..." words switch
    // their filters off.
    EXPECT_EQ(ids("?search=%20%20&status=All%20Status&category=All%20Categories"), (V{bolt, acme}));
    EXPECT_EQ(ids("?search=ACME"), V{acme}); // not the address
    EXPECT_EQ(ids("?search=jane"), V{bolt});
    // Codes are searched in any letter case. Bolt was the second create, so it holds SUP-00002.
    EXPECT_EQ(ids("?search=sup-00002"), V{bolt});
    EXPECT_EQ(ids("?search=tools"), V{}); // categories are not searched
    EXPECT_EQ(ids("?status=On%20hold"), V{bolt});
    // The word is compared exactly: in lower case it is an ordinary status value, and no supplier
    // has it.
    EXPECT_EQ(ids("?status=all%20status"), V{});
    // The statement leaves archived rows out before the filter applies, so asking for them by
    // status finds nothing.
    EXPECT_EQ(ids("?status=Archived"), V{});
    EXPECT_EQ(ids("?category=Tools"), V{acme});

    // An update moves the supplier to the top.
    ASSERT_EQ(shop.patch("/api/suppliers/" + acme, supplier("Acme", {{"category", "Tools"}})).status, 200);
    EXPECT_EQ(ids(""), (V{acme, bolt}));
}

TEST_F(SuppliersTest, UpdateReplacesEveryFieldAndArchiveEndsTheSupplier) {
    Shop shop(server());
    json::Object first = created(shop, supplier("Acme", {{"supplier_since", "2020-01-01"}, {"category", "Tools"},
                                                         {"payment_terms", "Net 30"}}));
    std::string id = idOf(first);
    // The body carries just a name and a phone, so the other fields fall back: the date goes from
    // 2020-01-01 to today and the category from "Tools" to empty.
    HttpResponse r = shop.patch("/api/suppliers/" + id, supplier("Acme 2"));
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object updated = r.json().as_object();
    EXPECT_EQ(updated.at("supplier_since").as_string(), today());
    EXPECT_EQ(updated.at("category"), "");
    EXPECT_EQ(updated.at("name"), "Acme 2");
    // Code and creation time survive, because `kUpdateSupplier` does not set them.
    EXPECT_EQ(updated.at("supplier_code"), first.at("supplier_code"));
    EXPECT_EQ(updated.at("created_at"), first.at("created_at"));

    HttpResponse get = shop.get("/api/suppliers/" + id);
    EXPECT_EQ(get.status, 200);
    // Compares the whole bodies: the row returned by the update and the one read afterwards must
    // give the same JSON, `updated_at` included.
    EXPECT_EQ(get.body, r.body);

    HttpResponse archived = shop.del("/api/suppliers/" + id);
    EXPECT_EQ(archived.status, 204);
    EXPECT_TRUE(archived.body.empty());
    for (const std::string method : {"GET", "PATCH", "DELETE"}) {
        // PATCH gets a valid body, because the input rules run before the lookup and would answer
        // 400 instead of 404.
        HttpResponse after = shop.send(method, "/api/suppliers/" + id,
                                       method == "PATCH" ? json::stringify(supplier("A")) : "");
        EXPECT_EQ(after.status, 404) << method;
        EXPECT_EQ(errorOf(after).at("code"), "supplier_not_found");
        EXPECT_EQ(errorOf(after).at("message"), "Supplier not found.");
    }
    // Archived by its status as well.
    std::string hidden = idOf(created(shop, supplier("Hidden", {{"status", "Archived"}})));
    EXPECT_EQ(shop.get("/api/suppliers/" + hidden).status, 404);

    // "%20" decodes to a blank id, which `requireSupplierId` refuses before any query runs.
    HttpResponse blank = shop.get("/api/suppliers/%20");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank).at("message"), "invalid supplier input: supplier id is required");
    // This id is not blank, so it goes on to the database, fails there as a uuid and is answered
    // like an unknown supplier.
    EXPECT_EQ(shop.get("/api/suppliers/not-a-uuid").status, 404);
}

// A and B share "Tools", which appears once, while C's "tools" stays apart because letter case
// counts. D's "Old" is left out as archived, and the terms that C leaves empty do not appear.
TEST_F(SuppliersTest, SuggestionListsAreDistinctAndSkipArchived) {
    Shop shop(server());
    created(shop, supplier("A", {{"category", "Tools"}, {"payment_terms", "Net 30"}}));
    created(shop, supplier("B", {{"category", "Tools"}, {"payment_terms", "Cash"}}));
    created(shop, supplier("C", {{"category", "tools"}}));
    created(shop, supplier("D", {{"category", "Old"}, {"status", "Archived"}}));
    HttpResponse categories = shop.get("/api/suppliers/categories");
    ASSERT_EQ(categories.status, 200);
    EXPECT_EQ(json::stringify(categories.json()), R"({"categories":["Tools","tools"]})");
    HttpResponse terms = shop.get("/api/suppliers/payment-terms");
    EXPECT_EQ(json::stringify(terms.json()), R"({"payment_terms":["Cash","Net 30"]})");
    Shop empty(server());
    // A business without suppliers gets an empty array, not null.
    EXPECT_EQ(json::stringify(empty.get("/api/suppliers/categories").json()), R"({"categories":[]})");
}

TEST_F(SuppliersTest, RepeatedWritesPermissionsAndIsolation) {
    Shop shop(server());
    json::Object body = supplier("Acme");
    body["request_id"] = "s-1";
    body["device_id"] = "d-1";
    json::Object first = created(shop, body);
    HttpResponse again = shop.post("/api/suppliers", body);
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.json().at("id"), first.at("id"));
    // The equal id alone would not rule out a second row, so the rows are counted too.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM suppliers WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0), 1);
    std::string id = idOf(first);
    json::Object edit = supplier("Acme 2");
    // No device id is sent with this edit, so it also covers a claim made with an empty device.
    edit["request_id"] = "s-2";
    HttpResponse edited = shop.patch("/api/suppliers/" + id, edit);
    // The name changes while the request id stays "s-2". Equal bodies below therefore prove that
    // the stored answer came back and "Other" was not written.
    edit["name"] = "Other";
    HttpResponse replay = shop.patch("/api/suppliers/" + id, edit);
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.body, edited.body);
    // The deletes send their request and device ids as headers.
    Headers ids{{"X-Request-ID", "s-3"}, {"X-Device-ID", "d-1"}};
    EXPECT_EQ(shop.del("/api/suppliers/" + id, ids).status, 204);
    // The repeat is answered from its claim. The next delete has no ids, reaches the archived row
    // and gets 404.
    EXPECT_EQ(shop.del("/api/suppliers/" + id, ids).status, 204);
    EXPECT_EQ(shop.del("/api/suppliers/" + id).status, 404);
    // Seeds a completed claim whose stored answer is an array, which cannot be read back as a
    // supplier. The post below still carries device "d-1", so it meets this row and is answered
    // 409 rather than with a new supplier.
    pool().exec("INSERT INTO idempotency_keys (business_id, device_id, request_id, scope, response, completed_at) "
                "VALUES ($1, 'd-1', 'broken', 'suppliers.supplier.create', '[]', now())",
                {shop.businessId()});
    body["request_id"] = "broken";
    HttpResponse broken = shop.post("/api/suppliers", body);
    EXPECT_EQ(broken.status, 409);
    EXPECT_EQ(errorOf(broken).at("code"), "request_in_progress");
    EXPECT_EQ(errorOf(broken).at("message"), "This request is still being processed.");

    std::string live = idOf(created(shop, supplier("Live")));
    // A staff user of the same business with the view permission alone: reading works and each
    // write is refused with 403.
    Shop viewer(server(), shop.businessId(), "staff", {"suppliers.view"});
    EXPECT_EQ(viewer.get("/api/suppliers/" + live).status, 200);
    EXPECT_EQ(viewer.post("/api/suppliers", supplier("X")).status, 403);
    EXPECT_EQ(viewer.patch("/api/suppliers/" + live, supplier("X")).status, 403);
    EXPECT_EQ(viewer.del("/api/suppliers/" + live).status, 403);
    // Permissions of another module do not open the suppliers, not even their suggestion lists.
    Shop buyer(server(), shop.businessId(), "staff", {"purchasing.view"});
    EXPECT_EQ(buyer.get("/api/suppliers/categories").status, 403);

    // Another business gets 404 and not 403, the same answer as for an id that does not exist.
    Shop stranger(server());
    EXPECT_EQ(stranger.get("/api/suppliers/" + live).status, 404);
    EXPECT_EQ(stranger.patch("/api/suppliers/" + live, supplier("X")).status, 404);
    EXPECT_EQ(stranger.del("/api/suppliers/" + live).status, 404);
    EXPECT_TRUE(stranger.get("/api/suppliers").json().at("suppliers").as_array().empty());

    // The capture has to start before the post, which fails for want of a phone. The expected line
    // names the action, status, method, path, client and the full refusal text.
    StderrCapture capture;
    shop.post("/api/suppliers", json::Object{{"name", "A"}});
    std::string log = capture.finish();
    EXPECT_NE(log.find("suppliers create_supplier failed status=400 method=POST path=/api/suppliers "
                       "client=127.0.0.1 error=invalid supplier input: phone number is required"),
              std::string::npos)
        << log;
}

TEST_F(SuppliersTest, EdgeDaysAndSearchesInAnyLetterCase) {
    Shop shop(server());
    // The first and last days that a four-digit year can name once year 0 is refused.
    for (const char* day : {"0001-01-01", "9999-12-31"}) {
        EXPECT_EQ(created(shop, supplier("Edge", {{"supplier_since", day}})).at("supplier_since"),
                  json::Value(std::string(day) + "T00:00:00Z"));
    }
    // A search folds case as the database does, beyond ASCII letters.
    std::string elan = idOf(created(shop, supplier("élan Ltd", {{"contact_person", "Ñandú Ochieng"}})));
    std::string strasse = idOf(created(shop, supplier("Hauptstraße", {{"email", "ÅSA@mail.test"}})));
    // The expected ids are whole lists, so a search that also matched the other supplier would
    // fail.
    struct Case {
        const char* search;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"%C3%89LAN", {elan}},         // "ÉLAN"
        {"%C3%A9lan", {elan}},         // "élan"
        {"%C3%B1AND%C3%9A", {elan}},   // "ñANDÚ"
        {"STRA%C3%9FE", {strasse}},    // "STRAßE"
        {"%C3%A5sa%40", {strasse}},    // "åsa@"
        {"ELAN", {}},                  // no accent, no match
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.get(std::string("/api/suppliers?search=") + c.search);
        ASSERT_EQ(r.status, 200) << r.body;
        json::Value answer = r.json();
        std::vector<std::string> ids;
        for (const json::Value& s : answer.at("suppliers").as_array()) {
            ids.push_back(idOf(s));
        }
        EXPECT_EQ(ids, c.ids) << c.search;
    }
}

} // namespace
} // namespace veltmark::purchasingtest
