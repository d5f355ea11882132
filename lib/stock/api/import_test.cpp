// Guarantees the bulk import over HTTP on a real database: the request-level
// refusals, each row's outcome and message, and repeats of an import.

#include "lib/stock/api/testing/stock_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace veltmark::stocktest {
namespace {

// Adds one helper to the shared stock fixture, so the tests differ only in their rows and in
// whether the import carries a request id.
class StockImportTest : public StockTest {
protected:
    static HttpResponse import(const Shop& shop, json::Array rows, const std::string& requestId = {}) {
        json::Object body{{"rows", std::move(rows)}};
        // An empty id leaves both identity fields out of the body, which makes the import an
        // unclaimed one. The device id is added only together with a request id.
        if (!requestId.empty()) {
            body["request_id"] = requestId;
            body["device_id"] = "desktop";
        }
        return shop.post("/api/stock/import", body);
    }
};

TEST_F(StockImportTest, RequestLevelRefusals) {
    Shop shop(server());
    // An empty list, a missing key and a null all have to end in the same refusal.
    for (const char* body : {R"({"rows":[]})", R"({})", R"({"rows":null})"}) {
        HttpResponse r = shop.send("POST", "/api/stock/import", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input");
        EXPECT_EQ(errorOf(r).at("message"), "invalid stock input: import rows are required");
    }
    json::Array tooMany;
    // One row over the limit. The rows carry nothing but an index, which is enough here because
    // the count is refused before any row gets an outcome.
    for (int i = 0; i < 1001; ++i) {
        tooMany.push_back(json::Object{{"index", i + 2}});
    }
    // `import` takes its rows by value, so `tooMany` is still intact for the second use below.
    HttpResponse r = import(shop, tooMany);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(errorOf(r).at("message"), "invalid stock input: import is limited to 1000 rows");

    // A fraction where the index is an integer makes the body unreadable.
    HttpResponse fraction = shop.send("POST", "/api/stock/import", R"({"rows":[{"index":1.5,"name":"A"}]})");
    EXPECT_EQ(errorOf(fraction).at("code"), "invalid_request");

    // A thousand rows are processed (these fail fast, before any lookup).
    tooMany.pop_back();
    HttpResponse thousand = import(shop, tooMany);
    ASSERT_EQ(thousand.status, 200);
    EXPECT_EQ(thousand.json().at("failed").as_int64(), 1000);
    EXPECT_EQ(thousand.json().at("results").as_array().size(), 1000u);
}

/// A row as a spreadsheet of a shop's catalogue gives it: every key filled.
json::Object catalogueRow(int index) {
    const std::string n = std::to_string(index);
    return json::Object{{"index", index + 1},           {"name", "Product " + n},  {"brand", "Brand " + n},
                        {"category", "Category"},      {"tracking_type", "bulk"}, {"cost_price", 12.5},
                        {"selling_price", 19.99},      {"quantity", 4},           {"low_stock_threshold", 1},
                        {"image_name", ""},            {"image_data", ""},        {"notes", "Shelf " + n},
                        {"serials", json::Array{}}};
}

// An import of more rows than one takes is refused for its rows however
// many there are, also where the body's counts stop its parse first; a body
// stopped by its counts within the first 1000 rows is unreadable, as any.
TEST_F(StockImportTest, TooManyRowsAreRefusedForTheirRowsWhereverTheParseStops) {
    Shop shop(server());
    // Builds `count` rows by calling `row` with positions from 0.
    const auto rows = [](int count, const std::function<json::Object(int)>& row) {
        json::Array out;
        for (int i = 0; i < count; ++i) {
            out.push_back(row(i));
        }
        return out;
    };
    // Put into each of 500 rows, this makes a million serials in a body whose row count is well
    // within the limit.
    json::Array manySerials;
    for (int i = 0; i < 2000; ++i) {
        manySerials.emplace_back("S" + std::to_string(i));
    }
    // The expected code tells the two refusals apart: "invalid_input" for too many rows,
    // "invalid_request" for a body that could not be read. The status is 400 in both.
    struct Case {
        const char* name;
        json::Array rows;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"4,000 catalogue rows", rows(4000, catalogueRow), "invalid_input",
         "invalid stock input: import is limited to 1000 rows"},
        {"25,000 catalogue rows", rows(25000, catalogueRow), "invalid_input",
         "invalid stock input: import is limited to 1000 rows"},
        {"50,000 rows of an index alone", rows(50000, [](int i) { return json::Object{{"index", i + 1}}; }),
         "invalid_input", "invalid stock input: import is limited to 1000 rows"},
        {"500 rows of 2,000 serials", rows(500, [&](int i) { return json::Object{{"index", i + 1}, {"serials", manySerials}}; }),
         "invalid_request", "Request body is invalid."},
    };
    for (const Case& c : cases) {
        HttpResponse r = import(shop, c.rows);
        // The body is cut to 300 characters to keep a failure message readable.
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body.substr(0, 300);
        EXPECT_EQ(errorOf(r).at("code"), c.code) << c.name;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.name;
    }
    // None of the refused imports may leave a part of its rows behind, so the shop must still have
    // no items. The cast to int matches the type read from the result.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM stock_items WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0),
              0);
}

