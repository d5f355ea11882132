// Guarantees that hostile input answers 400, never 500, on a real server over
// a real database: query parameters that are not UTF-8 text without NUL on
// every route that reads them, NUL in the JSON texts of every write, amounts
// and quantities past their columns, products of values each in range whose
// result is not, and stock cursors with times the database cannot hold.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;

namespace {

// Fixture for tests that talk to the server over HTTP and look into its database through pool().
// The helpers are static because they keep nothing between calls; each test makes its own owner
// and shop and passes that owner's headers along.
class BadInputTest : public vt::ServerSuite {
protected:
    // Runs once for the suite, not once per test, so the tests share one server. That is why each
    // of them registers its owner under a different email address.
    static void SetUpTestSuite() { startServer({{"APP_ENV", "production"}}); }
    static vt::HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                                 std::map<std::string, std::string> headers) {
        // The headers came in by value, so this changes a private copy and the caller's map can be
        // used again for the next request. The type is set on requests with an empty body too.
        headers["Content-Type"] = "application/json";
        return vt::request(method, url(path), body, headers);
    }
    /// The id in a created record's answer.
    static std::string idOf(const vt::HttpResponse& r) {
        // Both success codes count as created. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value; after a failure the body is printed and the id is still
        // looked up.
        EXPECT_TRUE(r.status == 200 || r.status == 201) << r.body;
        return std::string(r.json().at("id").as_string());
    }
};

// Works only on answers whose "error" is an object holding "code". The fallback for an unknown
// endpoint writes "error" as a plain string, so a mistyped path in a table does not yield a code
// here.
std::string errorCode(const vt::HttpResponse& r) {
    return std::string(r.json().at("error").at("code").as_string());
}

// Needs the same object form as errorCode and returns the text for people, which the tests compare
// whole or search for a part.
std::string errorMessage(const vt::HttpResponse& r) {
    return std::string(r.json().at("error").at("message").as_string());
}

