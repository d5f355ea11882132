// Guarantees that input which once reached the database and failed there, or
// did harm by its size, answers 4xx on a real server over a real database:
// texts past the index they are kept in, lines, payments and serials past
// what one write may carry, numbering prefixes that cannot make a number,
// malformed ids in bodies and a sale whose deletion would overflow its
// stock, and quantities that round to nothing when stored.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;

namespace {

using Headers = std::map<std::string, std::string>;

// One server, started once for the suite, serves these tests, so each of them creates its own
// owner under its own email and counts rows by that owner's business id. A test sends its requests
// over HTTP through send(), compares the refusal with a table of expected answers, then reads the
// tables through pool() to see that the refused requests left no rows behind. Rows of another test
// can therefore not disturb a count, whatever order the tests run in.
class InputLimitsTest : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() { startServer({{"APP_ENV", "production"}}); }
    // The headers are taken by value, so the content type is added to a copy and one const set of
    // owner headers serves a whole test. A content type given by the caller would be overwritten.
    static vt::HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                                 Headers headers) {
        headers["Content-Type"] = "application/json";
        return vt::request(method, url(path), body, headers);
    }
    /// The id in a created record's answer.
    static std::string idOf(const vt::HttpResponse& r) {
        // ASSERT_* can stand only in functions that return void, so this records a failure, with
        // the body as the reason, and goes on to read the id.
        EXPECT_TRUE(r.status == 200 || r.status == 201) << r.body;
        return std::string(r.json().at("id").as_string());
    }
    static int count(const std::string& query, const std::string& businessId) {
        // A count without GROUP BY gives exactly one row even when nothing matches, so row 0 can
        // be read without a check. The query has to cast to int, as its column is read as one, and
        // to take the business id as its sole parameter.
        return pool().exec(query, {businessId})[0].get<int>(0);
    }
};

/// A key of the error envelope; the whole body when it is none.
std::string errorField(const vt::HttpResponse& r, const char* key) {
    // An answer of another shape must not throw out of a table loop, which would end the test and
    // leave the later cases unchecked. Its text is returned instead, so the caller's comparison
    // fails and shows what came.
    try {
        return std::string(r.json().at("error").at(key).as_string());
    } catch (const std::exception&) {
        // The fallback is cut to its first 300 bytes to keep a failure message readable.
        return r.body.substr(0, 300);
    }
}

std::string errorCode(const vt::HttpResponse& r) {
    return errorField(r, "code");
}

std::string errorMessage(const vt::HttpResponse& r) {
    return errorField(r, "message");
}

/// Letters that do not compress, as an index entry would keep them.
std::string randomText(std::size_t length, unsigned seed = 47) {
    // The fixed default seed makes equal calls give equal text, and a shorter text the beginning
    // of a longer one: randomText(33) is the first 33 letters of randomText(3000). Pass another
    // seed where two texts must differ. The letters are plain a to z, so length counts bytes and
    // characters alike and nothing needs escaping in JSON.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string out(length, ' ');
    for (char& c : out) {
        c = static_cast<char>(letter(random));
    }
    return out;
}

/// `n` copies of `element` as the entries of a JSON list.
std::string repeated(const std::string& element, std::size_t n) {
    // The comma goes before each element but the first, so three copies of x give x,x,x with no
    // trailing comma, and n = 0 gives an empty string. The caller writes the brackets.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += (i == 0 ? "" : ",") + element;
    }
    return out;
}

/// `n` distinct serials as the entries of a JSON list.
std::string serials(std::size_t n) {
    // serials(3) gives "S0","S1","S2". As no serial repeats, the number of entries is the same
    // whether or not a reader counts repeats once, and a case of 10001 is truly one past 10000.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += (i == 0 ? "\"S" : ",\"S") + std::to_string(i) + "\"";
    }
    return out;
}

// A well-formed UUID that none of these tests gives to a record: it passes a check of the id's
// form and fails only where the record is looked up.
constexpr const char* kUnknownId = "00000000-0000-4000-8000-000000000047";