// Each row's serials are bounded as the write it stands for bounds them,
// not the import's all together: four rows of 10,000 SIM card numbers
// (about 940 KB) create three items and restock a fourth; a row of 10,001
// fails alone with the create's refusal.
TEST_F(StockImportTest, EachRowCarriesTheSerialsOfItsOwnWrite) {
    Shop shop(server());
    // SIM D exists before the import with one serial, so its row has to restock it where the other
    // names create items.
    const std::string existing(
        shop.createItem({{"name", "SIM D"}, {"tracking_type", "serial"}, {"quantity", 1}, {"serials", json::Array{"OLD-1"}}})
            .at("id")
            .as_string());
    // Captured by reference and never reset, so the numbers run on from one row to the next and no
    // serial occurs twice. Each is 8 fixed digits plus 11 counted ones, 19 in all.
    long long next = 0;
    const auto sims = [&](int count) {
        json::Array out;
        for (int i = 0; i < count; ++i) {
            out.emplace_back("89254021" + std::to_string(10000000000LL + next++));
        }
        return out;
    };
    json::Array rows;
    for (const char* name : {"SIM A", "SIM B", "SIM C", "SIM D"}) {
        // The size is read before the row is added, so the indexes run 2, 3, 4, 5, and the row
        // added after the loop continues with 6. No quantity is given: it has to follow from the
        // serials.
        rows.push_back(json::Object{{"index", static_cast<std::int64_t>(rows.size()) + 2},
                                    {"name", name},
                                    {"tracking_type", "serial"},
                                    {"cost_price", 0.4},
                                    {"selling_price", 1},
                                    {"serials", sims(10000)}});
    }
    // One serial over the limit of a single item. It brings the request to 50,001 serials, which
    // must not count against the other rows.
    rows.push_back(json::Object{{"index", 6}, {"name", "SIM E"}, {"tracking_type", "serial"}, {"serials", sims(10001)}});
    HttpResponse r = import(shop, rows);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    // Kept in a named value because `results` below refers into it.
    const json::Value answer = r.json();
    EXPECT_EQ(answer.at("created").as_int64(), 3);
    EXPECT_EQ(answer.at("restocked").as_int64(), 1);
    EXPECT_EQ(answer.at("failed").as_int64(), 1);
    const json::Array& results = answer.at("results").as_array();
    // Results stand in the order of the rows: position 3 is SIM D, which must report the id it
    // already had, and position 4 is the oversized SIM E.
    EXPECT_EQ(results.at(3).at("item_id"), json::Value(existing));
    EXPECT_EQ(results.at(4).at("message"), "invalid stock input: item is limited to 10000 serials");
    // Quantities are compared as text with three decimals. SIM D ends at 10001.000, its one old
    // serial plus 10,000 new ones.
    for (const auto& [name, quantity] : std::vector<std::pair<std::string, std::string>>{
             {"SIM A", "10000.000"}, {"SIM B", "10000.000"}, {"SIM C", "10000.000"}, {"SIM D", "10001.000"}}) {
        EXPECT_EQ(pool().exec("SELECT quantity::text FROM stock_items WHERE business_id = $1 AND name = $2",
                              {shop.businessId(), name})[0]
                      .get<std::string>(0),
                  quantity)
            << name;
    }
    // The list of available serials must agree with the quantity, the old serial included.
    EXPECT_EQ(shop.get("/api/stock/items/" + existing + "/serials").json().at("serials").as_array().size(), 10001u);
}

