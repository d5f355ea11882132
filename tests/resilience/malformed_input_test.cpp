// Malformed bodies on every write route of the auth, stock and sales
// modules: truncated JSON, wrong types, huge numbers, NaN-like texts, deep
// nesting, invalid UTF-8, bodies of 10 MiB and more, duplicate and unknown
// keys, NUL characters in texts. Each one gets the route's own refusal (or
// the answer its Part gives for that input) and leaves every table of the
// database exactly as it was.

#include "tests/resilience/malformed/cases.hpp"
#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/memory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string_view>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using namespace veltmark::resilience::malformed;

namespace {

// For routes called without a session; checkRoutes still adds the Content-Type header to its own
// copy.
const std::map<std::string, std::string> kNoHeaders;

// Puts the two fields in front of a copy of the list. Their place matters: casesFor gives its 10
// MiB list of numbers to the first field only, so on these routes that field is request_id.
std::vector<std::pair<std::string, Kind>> withIdentity(std::vector<std::pair<std::string, Kind>> fields) {
    fields.insert(fields.begin(), {{"request_id", Kind::Text}, {"device_id", Kind::Text}});
    return fields;
}

/// A server on a fresh database with one signed-in owner.
class MalformedInput : public ::testing::Test {
protected:
    // The steps depend on each other: the owner is created in the new database, the server is
    // started on that database's URL, and the headers come from the owner. A skip returns before
    // any of this, so the pointers stay null, and googletest then does not run the test body.
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<vt::TestDatabase>();
        m_owner = authtest::createOwner(*m_db->pool());
        m_server = std::make_unique<rs::TestServer>(rs::ServerSetup{
            .databaseUrl = m_db->url(), .yaml = {}, .env = {{"AUTH_OTP_HASH_SECRET", "malformed-input"}}});
        m_headers = m_owner.headers();
        m_headers["Content-Type"] = "application/json";
        // The session's first load is not what a fingerprint should catch.
        ASSERT_EQ(call("GET", "/api/auth/context", {}).status, 200);
    }

    // Sends with the owner's headers, for the writes and reads that prepare a test. The malformed
    // requests do not come through here: checkRoutes sends them with the headers of each route.
    vt::HttpResponse call(const std::string& method, const std::string& path, const std::string& body) {
        return vt::request(method, m_server->baseUrl() + path, body, m_headers);
    }

    /// The id of the record a successful write answered.
    std::string created(const std::string& method, const std::string& path, const std::string& body) {
        // The check below is an EXPECT because a fatal ASSERT can stand only in a function that
        // returns void. A refused write is therefore reported with its path and body, and the code
        // still goes on to look for the id.
        auto res = call(method, path, body);
        EXPECT_TRUE(res.status == 200 || res.status == 201) << path << ": " << res.body;
        return std::string(res.json().at("id").as_string());
    }

    void check(const std::vector<Route>& routes) {
        const std::size_t checked = checkRoutes(m_server->baseUrl(), *m_db->pool(), routes);
        // The count holds only requests that got an answer, so it can be lower than the number of
        // cases sent.
        std::printf("malformed requests checked: %zu on %zu routes\n", checked, routes.size());
        // Catches a server that ended after its last answer, which no later request would show.
        EXPECT_TRUE(m_server->process().running());
    }

    // Members are destroyed in reverse order of declaration, so the server goes before the
    // database it was started on. Keep m_db above m_server.
    std::unique_ptr<vt::TestDatabase> m_db;
    authtest::SignedInOwner m_owner;
    std::unique_ptr<rs::TestServer> m_server;
    std::map<std::string, std::string> m_headers;
};