// Sends the same malformed queries to every listed route and expects one identical refusal, then
// tries cursors that are readable text but carry impossible times. The first kind is refused by a
// common message, the second by the stock list's own.
TEST_F(BadInputTest, QueryParametersThatAreNotTextAreRefusedOnEveryRoute) {
    auto owner = authtest::createOwner(pool(), "query@example.com", "Query Shop");
    // The storefront accepts a publishable or a secret key; this test uses a secret one and needs
    // no owner headers there.
    const std::string key = authtest::createAPIKey(pool(), owner.businessId, "secret");
    const std::string item =
        idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":1})", owner.headers()));
    // The movement and serial lists sit below an item, so a real one is created to give their
    // paths an existing id.
    const std::string shopItem = "/api/stock/items/" + item;

    // These lists are read with the owner's headers. A new list route that takes query parameters
    // belongs here, or its handling of malformed text goes untested.
    const std::vector<std::string> businessRoutes = {
        "/api/customers",          "/api/customers/sources",  "/api/documents",
        "/api/employee",           "/api/employee/roles",     "/api/employee/departments",
        "/api/finance/transactions", "/api/pos/sales",        "/api/purchasing",
        "/api/suppliers",          "/api/suppliers/categories", "/api/suppliers/payment-terms",
        "/api/stock/items",        "/api/stock/categories",   "/api/stock/brands",
        shopItem + "/movements",   shopItem + "/serials",     "/api/settings/pos-templates",
        "/api/dashboard/summary",  "/api/auth/api-keys",
    };
    const std::vector<std::string> storefrontRoutes = {"/api/v1/storefront/products",
                                                       "/api/v1/storefront/categories"};
    // Pairs a raw query string, already percent-encoded, with the parameter name that the refusal
    // must mention.
    struct Bad {
        const char* query;
        const char* parameter;
    };
    // The byte FF never occurs in UTF-8, C0 AF is an overlong form of the slash, and ED A0 80
    // encodes a surrogate, which UTF-8 forbids. 00 is valid UTF-8 but cannot be stored in a
    // PostgreSQL text value. The last two rows put a good parameter first, so the message must
    // name the one that is bad: "search=ok&type=a%00" has to blame "type".
    const Bad bad[] = {
        {"search=%FF", "search"},       {"search=%00", "search"},         {"search=%C0%AF", "search"},
        {"search=%ED%A0%80", "search"}, {"status=%FF", "status"},         {"category=%FF", "category"},
        {"search=ok&type=a%00", "type"}, {"page_size=2&cursor=%FF", "cursor"},
    };
    // Runs nine requests for a route, one good and eight bad. The trace adds the route to each
    // failure message, since the assertions are shared by all routes.
    const auto check = [&](const std::string& route, const std::map<std::string, std::string>& headers) {
        SCOPED_TRACE(route);
        // The control case: C3 B6 is a proper two-byte letter, so the query reads "Jörg" and must
        // pass. Without it, a server that refused everything outside ASCII would still satisfy the
        // loop below.
        vt::HttpResponse fine = send("GET", route + "?search=J%C3%B6rg", "", headers);
        EXPECT_EQ(fine.status, 200) << fine.body;
        for (const Bad& b : bad) {
            // The query goes out exactly as written in the table, because encoding it again would
            // turn %FF into harmless text.
            vt::HttpResponse r = send("GET", route + "?" + b.query, "", headers);
            EXPECT_EQ(r.status, 400) << b.query << " " << r.body;
            // Compares the whole body, so the wording and the order of the members are fixed as
            // well. Inside the raw strings a backslash before a quote stays in the text, as JSON
            // needs for a quoted name within a message.
            EXPECT_EQ(r.body, std::string(R"({"error":{"code":"invalid_request","message":"Query parameter \")") +
                                  b.parameter + R"(\" must be UTF-8 text without NUL."}})")
                << b.query;
        }
    };
    for (const std::string& route : businessRoutes) {
        check(route, owner.headers());
    }
    // Only the API key is sent, which shows that the same check holds for callers without a
    // signed-in owner.
    for (const std::string& route : storefrontRoutes) {
        check(route, {{"X-API-Key", key}});
    }

    // A stock cursor whose times the database cannot hold is refused as the
    // list refuses any other cursor.
    for (const char* cursor : {"-922337203685477580_0_00000000-0000-0000-0000-000000000000",
                               "0_9223372036854775807_00000000-0000-0000-0000-000000000000"}) {
        // The first cursor has an extreme negative first number, the second has the largest signed
        // 64-bit value as its second number. Both are well-formed text, so they get past the check
        // on query parameters and must be stopped when the cursor is read.
        vt::HttpResponse r =
            send("GET", std::string("/api/stock/items?page_size=2&cursor=") + cursor, "", owner.headers());
        EXPECT_EQ(r.status, 400) << cursor << " " << r.body;
        // This message differs from the one for cursor=%FF above, which tells the two refusals
        // apart.
        EXPECT_EQ(errorMessage(r), "invalid stock input: invalid cursor") << cursor;
    }
}