// Sends one import whose rows cover the possible outcomes. The rows take effect in order, so a
// later row meets the items that earlier ones created or changed.
TEST_F(StockImportTest, EachRowReportsItsOutcome) {
    Shop shop(server());
    std::string existing(shop.createItem({{"name", "Hammer"}, {"brand", "Stanley"}, {"quantity", 2}, {"cost_price", 5}})
                             .at("id")
                             .as_string());
    // The limit of 500KB is 500 * 1024 = 512000 characters, so this text is one too long.
    const std::string big(512001, 'A');
    // Names and brands match without regard to case or outer spaces, so "SAW" by "bosch" is the "
    // Saw " by "Bosch" above it. The four "Drill" rows all fail, so none creates an item and the
    // last of them is still judged as a new product.
    json::Array rows{
        json::Object{{"index", 2},
                     {"name", " Saw "},
                     {"brand", "Bosch"},
                     {"quantity", 4},
                     {"cost_price", 3},
                     {"selling_price", 6},
                     {"tracking_type", "Batch"}},
        json::Object{{"index", 3}, {"name", "SAW"}, {"brand", "bosch"}, {"quantity", 1}, {"cost_price", 2}},
        json::Object{{"index", 4}, {"name", "hammer"}, {"brand", "STANLEY"}, {"quantity", 0}},
        json::Object{{"index", 5}, {"name", "Hammer"}, {"brand", "Stanley"}, {"quantity", 3}, {"cost_price", 0}},
        json::Object{{"index", 6}, {"name", "  "}, {"quantity", 1}},
        json::Object{{"index", 7}, {"name", "Drill"}, {"quantity", 1}, {"selling_price", -1}},
        json::Object{{"index", 8}, {"name", "Drill"}, {"quantity", -1}},
        json::Object{{"index", 9}, {"name", "Drill"}, {"quantity", 1}, {"low_stock_threshold", -1}},
        json::Object{{"index", 10}, {"name", "Drill"}, {"quantity", 0}},
        json::Object{{"index", 0},
                     {"name", "Router"},
                     {"tracking_type", " SERIAL "},
                     {"serials", json::Array{"R1", "R2", "R3"}}},
        json::Object{{"index", 12}, {"name", "Modem"}, {"tracking_type", "serialized"}},
        json::Object{{"index", 13}, {"name", "Picture"}, {"quantity", 1}, {"image_data", big}},
    };
    HttpResponse r = import(shop, rows);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object answer = r.json().as_object();
    // The four counts add up to the 12 rows sent: 2 created, 2 restocked, 1 skipped and 7 failed.
    EXPECT_EQ(answer.at("created").as_int64(), 2);
    EXPECT_EQ(answer.at("restocked").as_int64(), 2);
    EXPECT_EQ(answer.at("skipped").as_int64(), 1);
    EXPECT_EQ(answer.at("failed").as_int64(), 7);

    struct Expected {
        std::int64_t index;
        const char* status;
        const char* message;
    };
    // Listed in the order of the rows. The router was sent with index 0 and is reported as 1.
    const Expected expected[] = {
        {2, "created", "New product created."},
        {3, "restocked", "Existing product restocked."},
        {4, "skipped", "Existing product has no quantity to add."},
        {5, "restocked", "Existing product restocked."},
        {6, "failed", "product name is required"},
        {7, "failed", "prices cannot be negative"},
        {8, "failed", "quantity cannot be negative"},
        {9, "failed", "low stock threshold cannot be negative"},
        {10, "failed", "quantity is required for new products"},
        {1, "created", "New product created."},
        {12, "failed", "quantity is required for new products"},
        {13, "failed", "invalid stock input: image data exceeds 500KB maximum size"},
    };
    const json::Array& results = answer.at("results").as_array();
    // Stops the test on a wrong size, since the loop uses one index for both lists.
    ASSERT_EQ(results.size(), std::size(expected));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const json::Object& result = results[i].as_object();
        EXPECT_EQ(result.at("index").as_int64(), expected[i].index) << i;
        EXPECT_EQ(result.at("status"), expected[i].status) << i;
        EXPECT_EQ(result.at("message"), expected[i].message) << i;
        // A skipped row still names the item it matched; only failed rows have no id.
        EXPECT_EQ(result.contains("item_id"), std::string_view(expected[i].status) != "failed") << i;
    }

    // The second "saw" restocked the item the first created; the existing
    // hammer was skipped, then restocked at the row's prices.
    EXPECT_EQ(results[1].at("item_id"), results[0].at("item_id"));
    std::string saw(results[0].at("item_id").as_string());
    json::Value sawItem = shop.get("/api/stock/items/" + saw).json();
    // 4 from the creating row plus 1 from the restock. The cost of 3 gave way to the restock's 2,
    // and the tracking type "Batch" was stored as "bulk".
    EXPECT_EQ(sawItem.at("quantity").to_number<double>(), 5);
    EXPECT_EQ(sawItem.at("cost_price").to_number<double>(), 2);
    EXPECT_EQ(sawItem.at("tracking_type"), "bulk");
    EXPECT_EQ(results[2].at("item_id"), json::Value(existing));
    EXPECT_EQ(results[3].at("item_id"), json::Value(existing));
    json::Value hammer = shop.get("/api/stock/items/" + existing).json();
    // 2 at first, nothing from the skipped row, then 3 more. The cost went from 5 to 0, so a zero
    // that is sent counts as a price and not as a missing one.
    EXPECT_EQ(hammer.at("quantity").to_number<double>(), 5);
    EXPECT_EQ(hammer.at("cost_price").to_number<double>(), 0);

    std::string router(results[9].at("item_id").as_string());
    json::Value routerItem = shop.get("/api/stock/items/" + router).json();
    // The row gave no quantity, so 3 is the number of its serials. Its tracking type " SERIAL "
    // was accepted despite the spaces and capitals.
    EXPECT_EQ(routerItem.at("quantity").to_number<double>(), 3);
    EXPECT_EQ(routerItem.at("tracking_type"), "serial");
    EXPECT_EQ(shop.get("/api/stock/items/" + router + "/serials").body, R"({"serials":["R1","R2","R3"]})");

    // An item's quantity must equal the sum of its movements, whether it was created by the
    // import, restocked by it or both.
    for (const std::string& id : {saw, existing, router}) {
        QuantityCheck check = quantityCheck(pool(), id);
        EXPECT_EQ(check.quantity, check.movementSum) << id;
    }
}