TEST_F(MalformedInput, AuthWriteRoutes) {
    // The PIN check is sent with the bearer token alone, as it names its business in the body.
    std::map<std::string, std::string> session{{"Authorization", "Bearer " + m_owner.token}};
    // The two Google routes are expected to give this one answer to an unreadable body, a refused
    // one and one with a NUL. Each of the bodies written out for them leaves either the code or
    // the redirect_uri empty, so a required value is missing whatever the other one holds.
    const Answer googleRequired{400, "invalid_request", "Authorization code and redirect_uri are required."};
    // Each entry follows the order of Route: name, method, path, headers, unbound answer, fields,
    // refused body and its answer, NUL body and its answer, extra cases. The refused body must be
    // one that writes nothing, because the tables are compared after each route. For the API key
    // it is one that cannot be bound, permissions being a text where a list is read, so there both
    // answers are the same. The new_pin "NaN" is an ordinary text that fails the rule on digits.
    check({
        {"code request", "POST", "/api/auth/otp/request", kNoHeaders, kBadBody,
         {{"email", Kind::Text}, {"mode", Kind::Text}, {"name", Kind::Text}, {"full_name", Kind::Text},
          {"business_name", Kind::Text}, {"company_website", Kind::Text}},
         R"({"email":"not-an-address","mode":"login"})",
         {400, "invalid_input", "invalid auth input: email is invalid"},
         R"({"email":"owner@example.com\u0000x","mode":"login"})", kBadBody,
         {}},
        {"code check", "POST", "/api/auth/otp/verify", kNoHeaders, kBadBody,
         {{"email", Kind::Text}, {"code", Kind::Text}},
         R"({"email":"owner@example.com","code":"12ab56"})", {401, "invalid_otp", "The code is invalid."},
         R"({"email":"owner@example.com","code":"123456\u0000"})", kBadBody,
         {}},
        {"business PIN check", "POST", "/api/auth/business/verify-pin", session, kBadBody,
         {{"business_id", Kind::Text}, {"pin", Kind::Text}},
         R"({"business_id":"00000000-0000-0000-0000-000000000000","pin":"1234"})",
         {403, "business_forbidden", "You do not have access to this business."},
         // Cut short at the NUL this would name the owner's own business.
         R"({"business_id":")" + m_owner.businessId + R"(\u0000","pin":"1234"})", kBadBody, {}},
        {"business PIN change", "POST", "/api/auth/business/pin", m_owner.headers(), kBadBody,
         {{"business_id", Kind::Text}, {"current_pin", Kind::Text}, {"new_pin", Kind::Text},
          {"pin_enabled", Kind::Bool}},
         R"({"new_pin":"NaN","pin_enabled":true})",
         {400, "invalid_input", "invalid auth input: pin must be 4 to 6 digits"},
         R"({"new_pin":"1234\u0000","pin_enabled":true})", kBadBody,
         {}},
        {"API key create", "POST", "/api/auth/api-keys", m_owner.headers(),
         {400, "invalid_request", "Invalid request body."},
         {{"name", Kind::Text}, {"key_type", Kind::Text}, {"permissions", Kind::TextList}},
         R"({"name":"refused","permissions":"storefront.read"})", {400, "invalid_request", "Invalid request body."},
         R"({"name":"cut\u0000short"})", {400, "invalid_request", "Invalid request body."}, {}},
        {"Google code exchange", "POST", "/api/auth/google/exchange", kNoHeaders, googleRequired,
         {{"code", Kind::Text}, {"redirect_uri", Kind::Text}},
         R"({"code":"","redirect_uri":"http://127.0.0.1:1/callback"})", googleRequired,
         R"({"code":"\u0000","redirect_uri":""})", googleRequired, {}},
        {"Google code exchange at the root", "POST", "/auth/google/exchange", kNoHeaders, googleRequired,
         {{"code", Kind::Text}, {"redirect_uri", Kind::Text}}, R"({"code":"abc","redirect_uri":""})",
         googleRequired, R"({"code":"","redirect_uri":"\u0000"})", googleRequired, {}},
    });
}