TEST_F(BadInputTest, NulInTheTextsOfAWriteIsRefusedAsAnUnreadableBody) {
    auto owner = authtest::createOwner(pool(), "nul@example.com", "Nul Shop");
    const std::string key = authtest::createAPIKey(pool(), owner.businessId, "secret");
    // The restock and sale cases name this item, so the NUL is the only thing wrong with them and
    // an unknown id cannot be the cause of the refusal.
    const std::string item =
        idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":1})", owner.headers()));
    // This is the one customer that the count at the end expects. Two cases post to the same
    // route, and either would raise the count if it were stored.
    const std::string customer =
        idOf(send("POST", "/api/customers", R"({"name":"Ann","phone":"0700"})", owner.headers()));

    // One write and its expected refusal. The code is compared in each case, the message only
    // where one is given.
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        const char* code;
        const char* message;
    };
    // The message most modules share; employee and push devices answer with texts and codes of
    // their own.
    const char* kInvalid = "Request body is invalid.";
    // NUL is placed at different depths: in a top-level text, in an item of a list, in an array of
    // plain strings, and in the last row in a member name instead of a value. The documents,
    // finance and sales rows use a text that is nothing but NUL, which must not pass as an empty
    // one.
    const Case cases[] = {
        {"POST", "/api/customers", R"({"name":"A\u0000nn","phone":"0700"})", "invalid_request", kInvalid},
        {"PATCH", "/api/customers/" + customer, R"({"name":"Ann","phone":"07\u0000"})", "invalid_request", kInvalid},
        {"POST", "/api/suppliers", R"({"name":"S\u0000","phone":"0700"})", "invalid_request", kInvalid},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_name":"\u0000","items":[{"item_name":"x","quantity":1}]})",
         "invalid_request", kInvalid},
        {"POST", "/api/purchasing", R"({"supplier_name":"S","items":[{"item_name":"x\u0000","quantity":1}]})",
         "invalid_request", kInvalid},
        {"POST", "/api/employee", R"({"full_name":"E\u0000","phone":"1","role":"Clerk"})", "invalid_json",
         "Invalid employee payload."},
        {"POST", "/api/finance/transactions",
         R"({"type":"Income","category":"c","account":"a","description":"\u0000","amount":1})", "invalid_request",
         kInvalid},
        {"POST", "/api/pos/sales", R"({"items":[{"stock_item_id":")" + item + R"(","quantity":1}],"notes":"\u0000"})",
         "invalid_request", kInvalid},
        {"POST", "/api/stock/items", R"({"name":"Lamp\u0000"})", "invalid_request", kInvalid},
        {"POST", "/api/stock/items", R"({"name":"Lamp","serials":["\u0000"]})", "invalid_request", kInvalid},
        {"POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":1,"notes":"\u0000"})", "invalid_request",
         kInvalid},
        {"POST", "/api/stock/import", R"({"rows":[{"name":"Lamp\u0000","quantity":1}]})", "invalid_request",
         kInvalid},
        {"POST", "/api/settings/pos-templates", R"({"name":"T","fields":[{"label":"\u0000","type":"text"}]})",
         "invalid_request", kInvalid},
        {"PATCH", "/api/settings", R"({"business_name":"Shop\u0000"})", "invalid_request", kInvalid},
        {"POST", "/api/push/devices", R"({"platform":"android","device_token":"\u0000"})", "invalid_json",
         "Use a valid JSON request."},
        {"POST", "/api/auth/api-keys", R"({"name":"K\u0000","key_type":"secret"})", "invalid_request", nullptr},
        {"POST", "/api/customers", R"({"name\u0000":"Ann","phone":"0700"})", "invalid_request", kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
        vt::HttpResponse r = send(c.method, c.path, c.body, owner.headers());
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(errorCode(r), c.code);
        // A null message marks a case, here the API key creation, whose wording is left open.
        if (c.message != nullptr) {
            EXPECT_EQ(errorMessage(r), c.message);
        }
    }
    vt::HttpResponse order = send("POST", "/api/v1/storefront/orders",
                                  R"({"customer_name":"\u0000","customer_phone":"1","items":[{"product_id":")" +
                                      item + R"(","quantity":1}]})",
                                  {{"X-API-Key", key}});
    // Storefront orders stand outside the table because they need the API key in place of the
    // owner's headers.
    EXPECT_EQ(order.status, 400) << order.body;
    // The wording is the order route's own, though the code is the same as in most of the other
    // refusals.
    EXPECT_EQ(order.body, R"({"error":{"code":"invalid_request","message":"Invalid order payload."}})");
    // Nothing was written: the business still has its one customer.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM customers WHERE business_id = $1", {owner.businessId})[0]
                  .get<int>(0),
              1);
}