// Each case puts one overlong text into an otherwise plausible body, so the refusal can be traced
// to the named field. The second half sends texts of exactly the greatest length and expects them
// to be stored, which pins the bound from both sides.
TEST_F(InputLimitsTest, TextsPastTheIndexTheyAreKeptInAreRefused) {
    auto owner = authtest::createOwner(pool(), "texts@example.com", "Texts Shop");
    const Headers headers = owner.headers();
    // The item and the customer serve the paths and bodies that need an existing record. They are
    // also the single rows that the counts after the loop expect.
    const std::string item = idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":1})", headers));
    const std::string customer = idOf(send("POST", "/api/customers", R"({"name":"Ann","phone":"07"})", headers));
    // 3000 bytes pass both bounds used below, 1000 and 255, so one text serves all the cases. The
    // email adds the 12 bytes of its domain and comes to 3012.
    const std::string text = randomText(3000);
    const std::string email = randomText(3000) + "@example.com";

    // The limit is kept as text because it is pasted into the expected message. The code is kept
    // for each case because the routes differ: the employee and push device routes answer
    // invalid_json here, the others invalid_request.
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        const char* code;
        const char* field;
        const char* limit;
    };
    // The first serials case puts a short serial before the long one, so a check that looked at
    // the first entry alone would let it through. The import and purchase cases hide the long text
    // inside a row of a list, and the message still names just the field.
    const Case cases[] = {
        {"POST", "/api/customers", R"({"name":"A","phone":"1","source":")" + text + "\"}", "invalid_request",
         "source", "1000"},
        {"PATCH", "/api/customers/" + customer, R"({"name":"A","phone":"1","status":")" + text + "\"}",
         "invalid_request", "status", "1000"},
        {"POST", "/api/customers", R"({"name":"A","phone":"1","request_id":")" + text + "\"}", "invalid_request",
         "request_id", "255"},
        {"POST", "/api/suppliers", R"({"name":"S","phone":"1","category":")" + text + "\"}", "invalid_request",
         "category", "1000"},
        {"POST", "/api/stock/items", R"({"name":")" + text + "\"}", "invalid_request", "name", "1000"},
        {"POST", "/api/stock/items", R"({"name":"X","category":")" + text + "\"}", "invalid_request", "category",
         "1000"},
        {"POST", "/api/stock/items", R"({"name":"X","quantity":1,"serials":["A",")" + text + "\"]}",
         "invalid_request", "serials", "1000"},
        {"POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":1,"serials":[")" + text + "\"]}",
         "invalid_request", "serials", "1000"},
        {"POST", "/api/stock/import", R"({"rows":[{"index":1,"name":")" + text + R"(","quantity":1}]})",
         "invalid_request", "name", "1000"},
        {"POST", "/api/purchasing", R"({"supplier_name":"S","items":[{"item_name":")" + text + R"(","quantity":1}]})",
         "invalid_request", "item_name", "1000"},
        {"POST", "/api/pos/sales",
         R"({"items":[{"stock_item_id":")" + item + R"(","quantity":1}],"device_id":")" + text + "\"}",
         "invalid_request", "device_id", "255"},
        {"POST", "/api/employee", R"({"full_name":"E","phone":"1","role":"Clerk","department":")" + text + "\"}",
         "invalid_json", "department", "1000"},
        {"POST", "/api/employee", R"({"full_name":"E","phone":"1","role":"Clerk","email":")" + email + "\"}",
         "invalid_json", "email", "1000"},
        {"POST", "/api/push/devices", R"({"platform":"android","device_token":")" + text + "\"}", "invalid_json",
         "device_token", "1000"},
        {"POST", "/api/auth/otp/request", R"({"email":")" + email + R"(","mode":"login"})", "invalid_request",
         "email", "1000"},
    };
    for (const Case& c : cases) {
        // Several cases share a path, so the trace adds the field to tell which one failed.
        SCOPED_TRACE(c.method + " " + c.path + " " + c.field);
        vt::HttpResponse r = send(c.method, c.path, c.body, headers);
        EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
        // The whole body is compared, so an additional key or a changed full stop fails too.
        // Inside the raw strings \" stays two characters, which is how JSON escapes the quotes
        // around the field: "Field \"source\" must be at most 1000 bytes."
        EXPECT_EQ(r.body, std::string(R"({"error":{"code":")") + c.code + R"(","message":"Field \")" + c.field +
                              R"(\" must be at most )" + c.limit + R"( bytes."}})");
    }
    EXPECT_EQ(count("SELECT count(*)::int FROM customers WHERE business_id = $1", owner.businessId), 1);
    EXPECT_EQ(count("SELECT count(*)::int FROM stock_items WHERE business_id = $1", owner.businessId), 1);

    // Texts at the bound fit their indexes, lower-cased names that widen
    // included ("Ⱥ" takes two bytes and its lower case three).
    std::string widening;
    // The letter is two bytes in UTF-8, so 500 of them make 1000 bytes, exactly the bound.
    // Lower-cased they become 1500 bytes, so the name passes the check on its sent length and must
    // still fit its index in the wider form.
    for (int i = 0; i < 500; ++i) {
        widening += "\xC8\xBA";
    }
    // Another seed than the default, so this text is not simply the first 1000 letters of the
    // refused one.
    const std::string fits = randomText(1000, 7);
    EXPECT_EQ(send("POST", "/api/customers", R"({"name":"A","phone":"1","source":")" + fits + "\"}", headers).status,
              201);
    // Name, category and serial all stand at the bound in one item, so a single insert has to fit
    // each of them.
    EXPECT_EQ(send("POST", "/api/stock/items",
                   R"({"name":")" + widening + R"(","category":")" + fits + R"(","quantity":1,"serials":[")" + fits +
                       "\"]}",
                   headers)
                  .status,
              201);
}