TEST_F(MalformedInput, StockWriteRoutes) {
    // The item and its restock are written before check() is called, so they are already in the
    // first fingerprint and do not count as changes made by a malformed request.
    const std::string item = created(
        "POST", "/api/stock/items", R"({"name":"Widget","tracking_type":"bulk","quantity":10,"cost_price":5})");
    // Gives the item a movement of type restock, whose id the restock edit route needs in its
    // path.
    ASSERT_EQ(call("POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":2,"cost_price":5})").status, 200);
    // Copied with auto, not bound to a reference, because the parsed answer is a temporary that
    // ends with this statement.
    const auto movements = call("GET", "/api/stock/items/" + item + "/movements", {}).json().at("movements");
    std::string restock;
    for (const auto& m : movements.as_array()) {
        // Other movement types are passed over. If several restocks were listed the last one would
        // be kept, but only one is made above.
        if (m.at("movement_type") == "restock") {
            restock = std::string(m.at("id").as_string());
        }
    }
    // With an empty id the edit path would end in /movements/ and its cases would be sent to
    // another address than the one meant.
    ASSERT_FALSE(restock.empty());

    const Answer nameRequired{400, "invalid_input", "invalid stock input: product name is required"};
    const Answer quantityRequired{400, "invalid_input", "invalid stock input: quantity must be greater than zero"};
    // Expected for 1e308, which a double can still hold, as its largest value is about 1.8e308.
    // The number is therefore read and then refused by the stock rules. 1e999 does not fit a
    // double and is expected to fail earlier, as an unreadable body.
    const Answer quantityTooLarge{400, "invalid_input", "invalid stock input: quantity is too large"};
    // Shared by the restock and the restock edit, which are tested with the same fields;
    // request_id and device_id come first.
    const auto restockFields = withIdentity({{"quantity", Kind::Number}, {"cost_price", Kind::Number},
                                             {"selling_price", Kind::Number}, {"notes", Kind::Text},
                                             {"serials", Kind::TextList}});
    // The refused bodies fail on a single rule, an empty name, a quantity of 0 or an empty list of
    // rows, so the expected message is definite. In the first extra case both quantity and cost
    // are 1e308, and the answer is expected to name the quantity. The import's limit is 16 MB, so
    // the bodies of about 10 MiB must be answered there as unreadable, while on the other stock
    // routes they are already too long. Its extra cases put the wrong type inside a row, where the
    // field table does not reach.
    check({
        {"item create", "POST", "/api/stock/items", m_owner.headers(), kBadBody,
         withIdentity({{"name", Kind::Text}, {"brand", Kind::Text}, {"category", Kind::Text},
                       {"tracking_type", Kind::Text}, {"cost_price", Kind::Number}, {"selling_price", Kind::Number},
                       {"quantity", Kind::Number}, {"low_stock_threshold", Kind::Number}, {"image_name", Kind::Text},
                       {"image_data", Kind::Text}, {"notes", Kind::Text}, {"serials", Kind::TextList}}),
         R"({"name":"","tracking_type":"bulk","quantity":5})", nameRequired,
         R"({"name":"cut\u0000short","tracking_type":"bulk","quantity":5})", kBadBody,
         // Finite but beyond what the columns hold: refused before the database.
         {{"quantity and cost of 1e308", R"({"name":"Huge","tracking_type":"bulk","quantity":1e308,"cost_price":1e308})",
           quantityTooLarge}}},
        {"item update", "PATCH", "/api/stock/items/" + item, m_owner.headers(), kBadBody,
         withIdentity({{"name", Kind::Text}, {"brand", Kind::Text}, {"category", Kind::Text},
                       {"low_stock_threshold", Kind::Number}, {"image_name", Kind::Text}, {"image_data", Kind::Text},
                       {"notes", Kind::Text}}),
         R"({"name":""})", nameRequired, R"({"name":"cut\u0000short"})", kBadBody, {}},
        {"restock", "POST", "/api/stock/items/" + item + "/restocks", m_owner.headers(), kBadBody, restockFields,
         R"({"quantity":0})", quantityRequired, R"({"quantity":1,"notes":"a\u0000b"})", kBadBody,
         {{"quantity of 1e308", R"({"quantity":1e308,"cost_price":5})", quantityTooLarge}}},
        {"restock edit", "PATCH", "/api/stock/items/" + item + "/movements/" + restock, m_owner.headers(), kBadBody,
         restockFields, R"({"quantity":0})", quantityRequired, R"({"quantity":1,"notes":"a\u0000"})", kBadBody,
         {}},
        {"import", "POST", "/api/stock/import", m_owner.headers(), kBadBody, withIdentity({{"rows", Kind::ObjectList}}),
         R"({"rows":[]})", {400, "invalid_input", "invalid stock input: import rows are required"},
         // NUL makes the whole body unreadable, before any row runs.
         R"({"rows":[{"name":"a\u0000b","tracking_type":"bulk","quantity":1}]})", kBadBody,
         {{"a row's quantity as a text", R"({"rows":[{"name":"x","quantity":"2"}]})", kBadBody},
          {"a row's serials as a text", R"({"rows":[{"name":"x","serials":"a"}]})", kBadBody},
          {"a row that is a number", R"({"rows":[5]})", kBadBody},
          {"a row's cost of 1e999", R"({"rows":[{"name":"x","cost_price":1e999}]})", kBadBody}}},
    });
}