// Sends the same rows twice under one request id and checks that the second import changes no
// stock.
TEST_F(StockImportTest, RepeatedImportReplaysItsRows) {
    Shop shop(server());
    json::Array rows{json::Object{{"index", 2}, {"name", "Tape"}, {"quantity", 3}},
                     json::Object{{"index", 3}, {"name", "Glue"}, {"quantity", 2}}};
    HttpResponse first = import(shop, rows, "import-1");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json().at("created").as_int64(), 2);

    HttpResponse again = import(shop, rows, "import-1");
    ASSERT_EQ(again.status, 200) << again.body;
    // The repeat reports its rows as restocked although the first import created them, so the
    // proof that nothing was written lies in the ids and quantities below.
    EXPECT_EQ(again.json().at("restocked").as_int64(), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again.json().at("results").at(i).at("item_id"), first.json().at("results").at(i).at("item_id"));
    }
    HttpResponse items = shop.get("/api/stock/items");
    ASSERT_EQ(items.json().at("items").as_array().size(), 2u);
    // Glue stands first with 2 and Tape second with 3. Had the repeat been written, they would be
    // 4 and 6.
    EXPECT_EQ(items.json().at("items").at(0).at("quantity").to_number<double>(), 2);
    EXPECT_EQ(items.json().at("items").at(1).at("quantity").to_number<double>(), 3);
    // Each row claims a key of its own, made of the import's request id and the row's index: row 2
    // of "import-1" becomes "import-1:row:2". The two imports together leave one claim per row.
    auto claims = pool().exec("SELECT request_id FROM idempotency_keys WHERE business_id = $1 ORDER BY request_id",
                              {shop.businessId()});
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0].get<std::string>(0), "import-1:row:2");
    EXPECT_EQ(claims[1].get<std::string>(0), "import-1:row:3");

    // Without a request id the rows are ordinary writes and claim nothing.
    Shop other(server());
    import(other, rows);
    // The second import of the same rows finds both items and restocks them for real.
    EXPECT_EQ(import(other, rows).json().at("restocked").as_int64(), 2);
    EXPECT_EQ(pool()
                  .exec("SELECT count(*) FROM idempotency_keys WHERE business_id = $1", {other.businessId()})[0]
                  .get<std::int64_t>(0),
              0);
}