// Covers three kinds of overflow: a single value too large for its column, a product or sum of
// values that each fit, and a stock level pushed over by a change. Each must be refused as bad
// input before the database reports a numeric error. The end of the test checks that the limits
// themselves are accepted and that refused changes left no trace.
TEST_F(BadInputTest, AmountsQuantitiesAndProductsPastTheirColumnsAreRefused) {
    auto owner = authtest::createOwner(pool(), "numbers@example.com", "Numbers Shop");
    const auto headers = owner.headers();
    const std::string key = authtest::createAPIKey(pool(), owner.businessId, "secret");
    // Stock and price are both within range, but the full quantity at this price is not, which the
    // storefront order near the end relies on.
    const std::string item = idOf(send("POST", "/api/stock/items",
                                       R"({"name":"Lamp","quantity":1000000,"selling_price":2000000})", headers));
    // An item one restock short of the largest quantity a column holds.
    const std::string full = idOf(send("POST", "/api/stock/items", R"({"name":"Bolt","quantity":99999999999})", headers));
    // Starts with one piece and gets one more by restock, so it has a movement whose quantity a
    // case can try to edit.
    const std::string small = idOf(send("POST", "/api/stock/items", R"({"name":"Nut","quantity":1})", headers));
    // ASSERT stops the test here, because the next statement reads a movement id that would be
    // missing or wrong without this restock.
    ASSERT_EQ(send("POST", "/api/stock/items/" + small + "/restocks", R"({"quantity":1})", headers).status, 200);
    // Takes the first movement listed as the one to edit.
    const std::string restock = std::string(
        send("GET", "/api/stock/items/" + small + "/movements", "", headers).json().at("movements").at(0).at("id").as_string());
    const std::string sale = "/api/pos/sales";

    // One write that must be refused. The reason is only a part of the message, so a module may
    // put its own words in front.
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        const char* code;
        const char* reason; // found in the message
    };
    // Money ends at 999999999999.99 and quantities at 99999999999.999, so 1e12 and 1e11 are the
    // first whole numbers beyond them. Products are tested with factors that fit: 1e6 times 1e7
    // gives 1e13. Sums are tested likewise: two lines of 1e5 times 9e6 make 9e11 each, which fits,
    // but 1.8e12 together, which does not. A fee of 999999999999 plus a line of 1 also reaches
    // 1e12. Where both a factor and the product are too large, the message must name the factor.
    const Case cases[] = {
        {"POST", "/api/customers", R"({"name":"A","phone":"1","credit_limit":1e15})", "invalid_input",
         "credit limit is too large"},
        {"POST", "/api/customers", R"({"name":"A","phone":"1","opening_balance":1000000000000})", "invalid_input",
         "opening balance is too large"},
        {"POST", "/api/suppliers", R"({"name":"S","phone":"1","opening_balance":1e13})", "invalid_input",
         "opening payable balance is too large"},
        {"POST", "/api/employee", R"({"full_name":"E","phone":"1","role":"Clerk","salary":1e13})",
         "invalid_employee", "salary is too large"},
        {"POST", "/api/finance/transactions",
         R"({"type":"Income","category":"c","account":"a","description":"d","amount":1e13})", "invalid_input",
         "amount is too large"},
        {"POST", "/api/stock/items", R"({"name":"X","cost_price":1e13})", "invalid_input", "cost price is too large"},
        {"POST", "/api/stock/items", R"({"name":"X","selling_price":1e13})", "invalid_input",
         "selling price is too large"},
        {"POST", "/api/stock/items", R"({"name":"X","quantity":1e11})", "invalid_input", "quantity is too large"},
        {"POST", "/api/stock/items", R"({"name":"X","low_stock_threshold":1e12})", "invalid_input",
         "low stock threshold is too large"},
        {"POST", "/api/stock/items", R"({"name":"X","quantity":99999999999,"cost_price":99999})", "invalid_input",
         "stock cost (quantity times cost price) is too large"},
        {"PATCH", "/api/stock/items/" + item, R"({"name":"Lamp","low_stock_threshold":1e15})", "invalid_input",
         "low stock threshold is too large"},
        {"POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":1,"cost_price":1e13})", "invalid_input",
         "cost price is too large"},
        {"POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":10000000,"cost_price":10000000})",
         "invalid_input", "stock cost (quantity times cost price) is too large"},
        {"POST", "/api/stock/items/" + full + "/restocks", R"({"quantity":1})", "invalid_input",
         "stock quantity would be too large"},
        {"PATCH", "/api/stock/items/" + small + "/movements/" + restock, R"({"quantity":99999999999})",
         "invalid_input", "stock quantity would be too large"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_name":"C","items":[{"item_name":"x","quantity":1e12,"unit_price":1e6}]})",
         "invalid_input", "item quantity is too large"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_name":"C","items":[{"item_name":"x","quantity":1e6,"unit_price":1e7}]})",
         "invalid_input", "item total (quantity times price) is too large"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_name":"C","items":[{"item_name":"x","quantity":1e5,"unit_price":9e6},)"
         R"({"item_name":"y","quantity":1e5,"unit_price":9e6}]})",
         "invalid_input", "document total is too large"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_name":"C","discount_amount":1e13,"items":[{"item_name":"x","quantity":1}]})",
         "invalid_input", "discount is too large"},
        {"POST", "/api/purchasing", R"({"supplier_name":"S","items":[{"item_name":"x","quantity":1e11,"unit_cost":1e11}]})",
         "invalid_input", "line quantity is too large"},
        {"POST", "/api/purchasing", R"({"supplier_name":"S","items":[{"item_name":"x","quantity":1e6,"unit_cost":1e7}]})",
         "invalid_input", "line total (quantity times unit cost) is too large"},
        {"POST", "/api/purchasing", R"({"supplier_name":"S","delivery_fee":999999999999,"items":[{"item_name":"x","quantity":1,"unit_cost":1}]})",
         "invalid_input", "order total is too large"},
        {"POST", sale, R"({"items":[{"stock_item_id":")" + item + R"(","quantity":1e6,"unit_price":1e7}]})",
         "invalid_input", "item total (quantity times price) is too large"},
        {"POST", sale, R"({"items":[{"stock_item_id":")" + item + R"(","quantity":1,"unit_price":1}],"amount_paid":1e13})",
         "invalid_input", "amount paid is too large"},
        {"POST", sale, R"({"items":[{"stock_item_id":")" + item + R"(","quantity":1,"unit_price":999999999999},)"
         R"({"stock_item_id":")" + item + R"(","quantity":1,"unit_price":999999999999}]})",
         "invalid_input", "sale total is too large"},
        {"PATCH", "/api/settings", R"({"next_receipt_number":3000000000})", "invalid_input",
         "next receipt number is out of range"},
        {"PATCH", "/api/settings", R"({"next_item_number":-3000000000})", "invalid_input",
         "next item number is out of range"},
    };
    // The cases share the three items and run in order. They do not disturb each other as long as
    // each one is refused without changing the stock.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
        vt::HttpResponse r = send(c.method, c.path, c.body, headers);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(errorCode(r), c.code);
        // Looks for the reason anywhere in the message. This also tells rules with the same code
        // apart, so a write refused for some other cause does not count as a pass.
        EXPECT_NE(errorMessage(r).find(c.reason), std::string::npos) << errorMessage(r);
    }
    // The largest values the columns hold are taken.
    EXPECT_EQ(send("POST", "/api/customers", R"({"name":"A","phone":"1","credit_limit":999999999999.99})", headers)
                  .status,
              201);
    // Adding 0.001 to this quantity gives 1e11, which a case above refuses, so the two mark the
    // limit from both sides. A cost price of 1 keeps quantity times cost within the money range.
    EXPECT_EQ(send("POST", "/api/stock/items", R"({"name":"Y","quantity":99999999999.999,"cost_price":1})", headers)
                  .status,
              201);

    // A storefront order whose line, priced from the stock, overflows.
    vt::HttpResponse order = send("POST", "/api/v1/storefront/orders",
                                  R"({"customer_name":"C","customer_phone":"1","items":[{"product_id":")" + item +
                                      R"(","quantity":1000000}]})",
                                  {{"X-API-Key", key}});
    // The order asks for 1000000 pieces, exactly what is in stock, at 2000000 each. That makes
    // 2000000000000, past the money limit, and the customer sent no price at all.
    EXPECT_EQ(order.status, 400) << order.body;
    EXPECT_EQ(errorCode(order), "invalid_input");
    // The reason names the order total, while the same kind of overflow in a sale entered at the
    // till is reported for the item.
    EXPECT_NE(errorMessage(order).find("order total is too large"), std::string::npos) << order.body;
    // The refused writes left the stock as it was.
    EXPECT_EQ(pool().exec("SELECT quantity::text FROM stock_items WHERE id = $1", {full})[0].get<std::string>(0),
              "99999999999.000");
    // One piece from creation and one from the restock make 2.000. Had the edit of the restock
    // gone through, the level would be 1 + 99999999999, or 1e11.
    EXPECT_EQ(pool().exec("SELECT quantity::text FROM stock_items WHERE id = $1", {small})[0].get<std::string>(0),
              "2.000");
}

} // namespace