TEST_F(MalformedInput, SalesWriteRoutes) {
    // A stock of 100 leaves plenty for the one unit sold below, so the sale that the later routes
    // need can be made.
    const std::string item = created(
        "POST", "/api/stock/items", R"({"name":"Widget","tracking_type":"bulk","quantity":100,"cost_price":5})");
    // One unit at 9, matched by the single cash payment of 9 in the next fragment. Both are pieces
    // of JSON, not whole bodies: the line is a complete object, while the payment part has no
    // outer braces and is placed after the items.
    const std::string line = R"({"stock_item_id":")" + item + R"(","item_name":"Widget","quantity":1,"unit_price":9})";
    const std::string paid = R"("payments":[{"method":"Cash","amount":9}],"amount_paid":9)";
    // A real sale, made before the first fingerprint, whose id goes into the paths of the edit,
    // status and payment routes.
    const std::string sale = created("POST", "/api/pos/sales", R"({"items":[)" + line + "]," + paid + "}");
    // Storefront orders are sent with an API key of the owner's business in place of the session
    // headers.
    std::map<std::string, std::string> storefront{{"X-API-Key", authtest::createAPIKey(*m_db->pool(),
                                                                                       m_owner.businessId, "secret")}};

    // Expected both for an edit with an empty method and for a payment of {"amount":0}. That
    // payment lacks a method and has a zero amount as well, so this also fixes which of the two is
    // reported.
    const Answer methodRequired{400, "invalid_input", "invalid sale input: payment method is required"};
    // Builds a sale like the one made above, with one more key at the end of its line.
    // withLine("quantity", "1e999") leaves the line with "quantity":1 first and "quantity":1e999
    // last, while serials is simply a new key. The rest of the body is well-formed, so the added
    // value is what must get it refused.
    auto withLine = [&](const std::string& key, const std::string& raw) {
        return R"({"items":[{"stock_item_id":")" + item + R"(","item_name":"Widget","quantity":1,"unit_price":9,")" +
               key + "\":" + raw + "}]," + paid + "}";
    };
    // The status route has two refusals that are close in wording: three blanks are read and then
    // refused as invalid_input, while a missing status or a NUL gets invalid_request. Its limit is
    // also 64 KB, against 1 MB for the other routes here. For the sale at 1e308, price, payment
    // and amount paid are all that large, and the answer is expected to name the amount paid. The
    // payment times "2024-01-01" and month 13 are texts, the right JSON type, and must still make
    // the whole body unreadable.
    check({
        {"sale create", "POST", "/api/pos/sales", m_owner.headers(), kBadBody,
         withIdentity({{"customer_id", Kind::Text}, {"customer_name", Kind::Text}, {"customer_phone", Kind::Text},
                       {"discount_amount", Kind::Number}, {"tax_amount", Kind::Number},
                       {"prices_include_tax", Kind::Bool}, {"amount_paid", Kind::Number}, {"items", Kind::ObjectList},
                       {"payments", Kind::ObjectList}}),
         R"({"items":[]})", {400, "invalid_input", "invalid sale input: add at least one item"},
         R"({"customer_name":"a\u0000b","items":[)" + line + "]," + paid + "}", kBadBody,
         {{"a line's quantity as a text", withLine("quantity", R"("1")"), kBadBody},
          {"a line's quantity as NaN text", withLine("quantity", R"("NaN")"), kBadBody},
          {"a line's quantity of 1e999", withLine("quantity", "1e999"), kBadBody},
          {"a line's price of -1e999", withLine("unit_price", "-1e999"), kBadBody},
          {"a line's quantity as a boolean", withLine("quantity", "true"), kBadBody},
          {"a line's serials as a text", withLine("serials", R"("SN-1")"), kBadBody},
          {"a line's serials as numbers", withLine("serials", "[1,2]"), kBadBody},
          {"a line's item id as a number", withLine("stock_item_id", "5"), kBadBody},
          {"a line's serials nested 60 deep", withLine("serials", std::string(60, '[') + std::string(60, ']')),
           kBadBody},
          {"a payment's amount as a text",
           R"({"items":[)" + line + R"(],"payments":[{"method":"Cash","amount":"9"}],"amount_paid":9})", kBadBody},
          {"a payment's method as a number",
           R"({"items":[)" + line + R"(],"payments":[{"method":5,"amount":9}],"amount_paid":9})", kBadBody},
          {"a price of 1e308",
           R"({"items":[{"stock_item_id":")" + item +
               R"(","quantity":1,"unit_price":1e308}],"payments":[{"method":"Cash","amount":1e308}],"amount_paid":1e308})",
           {400, "invalid_input", "invalid sale input: amount paid is too large"}}}},
        {"sale edit", "PUT", "/api/pos/sales/" + sale, m_owner.headers(), kBadBody,
         withIdentity({{"customer_id", Kind::Text}, {"customer_name", Kind::Text}, {"customer_phone", Kind::Text},
                       {"discount_amount", Kind::Number}, {"tax_amount", Kind::Number},
                       {"prices_include_tax", Kind::Bool}, {"payments", Kind::ObjectList}}),
         R"({"payments":[{"method":"","amount":5}]})", methodRequired,
         R"({"customer_name":"a\u0000b","payments":[{"method":"Cash","amount":9}]})", kBadBody,
         {{"a payment time that is only a date",
           R"({"payments":[{"method":"Cash","amount":9,"created_at":"2024-01-01"}]})", kBadBody},
          {"a payment time that is no date",
           R"({"payments":[{"method":"Cash","amount":9,"created_at":"2024-13-45T25:61:00Z"}]})", kBadBody},
          {"a payment time as a number", R"({"payments":[{"method":"Cash","amount":9,"created_at":5}]})",
           kBadBody}}},
        {"sale status", "PATCH", "/api/pos/sales/" + sale + "/status", m_owner.headers(),
         {400, "invalid_request", "Valid status is required."}, {{"status", Kind::Text}}, R"({"status":"   "})",
         {400, "invalid_input", "invalid sale input: status is required"}, R"({"status":"a\u0000b"})",
         {400, "invalid_request", "Valid status is required."},
         {{"no status at all", R"({"state":"Completed"})", {400, "invalid_request", "Valid status is required."}}}},
        {"sale payment", "POST", "/api/pos/sales/" + sale + "/payments", m_owner.headers(), kBadBody,
         withIdentity({{"method", Kind::Text}, {"amount", Kind::Number}, {"reference", Kind::Text}}),
         R"({"amount":0})", methodRequired, R"({"method":"Cash\u0000","amount":1})", kBadBody, {}},
        {"storefront order", "POST", "/api/v1/storefront/orders", storefront,
         {400, "invalid_request", "Invalid order payload."},
         {{"customer_name", Kind::Text}, {"customer_email", Kind::Text}, {"customer_phone", Kind::Text},
          {"shipping_address", Kind::Text}, {"notes", Kind::Text}, {"items", Kind::ObjectList},
          {"payment_method", Kind::Text}, {"payment_reference", Kind::Text}},
         R"({"items":[]})", {400, "empty_order", "Order must contain at least one item."},
         R"({"customer_name":"a\u0000","customer_phone":"1","items":[{"product_id":")" + item + R"(","quantity":1}]})",
         {400, "invalid_request", "Invalid order payload."},
         {{"an item's quantity as a text", R"({"items":[{"product_id":")" + item + R"(","quantity":"1"}]})",
           {400, "invalid_request", "Invalid order payload."}},
          {"an item's product as a number", R"({"items":[{"product_id":5,"quantity":1}]})",
           {400, "invalid_request", "Invalid order payload."}}}},
    });
}