// A claimed import writes each row under its own request id, made of the
// row's index: rows of one index (those without one count as 1) would share
// it, the later ones answered with the first one's item and never written.
TEST_F(StockImportTest, ClaimedRowsNeedIndexesOfTheirOwn) {
    Shop shop(server());
    // None of these rows has an index, so all three count as 1 and collide.
    const json::Array unnumbered{json::Object{{"name", "Tape"}, {"quantity", 1}},
                                 json::Object{{"name", "Glue"}, {"quantity", 1}},
                                 json::Object{{"name", "Nail"}, {"quantity", 1}}};
    // The repeated 4 stands in the first and third rows, so a check of neighbours alone would miss
    // it.
    const json::Array repeated{json::Object{{"index", 4}, {"name", "Tape"}, {"quantity", 1}},
                               json::Object{{"index", 5}, {"name", "Glue"}, {"quantity", 1}},
                               json::Object{{"index", 4}, {"name", "Nail"}, {"quantity", 1}}};
    // Pairs the rows with the index the message has to name; pointers avoid copying the arrays.
    const std::pair<const json::Array*, const char*> cases[] = {{&unnumbered, "1"}, {&repeated, "4"}};
    for (const auto& [rows, index] : cases) {
        HttpResponse r = import(shop, *rows, "import-7");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(errorOf(r).at("message"),
                  json::Value(std::string("invalid stock input: import rows need distinct indexes: ") + index +
                              " is repeated (an index of 0 or below counts as 1)"));
    }
    // The refusal comes before any write: not even the rows ahead of the repeated index were
    // created.
    EXPECT_EQ(shop.get("/api/stock/items").json().at("items").as_array().size(), 0u);

    // Unclaimed rows claim nothing, and each is written.
    HttpResponse plain = import(shop, unnumbered);
    ASSERT_EQ(plain.status, 200) << plain.body;
    EXPECT_EQ(plain.json().at("created").as_int64(), 3);
    EXPECT_EQ(shop.get("/api/stock/items").json().at("items").as_array().size(), 3u);
}

} // namespace
} // namespace veltmark::stocktest