// Each case is one past its bound: 1001 lines, 501 payments, 10001 or 20001 serials. The messages
// name both the module and the bound, so a refusal for another reason does not pass for the
// expected one.
TEST_F(InputLimitsTest, LinesPaymentsAndSerialsPastWhatOneWriteCarriesAreRefused) {
    auto owner = authtest::createOwner(pool(), "counts@example.com", "Counts Shop");
    const Headers headers = owner.headers();
    // Storefront orders are sent with this key alone, without the owner's headers.
    const std::string key = authtest::createAPIKey(pool(), owner.businessId, "publishable");
    const std::string item = idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":5})", headers));
    // This sale is the target of the PUT case below. Its amount_paid of 10 is stored as one
    // payment, which is the one row the count of sale_payments expects at the end.
    const std::string sale = idOf(send("POST", "/api/pos/sales",
                                       R"({"items":[{"stock_item_id":")" + item +
                                           R"(","quantity":1,"unit_price":10}],"amount_paid":10})",
                                       headers));
    // Lines that would fail later (an unknown item), so that a write the
    // bound lets through answers otherwise.
    const std::string saleLine = R"({"stock_item_id":")" + std::string(kUnknownId) + R"(","quantity":1})";
    const std::string payment = R"({"method":"Cash","amount":1})";
    const std::string docLine = R"({"item_name":"x","quantity":1})";
    // A member without braces, to be set into a document's body. The customer is unknown for the
    // same reason as the item above: a document that passed the bound would have to answer with
    // something else.
    const std::string unknownCustomer = std::string(R"("customer_id":")") + kUnknownId + "\"";

    // The last two members have defaults, so an ordinary owner's POST leaves them out. As the
    // values are given by position, a case with another method must also spell out storefront, as
    // the PUT case does with false.
    struct Case {
        std::string path;
        std::string body;
        const char* message;
        bool storefront = false;
        const char* method = "POST";
    };
    // The restock and receive cases name a record that does not exist and still expect the bound's
    // message, so the count has to be judged before the record is looked up. The serial-tracked
    // purchase asks for 20000.5 pieces, just half a piece too many: cutting the quantity to a
    // whole number first would give 20000 and let it through.
    const Case cases[] = {
        {"/api/pos/sales", R"({"items":[)" + repeated(saleLine, 1001) + "]}",
         "invalid sale input: sale is limited to 1000 lines"},
        {"/api/pos/sales", R"({"items":[)" + saleLine + R"(],"payments":[)" + repeated(payment, 501) + "]}",
         "invalid sale input: sale is limited to 500 payments"},
        {"/api/pos/sales",
         R"({"items":[{"stock_item_id":")" + std::string(kUnknownId) + R"(","quantity":10001,"serials":[)" +
             serials(10001) + "]}]}",
         "invalid sale input: sale is limited to 10000 serials"},
        {"/api/pos/sales/" + sale, R"({"payments":[)" + repeated(payment, 501) + "]}",
         "invalid sale input: sale is limited to 500 payments", false, "PUT"},
        {"/api/v1/storefront/orders",
         R"({"customer_name":"C","customer_phone":"1","items":[)" +
             repeated(R"({"product_id":")" + std::string(kUnknownId) + R"(","quantity":1})", 1001) + "]}",
         "invalid sale input: order is limited to 1000 lines", true},
        {"/api/stock/items", R"({"name":"X","quantity":1,"serials":[)" + serials(10001) + "]}",
         "invalid stock input: item is limited to 10000 serials"},
        {"/api/stock/items/" + std::string(kUnknownId) + "/restocks",
         R"({"quantity":1,"serials":[)" + serials(10001) + "]}",
         "invalid stock input: restock is limited to 10000 serials"},
        {"/api/documents",
         R"({"document_type":"invoice","customer_name":"C",)" + unknownCustomer + R"(,"items":[)" +
             repeated(docLine, 1001) + "]}",
         "invalid document input: document is limited to 1000 lines"},
        {"/api/documents",
         R"({"document_type":"invoice","customer_name":"C",)" + unknownCustomer + R"(,"items":[)" + docLine +
             R"(],"payments":[)" + repeated(payment, 501) + "]}",
         "invalid document input: document is limited to 500 payments"},
        {"/api/purchasing",
         R"({"supplier_name":"S","items":[)" + repeated(R"({"item_name":"x","quantity":1})", 1001) + "]}",
         "invalid purchase input: purchase is limited to 1000 lines"},
        {"/api/purchasing",
         R"({"supplier_name":"S","items":[{"item_name":"x","quantity":1}],"payments":[)" +
             repeated(R"({"method":"Cash","amount":1})", 501) + "]}",
         "invalid purchase input: purchase is limited to 500 payments"},
        {"/api/purchasing",
         R"({"supplier_name":"S","items":[{"item_name":"x","quantity":20000.5,"tracking_type":"serial"}]})",
         "invalid purchase input: purchase is limited to 20000 serial items"},
        {"/api/purchasing/" + std::string(kUnknownId) + "/receive",
         R"({"items":[{"purchase_item_id":"l1","serials":[)" + serials(20001) + "]}]}",
         "invalid purchase input: receipt is limited to 20000 serials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.message);
        vt::HttpResponse r =
            send(c.method, c.path, c.body, c.storefront ? Headers{{"X-API-Key", key}} : headers);
        EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
        EXPECT_EQ(errorCode(r), "invalid_input");
        EXPECT_EQ(errorMessage(r), c.message);
    }
    // Nothing was written by the refused writes.
    EXPECT_EQ(count("SELECT count(*)::int FROM sales WHERE business_id = $1", owner.businessId), 1);
    // The refused PUT carried payments for the existing sale. One row here shows that the sale's
    // own payment was neither replaced nor joined by others.
    EXPECT_EQ(count("SELECT count(*)::int FROM sale_payments WHERE business_id = $1", owner.businessId), 1);
    EXPECT_EQ(count("SELECT count(*)::int FROM stock_items WHERE business_id = $1", owner.businessId), 1);
    EXPECT_EQ(count("SELECT count(*)::int FROM documents WHERE business_id = $1", owner.businessId), 0);
    // The purchase lines name no unknown record, so an order that slipped past the bound could
    // really be created. It would show in this count.
    EXPECT_EQ(count("SELECT count(*)::int FROM purchase_orders WHERE business_id = $1", owner.businessId), 0);
}

TEST_F(InputLimitsTest, PrefixesThatCannotMakeANumberAreRefused) {
    auto owner = authtest::createOwner(pool(), "prefix@example.com", "Prefix Shop");
    const Headers headers = owner.headers();
    const std::string item = idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":9})", headers));
    // The same sale is sent twice, under the old prefix and under the new one. The 9 lamps in
    // stock cover both.
    const std::string saleBody =
        R"({"items":[{"stock_item_id":")" + item + R"(","quantity":1,"unit_price":10}],"amount_paid":10})";

    // 33 letters are one past the bound of 32. The inner loop adds a text of 3000 to show that a
    // far longer one gets the same answer.
    const std::string tooLong = randomText(33);
    for (const char* prefix : {"receipt_prefix", "invoice_prefix", "quotation_prefix", "purchase_prefix",
                               "customer_prefix", "supplier_prefix", "employee_prefix", "item_prefix"}) {
        for (const std::string& value : {tooLong, randomText(3000)}) {
            SCOPED_TRACE(std::string(prefix) + " of " + std::to_string(value.size()));
            vt::HttpResponse r =
                send("PATCH", "/api/settings", "{\"" + std::string(prefix) + "\":\"" + value + "\"}", headers);
            EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
            std::string words(prefix);
            // The message spells the setting with a space, so receipt_prefix becomes "receipt
            // prefix". Every name in the list must contain an underscore: without one, find gives
            // npos and replace throws.
            words.replace(words.find('_'), 1, " ");
            EXPECT_EQ(errorMessage(r), "invalid settings input: " + words + " must be at most 32 characters");
        }
    }
    // The business still numbers its records.
    vt::HttpResponse sale = send("POST", "/api/pos/sales", saleBody, headers);
    EXPECT_EQ(sale.status, 201) << sale.body;
    // The number is the first of its series under the prefix in use before the refusals, so none
    // of the refused settings was kept and no number was used up.
    EXPECT_EQ(sale.json().at("receipt_number"), json::Value("SAL-00001"));
    vt::HttpResponse invoice = send("POST", "/api/documents",
                                    R"({"document_type":"invoice","customer_name":"C","items":[{"item_name":"x",)"
                                    R"("quantity":1}]})",
                                    headers);
    EXPECT_EQ(invoice.status, 201) << invoice.body;
    EXPECT_EQ(send("POST", "/api/stock/items", R"({"name":"Bolt"})", headers).status, 201);

    // Thirty-two characters, not bytes, make a prefix.
    std::string longest;
    // Each of these letters is two bytes in UTF-8, so the prefix is 32 characters in 64 bytes. A
    // bound counted in bytes would refuse it.
    for (int i = 0; i < 32; ++i) {
        longest += "\xC3\xA9";
    }
    vt::HttpResponse set = send("PATCH", "/api/settings", R"({"receipt_prefix":")" + longest + "\"}", headers);
    EXPECT_EQ(set.status, 200) << set.body;
    sale = send("POST", "/api/pos/sales", saleBody, headers);
    EXPECT_EQ(sale.status, 201) << sale.body;
    // The series goes on at 2 under the new prefix: changing the prefix does not start the count
    // again, and the server itself sets the dash between prefix and number.
    EXPECT_EQ(sale.json().at("receipt_number"), json::Value(longest + "-00002"));
}