using vt::listOf;
using vt::resetPeak;
using vt::statusKb;

// Bodies of millions of empty values, beyond or within their route's length,
// with a session, a publishable key or nothing at all: each is refused, the
// longer ones as they arrive and the others where the parse passes the
// route's limits, and none makes the server hold much more than its bytes.
TEST_F(MalformedInput, BodiesOfMillionsOfEmptyValuesCostLittleMoreThanTheirBytes) {
    // Named variables, not temporaries in the table, because each case below keeps only a
    // reference to its headers.
    const std::map<std::string, std::string> signedOut{{"Content-Type", "application/json"}};
    std::map<std::string, std::string> shop{{"Content-Type", "application/json"},
                                            {"X-API-Key", authtest::createAPIKey(*m_db->pool(), m_owner.businessId)}};
    // A local type that hides the Case of the malformed namespace within this test. It expects a
    // status only, since the error texts are not compared here.
    struct Case {
        std::string name;
        std::string path;
        const std::map<std::string, std::string>& headers;
        std::string body;
        long status;
    };
    // An empty list or object takes 3 bytes with its comma. 5,000 of them are about 15,000 bytes,
    // under the 16,384 of sign-in, so that body is read and answered 400, while 5,000,000 are
    // about 15 MB and get 413. In the same way 340,000 lines stay under 1,048,576 bytes, and
    // 5,500,000 rows, about 16.5 MB, under the import's 16,777,216. The pairs of lists take 8
    // bytes each, about 16 MB for 2,000,000.
    const Case cases[] = {
        {"a signed-out code request of 5,000,000 empty lists", "/api/auth/otp/request", signedOut,
         listOf("email", "[]", 5'000'000), 413},
        {"a signed-out code request of empty lists up to its length", "/api/auth/otp/request", signedOut,
         listOf("email", "[]", 5'000), 400},
        {"a sale of 5,000,000 empty lines", "/api/pos/sales", m_headers, listOf("items", "{}", 5'000'000), 413},
        {"a sale of empty lines up to its length", "/api/pos/sales", m_headers, listOf("items", "{}", 340'000), 400},
        {"a storefront order of 5,000,000 empty lines", "/api/v1/storefront/orders", shop,
         listOf("items", "{}", 5'000'000), 413},
        {"an import of empty rows up to its length", "/api/stock/import", m_headers,
         listOf("rows", "{}", 5'500'000), 400},
        {"an import of empty lists up to its length", "/api/stock/import", m_headers,
         listOf("rows", "[[],[]]", 2'000'000), 400},
    };
    // Memory is read from the server's process, not from the test's own, which holds the bodies as
    // well.
    const int pid = m_server->process().pid();
    const auto before = rs::fingerprint(*m_db->pool());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peak is reset before each case, since VmHWM is the highest resident size so far and
        // would otherwise carry over from an earlier, larger body. The resident size is read
        // before the request is sent, as the base for the growth.
        resetPeak(pid);
        const long resident = statusKb(pid, "VmRSS");
        const auto res = vt::request("POST", m_server->baseUrl() + c.path, c.body, c.headers);
        EXPECT_EQ(res.status, c.status) << res.body.substr(0, 300);
        const long grown = statusKb(pid, "VmHWM") - resident;
        // The allowance is the body's size plus 48 MB, all in KB. For a body of 15,000,000 bytes
        // that is 14,648 + 49,152 = 63,800 KB. Keeping even 16 bytes for each of its 5,000,000
        // values would take about 78,000 KB and fail.
        EXPECT_LT(grown, static_cast<long>(c.body.size() / 1024) + 48 * 1024)
            << "KB held above the " << c.body.size() / 1024 << " KB of the body";
    }
    // Compared once for all cases, so a change found here does not tell which body made it.
    EXPECT_EQ(rs::changedTables(before, rs::fingerprint(*m_db->pool())), std::vector<std::string>{});
}

TEST_F(MalformedInput, TextParametersWithANulCharacterAreRefusedNotCutShort) {
    auto& pool = *m_db->pool();
    try {
        // The length 9 is needed: without it the string would be built only up to the NUL, as
        // "cut", and nothing would be refused. The same holds for the lengths 1 and 2 given below.
        pool.exec("SELECT $1::text", {std::string("cut\0short", 9)});
        // Reached only when exec did not throw, so a text that was accepted fails the test.
        ADD_FAILURE() << "a text with a NUL character was sent";
    } catch (const db::DbError& e) {
        // 22021 is PostgreSQL's code for a character that is not in the repertoire.
        EXPECT_EQ(e.sqlState(), "22021") << e.what();
    }
    // Nothing was sent, so the same connection goes on working, in a
    // transaction too.
    EXPECT_EQ(pool.exec("SELECT $1::text", {"whole"})[0].get<std::string>(0), "whole");
    auto tx = pool.begin();
    // A text of a single NUL, the shortest case, which would become empty if it were cut.
    EXPECT_THROW(tx.exec("SELECT $1::text", {std::string("\0", 1)}), db::DbError);
    // The first statement of the batch is valid and the NUL is in the second, so one bad parameter
    // must refuse the batch as a whole.
    EXPECT_THROW(tx.batch({{"SELECT 1", {}}, {"SELECT $1::text", {std::string("a\0", 2)}}}), db::DbError);
    tx.rollback();
    // Run after the rollback, to show that the pool still gives out a connection that works.
    EXPECT_EQ(pool.exec("SELECT 1")[0].get<int>(0), 1);
}

} // namespace