// Puts ids of two kinds into every listed route. Ids that are not storable text must get one
// common 400, while ids that are readable but no uuid must get the answer the route gives for a
// record that does not exist. Neither may reach the client as a 500 from a failed conversion in
// the database.
TEST_F(BadInputTest, PathIdsThatCannotExistAnswerAsAnUnknownRecord) {
    auto owner = authtest::createOwner(pool(), "ids@example.com", "Ids Shop");
    const std::string key = authtest::createAPIKey(pool(), owner.businessId, "secret");
    const std::string item =
        idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":1})", owner.headers()));
    const std::string shopItem = "/api/stock/items/" + item;

    // A route with the answer expected for an unknown id. An empty code means that only the status
    // is compared.
    struct Route {
        const char* method;
        std::string path; // "{id}" stands for the id under test
        const char* body;
        unsigned status;
        const char* code;
    };
    // Most routes answer 404, but not all: the movement and serial lists and the removal of an API
    // key answer 200, while templates and businesses answer 400. In the row that ends in the
    // item's id, that id merely fills the movement's place with a well-formed uuid; the item
    // before it is the one under test.
    const std::vector<Route> routes = {
        {"GET", "/api/customers/{id}", "", 404, "customer_not_found"},
        {"PATCH", "/api/customers/{id}", R"({"name":"N"})", 404, "customer_not_found"},
        {"DELETE", "/api/customers/{id}", "", 404, "customer_not_found"},
        {"GET", "/api/suppliers/{id}", "", 404, "supplier_not_found"},
        {"PATCH", "/api/suppliers/{id}", R"({"name":"N"})", 404, "supplier_not_found"},
        {"DELETE", "/api/suppliers/{id}", "", 404, "supplier_not_found"},
        {"GET", "/api/employee/{id}", "", 404, "employee_not_found"},
        {"PATCH", "/api/employee/{id}", R"({"name":"N"})", 404, "employee_not_found"},
        {"DELETE", "/api/employee/{id}", "", 404, "employee_not_found"},
        {"GET", "/api/finance/transactions/{id}", "", 404, "transaction_not_found"},
        {"PATCH", "/api/finance/transactions/{id}", R"({"description":"N"})", 404, "transaction_not_found"},
        {"DELETE", "/api/finance/transactions/{id}", "", 404, "transaction_not_found"},
        {"GET", "/api/documents/{id}", "", 404, "document_not_found"},
        {"PATCH", "/api/documents/{id}", R"({"notes":"N"})", 404, "document_not_found"},
        {"DELETE", "/api/documents/{id}", "", 404, "document_not_found"},
        {"GET", "/api/purchasing/{id}", "", 404, "purchase_not_found"},
        {"PATCH", "/api/purchasing/{id}", R"({"notes":"N"})", 404, "purchase_not_found"},
        {"DELETE", "/api/purchasing/{id}", "", 404, "purchase_not_found"},
        {"POST", "/api/purchasing/{id}/receive", R"({})", 404, "purchase_not_found"},
        {"GET", "/api/pos/sales/{id}", "", 404, "sale_not_found"},
        {"PUT", "/api/pos/sales/{id}", R"({"items":[]})", 404, "sale_not_found"},
        {"PATCH", "/api/pos/sales/{id}/status", R"({"status":"completed"})", 404, "sale_not_found"},
        {"POST", "/api/pos/sales/{id}/payments", R"({"amount":1})", 404, "sale_not_found"},
        {"DELETE", "/api/pos/sales/{id}", "", 404, "sale_not_found"},
        {"GET", "/api/stock/items/{id}", "", 404, "stock_item_not_found"},
        {"GET", "/api/stock/items/{id}/image", "", 404, "stock_item_not_found"},
        {"PATCH", "/api/stock/items/{id}", R"({"name":"N"})", 404, "stock_item_not_found"},
        {"DELETE", "/api/stock/items/{id}", "", 404, "stock_item_not_found"},
        {"POST", "/api/stock/items/{id}/restocks", R"({"quantity":1})", 404, "stock_item_not_found"},
        {"GET", "/api/stock/items/{id}/movements", "", 200, ""},
        {"GET", "/api/stock/items/{id}/serials", "", 200, ""},
        {"GET", "/api/stock/items/{id}/movements/" + item, "", 404, "stock_item_not_found"},
        {"GET", shopItem + "/movements/{id}", "", 404, "stock_movement_not_found"},
        {"PATCH", shopItem + "/movements/{id}", R"({"quantity":1})", 404, "stock_movement_not_found"},
        {"DELETE", shopItem + "/movements/{id}", "", 404, "stock_movement_not_found"},
        {"PATCH", "/api/settings/pos-templates/{id}", R"({"name":"N"})", 400, "invalid_input"},
        {"DELETE", "/api/settings/pos-templates/{id}", "", 400, "invalid_input"},
        {"DELETE", "/api/auth/api-keys/{id}", "", 200, ""},
        {"DELETE", "/api/auth/business/{id}", "", 400, "delete_failed"},
        {"GET", "/api/v1/storefront/products/{id}", "", 404, "stock_item_not_found"},
        {"GET", "/api/v1/storefront/products/{id}/image", "", 404, ""},
        {"GET", "/api/v1/storefront/orders/{id}", "", 404, "sale_not_found"},
    };
    // Ids that cannot be stored as text are refused by the frame on every
    // route; the others name no record and answer as the route answers an
    // unknown one.
    const std::vector<std::string> unreadable = {"%FF", "%00", "%C0%AF", "00000000-0000-0000-0000-00000000000%00"};
    // A uuid with white space around it is no id as it stands either.
    const std::vector<std::string> unknown = {"not-a-uuid",
                                              std::string(10000, 'a'),
                                              "00000000-0000-0000-0000-00000000000g",
                                              "%2000000000-0000-4000-8000-000000000000",
                                              "00000000-0000-4000-8000-000000000000%09",
                                              "%0A00000000-0000-4000-8000-000000000000%0A"};
    // Each route gets all ten ids, four unreadable and six unknown, so a new row in the table is
    // covered by both checks.
    for (const Route& route : routes) {
        // The path decides the credentials: the storefront takes the API key, everything else the
        // owner's headers.
        const bool storefront = route.path.starts_with("/api/v1/");
        const std::map<std::string, std::string> headers =
            storefront ? std::map<std::string, std::string>{{"X-API-Key", key}} : owner.headers();
        // Every path in the table must contain the marker. If it were missing, find would return
        // npos and replace would throw std::out_of_range.
        const auto at = [&](const std::string& id) {
            std::string path = route.path;
            // Replaces the four characters of the marker at its first place. The lambda returns a
            // string by value, so the reference that replace gives back to the local copy does not
            // escape.
            return path.replace(path.find("{id}"), 4, id);
        };
        // The refusal does not depend on what the route would have said: the serial list answers
        // 200 to "not-a-uuid" but must answer 400 to %FF.
        for (const std::string& id : unreadable) {
            vt::HttpResponse r = send(route.method, at(id), route.body, headers);
            EXPECT_EQ(r.status, 400) << route.method << " " << route.path << " id=" << id << " " << r.body;
            // The message names the parameter as the route declares it. Only where the marker
            // directly follows "/movements/" is it "movementID"; with the marker in the item's
            // place, before "/movements/", it is "id".
            EXPECT_EQ(r.body, R"({"error":{"code":"invalid_request","message":"Path parameter \")" +
                                  std::string(route.path.find("/movements/{id}") != std::string::npos ? "movementID"
                                                                                                      : "id") +
                                  R"(\" must be UTF-8 text without NUL."}})")
                << route.method << " " << route.path << " id=" << id;
        }
        for (const std::string& id : unknown) {
            vt::HttpResponse r = send(route.method, at(id), route.body, headers);
            // The id is cut to 40 characters in the failure text because one of them is 10000
            // characters long.
            EXPECT_EQ(r.status, route.status) << route.method << " " << route.path << " id=" << id.substr(0, 40)
                                              << " " << r.body;
            // Skips the rows without a code, whose bodies need not have an error object to read.
            if (*route.code != '\0') {
                EXPECT_EQ(errorCode(r), route.code) << route.method << " " << route.path << " id=" << id.substr(0, 40);
            }
        }
    }
}