// These inputs are well-formed JSON of ordinary size whose values the database could not take. The
// table checks that each one comes back as a 400 in its module's own words.
TEST_F(InputLimitsTest, MalformedIdsAndOverflowsAnswerTheirModulesRefusal) {
    auto owner = authtest::createOwner(pool(), "malformed@example.com", "Malformed Shop");
    const Headers headers = owner.headers();
    // The quantities are chosen to meet the limit exactly: 2 lamps less 1 sold leaves 1, and the
    // restock of 99999999998.999 brings it to 99999999999.999. Deleting the sale would add 1 and
    // make 100000000000.999.
    const std::string item = idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":2})", headers));
    const std::string line = R"({"stock_item_id":")" + item + R"(","quantity":1,"unit_price":10})";
    const std::string sale =
        idOf(send("POST", "/api/pos/sales", R"({"items":[)" + line + R"(],"amount_paid":10})", headers));
    // The stock brought to the most its column holds: giving the sale's unit
    // back would pass it.
    ASSERT_EQ(send("POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":99999999998.999})", headers).status,
              200);

    struct Case {
        std::string method;
        std::string path;
        std::string body;
        unsigned status;
        const char* code;
        const char* message;
    };
    // The second customer id has the right length and dashes and fails just on its last character,
    // g, which is no hexadecimal digit, so checking the shape is not enough. Sales call a
    // malformed id invalid, while documents answer as if the record were not found. The key type
    // is compared with its case, so "Secret" is refused like "root". The DELETE stands last, as
    // the PUT case needs the sale.
    const Case cases[] = {
        {"POST", "/api/pos/sales", R"({"customer_id":"not-a-uuid","items":[)" + line + "]}", 400, "invalid_input",
         "invalid sale input: customer id is invalid"},
        {"POST", "/api/pos/sales", R"({"customer_id":"00000000-0000-0000-0000-00000000000g","items":[)" + line + "]}",
         400, "invalid_input", "invalid sale input: customer id is invalid"},
        {"PUT", "/api/pos/sales/" + sale, R"({"customer_id":"x"})", 400, "invalid_input",
         "invalid sale input: customer id is invalid"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_id":"x","items":[{"item_name":"x","quantity":1}]})", 400,
         "invalid_input", "invalid document input: customer not found"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","customer_name":"C","items":[{"item_name":"x","quantity":1,)"
         R"("stock_item_id":"x"}]})",
         400, "invalid_input", "invalid document input: stock item not found"},
        {"POST", "/api/auth/api-keys", R"({"name":"K","key_type":"root"})", 400, "invalid_input",
         "invalid auth input: key type must be publishable or secret"},
        {"POST", "/api/auth/api-keys", R"({"name":"K","key_type":"Secret"})", 400, "invalid_input",
         "invalid auth input: key type must be publishable or secret"},
        {"DELETE", "/api/pos/sales/" + sale, "", 400, "invalid_input",
         "invalid sale input: stock quantity would be too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
        vt::HttpResponse r = send(c.method, c.path, c.body, headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(errorCode(r), c.code);
        EXPECT_EQ(errorMessage(r), c.message);
    }
    EXPECT_EQ(count("SELECT count(*)::int FROM sales WHERE business_id = $1", owner.businessId), 1);
    EXPECT_EQ(count("SELECT count(*)::int FROM documents WHERE business_id = $1", owner.businessId), 0);
    // This must be counted before the request below creates a key. No key is made earlier in this
    // test, so zero shows that both refused types stored nothing.
    EXPECT_EQ(count("SELECT count(*)::int FROM api_keys WHERE business_id = $1", owner.businessId), 0);
    // Read as text, so all three decimals are compared exactly. Together with the sale still being
    // counted, it shows that the refused deletion changed neither side.
    EXPECT_EQ(pool().exec("SELECT quantity::text FROM stock_items WHERE id = $1", {item})[0].get<std::string>(0),
              "99999999999.999");
    // A key type left out still makes a publishable key.
    vt::HttpResponse key = send("POST", "/api/auth/api-keys", R"({"name":"K"})", headers);
    EXPECT_EQ(key.status, 201) << key.body;
    EXPECT_EQ(key.json().at("api_key").at("key_type"), json::Value("publishable"));
}

// A quantity can be greater than zero as sent and zero as stored. The test sends such quantities
// along each way that moves stock: some refuse them, and others treat them as they treat 0.
TEST_F(InputLimitsTest, QuantitiesThatRoundToNothingAreJudgedAsStored) {
    auto owner = authtest::createOwner(pool(), "tiny@example.com", "Tiny Shop");
    const Headers headers = owner.headers();
    const std::string key = authtest::createAPIKey(pool(), owner.businessId, "publishable");
    const std::string item = idOf(send("POST", "/api/stock/items", R"({"name":"Lamp","quantity":5})", headers));
    ASSERT_EQ(send("POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":1})", headers).status, 200);
    // Movements are listed newest first, so entry 0 is the restock just made, the one the PATCH
    // case tries to change. The id is copied into a string because the parsed answer is gone at
    // the end of the statement.
    const std::string restock = std::string(send("GET", "/api/stock/items/" + item + "/movements", "", headers)
                                                .json()
                                                .at("movements")
                                                .at(0)
                                                .at("id")
                                                .as_string());
    // The two lambdas query anew at each call, so a value kept from before can be compared with a
    // later one.
    const auto movements = [&] {
        return count("SELECT count(*)::int FROM stock_movements WHERE business_id = $1", owner.businessId);
    };
    const auto ledgerRows = [&] {
        return count("SELECT count(*)::int FROM finance_transactions WHERE business_id = $1", owner.businessId);
    };
    const int movementsBefore = movements();

    struct Refused {
        std::string method;
        std::string path;
        std::string body;
        const char* message;
    };
    // Kept to three decimals, 0.0004 becomes 0.000. 1e-320 is below the smallest normal double but
    // still above zero, so a check of the number as sent would accept either of them.
    for (const char* tiny : {"0.0004", "1e-320"}) {
        const std::string q(tiny);
        const Refused cases[] = {
            {"POST", "/api/pos/sales", R"({"items":[{"stock_item_id":")" + item + R"(","quantity":)" + q + "}]}",
             "invalid sale input: item quantity must be greater than zero"},
            {"POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":)" + q + "}",
             "invalid stock input: quantity must be greater than zero"},
            {"PATCH", "/api/stock/items/" + item + "/movements/" + restock, R"({"quantity":)" + q + "}",
             "invalid stock input: quantity must be greater than zero"},
        };
        for (const Refused& c : cases) {
            SCOPED_TRACE(c.method + " " + c.path + " " + q);
            vt::HttpResponse r = send(c.method, c.path, c.body, headers);
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(errorMessage(r), c.message);
        }

        // An order's line of no quantity orders one, as a line of 0 does.
        vt::HttpResponse order = send("POST", "/api/v1/storefront/orders",
                                      R"({"customer_name":"C","customer_phone":"1","items":[{"product_id":")" +
                                          item + R"(","quantity":)" + q + "}]}",
                                      {{"X-API-Key", key}});
        EXPECT_EQ(order.status, 201) << order.body;
        // Each order therefore takes one lamp, which the stock and movement checks below rely on.
        EXPECT_EQ(order.json().at("data").at("items").at(0).at("quantity").to_number<double>(), 1.0);
        // A new item of no quantity starts without stock, as one of 0 does.
        vt::HttpResponse created =
            send("POST", "/api/stock/items", R"({"name":"Tiny )" + q + R"(","quantity":)" + q + "}", headers);
        // The quantity is part of the name, so the two turns create items of different names,
        // "Tiny 0.0004" and "Tiny 1e-320".
        EXPECT_EQ(created.status, 201) << created.body;
    }
    // Only the two orders moved stock; no movement or ledger row of 0.
    EXPECT_EQ(movements(), movementsBefore + 2);
    EXPECT_EQ(count("SELECT count(*)::int FROM stock_movements WHERE business_id = $1 AND quantity_delta = 0",
                    owner.businessId),
              0);
    // 5 to begin with, 1 restocked, and 1 taken by each of the two orders: 5 + 1 - 1 - 1 = 4.
    EXPECT_EQ(pool().exec("SELECT quantity::text FROM stock_items WHERE id = $1", {item})[0].get<std::string>(0),
              "4.000");

    // A restock whose cost rounds to no cents books no ledger row.
    const int rowsBefore = ledgerRows();
    // One piece at 0.004 costs 0.004, which is 0.00 in cents. The restock itself is still
    // accepted; it is just the booking that is left out.
    ASSERT_EQ(send("POST", "/api/stock/items/" + item + "/restocks", R"({"quantity":1,"cost_price":0.004})", headers)
                  .status,
              200);
    EXPECT_EQ(ledgerRows(), rowsBefore);
    EXPECT_EQ(count("SELECT count(*)::int FROM finance_transactions WHERE business_id = $1 AND amount = 0",
                    owner.businessId),
              0);
}

} // namespace