// Checks the request, device and business ids that come in as headers: malformed UTF-8 and values
// over 255 bytes are refused, while values of exactly 255 bytes work. The refused requests are
// deletes as well as a read, so the check has to hold on both.
TEST_F(BadInputTest, StoredHeadersThatAreNotTextOrTooLongAreRefused) {
    auto owner = authtest::createOwner(pool(), "headers@example.com", "Header Shop");
    const std::string customer =
        idOf(send("POST", "/api/customers", R"({"name":"Ann","phone":"0700000001"})", owner.headers()));
    const std::string item =
        idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":1})", owner.headers()));
    // The limit is kept as text because it is only used to build the expected message.
    struct Bad {
        const char* header;
        std::string value;
        const char* limit;
    };
    // The malformed bytes are of the same kinds as in the query test. The value of 256 characters
    // is one over the limit, and the one of 10000 is far beyond it.
    const Bad bad[] = {
        {"X-Request-ID", "r\xFF", "255"},
        {"X-Request-ID", "\xC0\xAF", "255"},
        {"X-Request-ID", std::string(10000, 'r'), "255"},
        {"X-Device-ID", "d\xED\xA0\x80", "255"},
        {"X-Device-ID", std::string(256, 'd'), "255"},
        {"X-Business-ID", "b\xFF", "255"},
    };
    // The deletes name existing records, so a refusal cannot be mistaken for an unknown id. The
    // customer is needed again after the loop.
    const std::pair<std::string, std::string> routes[] = {
        {"DELETE", "/api/customers/" + customer},
        {"DELETE", "/api/stock/items/" + item},
        {"GET", "/api/customers"},
    };
    for (const Bad& b : bad) {
        for (const auto& [method, path] : routes) {
            // A fresh copy for each request keeps the bad value of one row from staying in the
            // headers of the next.
            std::map<std::string, std::string> headers = owner.headers();
            // Assignment replaces a value the owner's headers may already have under this name,
            // where an insert would keep the old one.
            headers[b.header] = b.value;
            vt::HttpResponse r = send(method, path, "", headers);
            EXPECT_EQ(r.status, 400) << method << " " << path << " " << b.header << " " << r.body;
            // One message covers both faults, so a value that is too long and one that is not
            // UTF-8 get the same body.
            EXPECT_EQ(r.body, std::string(R"({"error":{"code":"invalid_request","message":"Header \")") + b.header +
                                  R"(\" must be UTF-8 text without NUL, at most )" + b.limit + R"( bytes."}})")
                << method << " " << path << " " << b.header;
        }
    }
    // Ids of the longest size allowed are kept: the delete is done once and
    // its repeat answered alike, with no body.
    std::map<std::string, std::string> headers = owner.headers();
    // One character fewer than the device id refused above, so the limit is shown to be inclusive.
    headers["X-Request-ID"] = std::string(255, 'r');
    headers["X-Device-ID"] = std::string(255, 'd');
    // A 204 here also proves that none of the refused deletes took effect, since a customer
    // already gone would answer 404.
    vt::HttpResponse first = send("DELETE", "/api/customers/" + customer, "", headers);
    // The customer no longer exists by now. The same request id marks this as a repeat, so it gets
    // the first answer again and not the 404 of an unknown customer.
    vt::HttpResponse again = send("DELETE", "/api/customers/" + customer, "", headers);
    EXPECT_EQ(first.status, 204) << first.body;
    EXPECT_EQ(again.status, 204) << again.body;
}
