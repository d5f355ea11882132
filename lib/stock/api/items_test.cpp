// Guarantees the item routes of /api/stock over HTTP on a real database:
// creation with its code, opening movement and expense; input checks; update,
// archive, reads and filters; idempotent repeats; the guards' answers.

#include "lib/stock/api/testing/stock_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace veltmark::stocktest {
namespace {

// Adds nothing to StockTest; the derived class only gives these cases a suite name of their own.
// Tests work through one or more Shop clients on the shared server() and turn to pool() for rows
// and states that the HTTP answers do not show or cannot produce.
class StockItemsTest : public StockTest {};

// Returns a copy, because several callers pass a temporary, as in idOf(shop.createItem(...)),
// whose string would be gone by the time the id goes into a path or a query.
std::string idOf(const json::Object& item) {
    return std::string(item.at("id").as_string());
}

TEST_F(StockItemsTest, CreateWritesCodeOpeningMovementAndExpense) {
    Shop shop(server());
    // The blanks around the name and " Serialized " are deliberate: the answer must hold the
    // trimmed name, and the tracking type both trimmed and mapped to "serial".
    json::Object item = shop.createItem({{"name", "  Phone X  "},
                                         {"brand", "Acme"},
                                         {"category", "Phones"},
                                         {"tracking_type", " Serialized "},
                                         {"cost_price", 100},
                                         {"selling_price", 150},
                                         {"quantity", 2.5},
                                         {"low_stock_threshold", 1},
                                         {"notes", "first batch"},
                                         {"serials", json::Array{"S1", "S2"}}});
    EXPECT_EQ(item.at("name"), "Phone X");
    // A business without a settings row starts at number 1; the code is the prefix, a dash and the
    // number padded to five digits.
    EXPECT_EQ(item.at("item_code"), "ITM-00001");
    EXPECT_EQ(item.at("business_id"), json::Value(shop.businessId()));
    EXPECT_EQ(item.at("tracking_type"), "serial");
    EXPECT_EQ(item.at("quantity").to_number<double>(), 2.5);
    EXPECT_EQ(item.at("status"), "active");
    // 2.5 on hand is above the threshold of 1, so the derived status is "In Stock".
    EXPECT_EQ(item.at("stock_status"), "In Stock");

    json::Array movements = shop.movements(idOf(item));
    // ASSERT rather than EXPECT, since movements[0] is read next and an empty list must end the
    // test first.
    ASSERT_EQ(movements.size(), 1u);
    const json::Object& opening = movements[0].as_object();
    EXPECT_EQ(opening.at("movement_type"), "initial");
    EXPECT_EQ(opening.at("quantity_delta").to_number<double>(), 2.5);
    EXPECT_EQ(opening.at("created_by"), json::Value(shop.userId()));
    // Two serials are accepted for a quantity of 2.5, so this route does not require the serial
    // count to match the quantity.
    EXPECT_EQ(opening.at("serials"), (json::Array{"S1", "S2"}));
    EXPECT_EQ(opening.at("notes"), "first batch");

    // Stock expenses are looked up by the movement's id, not the item's; each pair holds the
    // amount as text and the description.
    auto ledger = stockLedger(pool(), shop.businessId(), std::string(opening.at("id").as_string()));
    ASSERT_EQ(ledger.size(), 1u);
    // 2.5 units at a cost of 100 make 250.00, negative because it is an expense. The selling price
    // of 150 plays no part.
    EXPECT_EQ(ledger[0].first, "-250.00");
    EXPECT_EQ(ledger[0].second, "Opening stock: Phone X");

    auto counter =
        pool().exec("SELECT next_item_number FROM business_settings WHERE business_id = $1", {shop.businessId()});
    // The counter holds the next number to hand out, not the last one used: after ITM-00001 it
    // reads 2, and the create below takes that 2.
    EXPECT_EQ(counter[0].get<int>(0), 2);
    EXPECT_EQ(shop.createItem({{"name", "Second"}}).at("item_code"), "ITM-00002");
}

TEST_F(StockItemsTest, CreateWithoutStockOrCostWritesNoMovementOrExpense) {
    Shop shop(server());
    // The quantity is left out and counts as zero, so the cost price alone leads to no opening
    // movement.
    json::Object empty = shop.createItem({{"name", "Empty"}, {"cost_price", 10}});
    EXPECT_TRUE(shop.movements(idOf(empty)).empty());

    // No "serials" key at all: the opening movement stores an empty list.
    json::Object free = shop.createItem({{"name", "Free"}, {"quantity", 3}});
    // Here the reverse holds: stock without a cost gives a movement, but 3 x 0 leaves no amount to
    // book in the ledger.
    json::Array movements = shop.movements(idOf(free));
    ASSERT_EQ(movements.size(), 1u);
    EXPECT_EQ(movements[0].at("quantity_delta").to_number<double>(), 3);
    EXPECT_EQ(movements[0].at("serials"), json::Array{});
    EXPECT_TRUE(stockLedger(pool(), shop.businessId(), std::string(movements[0].at("id").as_string())).empty());
}

TEST_F(StockItemsTest, CreateUsesTheBusinessPrefixAndCounter) {
    Shop shop(server());
    // The settings row must exist before the first create, which then takes its prefix and number
    // from it: 42 is padded to GEAR-00042 and the counter moves on to 43.
    pool().exec("INSERT INTO business_settings (business_id, item_prefix, next_item_number) VALUES ($1, 'GEAR', 42)",
                {shop.businessId()});
    EXPECT_EQ(shop.createItem({{"name", "Drill"}}).at("item_code"), "GEAR-00042");
    auto counter =
        pool().exec("SELECT next_item_number FROM business_settings WHERE business_id = $1", {shop.businessId()});
    EXPECT_EQ(counter[0].get<int>(0), 43);
}

TEST_F(StockItemsTest, CreateRefusesInvalidInput) {
    Shop shop(server());
    // One character over the limit: 500KB is counted as 500 x 1024 = 512000.
    const std::string big(512001, 'A');
    // One refused body with the exact message it must bring; the label only tells failures apart,
    // which matters as the image body is too long to print.
    struct Case {
        const char* label;
        json::Object body;
        const char* message;
    };
    // "name before prices" carries two faults and expects the name's message, which fixes the
    // order of those checks. The later cases use the valid name "A" so that their single fault is
    // the one reported.
    const Case cases[] = {
        {"blank name", {{"name", "   "}}, "invalid stock input: product name is required"},
        {"name before prices", {{"name", ""}, {"cost_price", -1}}, "invalid stock input: product name is required"},
        {"negative cost", {{"name", "A"}, {"cost_price", -1}}, "invalid stock input: cost price cannot be negative"},
        {"negative selling",
         {{"name", "A"}, {"selling_price", -0.5}},
         "invalid stock input: selling price cannot be negative"},
        {"negative quantity", {{"name", "A"}, {"quantity", -1}}, "invalid stock input: quantity cannot be negative"},
        {"negative threshold",
         {{"name", "A"}, {"low_stock_threshold", -2}},
         "invalid stock input: low stock threshold cannot be negative"},
        {"image too large",
         {{"name", "A"}, {"image_data", big}},
         "invalid stock input: image data exceeds 500KB maximum size"},
    };
    for (const Case& c : cases) {
        // Calls post and not createItem because the refusal itself, with its status and error
        // body, is what gets checked.
        HttpResponse r = shop.post("/api/stock/items", c.body);
        EXPECT_EQ(r.status, 400) << c.label;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.label;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.label;
    }
    // After all the refusals the list is still empty, so a refused create leaves no item behind.
    EXPECT_TRUE(shop.get("/api/stock/items").json().at("items").as_array().empty());

    // Exactly the limit passes; blanks around the text do not count.
    std::string limit = "  " + std::string(512000, 'A') + "\n";
    // The text sent is 512003 characters long with its two spaces and the newline, so it passes
    // only if it is trimmed before it is measured.
    EXPECT_EQ(shop.post("/api/stock/items", json::Object{{"name", "A"}, {"image_data", limit}}).status, 201);
}

TEST_F(StockItemsTest, UnreadableBodiesAnswerInvalidRequest) {
    Shop shop(server());
    // Wrong types for a known key ("5" as a quantity, "S1" as the serials), a body that is no
    // object, text that is no JSON and an empty body all fail while the body is read. Their code
    // is therefore invalid_request and not the invalid_input of the service's checks.
    const char* bodies[] = {R"({"name":"A","quantity":"5"})", "[]", "not json", "", R"({"name":"A","serials":"S1"})"};
    for (const char* body : bodies) {
        // Uses send with raw text, since most of these bodies could not be built as a
        // json::Object.
        HttpResponse r = shop.send("POST", "/api/stock/items", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_request") << body;
        EXPECT_EQ(errorOf(r).at("message"), "Request body is invalid.") << body;
    }
    // Keys match without regard to case.
    HttpResponse r = shop.send("POST", "/api/stock/items", R"({"Name":"Caps","Quantity":5})");
    // The id needed for the PATCH calls below comes from this answer, so the test stops here if
    // the create failed.
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json().at("quantity").to_number<double>(), 5);

    // A body of unknown keys only reaches the service's checks.
    std::string id = idOf(r.json().as_object());
    // The unknown key is skipped without an error, which leaves the name empty; hence the message
    // about the name and not one about the body.
    HttpResponse unknown = shop.send("PATCH", "/api/stock/items/" + id, R"({"colour":"red"})");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(errorOf(unknown).at("message"), "invalid stock input: product name is required");
    EXPECT_EQ(errorOf(shop.send("PATCH", "/api/stock/items/" + id, "[]")).at("code"), "invalid_request");
}

TEST_F(StockItemsTest, RepeatedCreateReplaysTheStoredItem) {
    Shop shop(server());
    // The request and device ids together mark a create as repeatable. The blanks around the
    // device id are there to show that it is trimmed before it is compared.
    json::Object body{{"request_id", "req-1"},
                      {"device_id", " till-1 "},
                      {"name", "Lamp"},
                      {"quantity", 4},
                      {"image_data", "data:image/png;base64,AAAA"}};
    json::Object first = shop.createItem(body);
    EXPECT_EQ(first.at("image_data"), "data:image/png;base64,AAAA");

    // Now equal to the first device id only after trimming, so the second create must be taken as
    // a repeat of the first.
    body["device_id"] = "till-1";
    json::Object again = shop.createItem(body);
    EXPECT_EQ(again.at("id"), first.at("id"));
    EXPECT_EQ(again.at("item_code"), first.at("item_code"));
    // A replay comes back with the image data blank, although the first answer carried it; a
    // client that needs the image has to fetch it.
    EXPECT_EQ(again.at("image_data"), "");
    EXPECT_EQ(shop.get("/api/stock/items").json().at("items").as_array().size(), 1u);
    // The repeat adds no second opening movement, so the stock of 4 is not counted twice.
    EXPECT_EQ(shop.movements(idOf(first)).size(), 1u);
    // The replay also used up no number: the next new item gets 00002, not 00003.
    EXPECT_EQ(shop.createItem({{"name", "Next"}}).at("item_code"), "ITM-00002");
}

TEST_F(StockItemsTest, StoredAnswerThatCannotBeReadAnswersInProgress) {
    Shop shop(server());
    // Plants a finished key for the create scope whose stored answer is a JSON array, from which
    // no item can be read. The device and request ids match those of the request that follows.
    pool().exec("INSERT INTO idempotency_keys (business_id, device_id, request_id, scope, response, completed_at) "
                "VALUES ($1, 'till', 'broken', 'stock.item.create', '[1]'::jsonb, now())",
                {shop.businessId()});
    HttpResponse r =
        shop.post("/api/stock/items", json::Object{{"request_id", "broken"}, {"device_id", "till"}, {"name", "A"}});
    // The create is answered as still in progress rather than run again, and the empty list below
    // confirms that no item was written.
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(errorOf(r).at("code"), "request_in_progress");
    EXPECT_EQ(errorOf(r).at("message"), "This request is still being processed.");
    EXPECT_TRUE(shop.get("/api/stock/items").json().at("items").as_array().empty());
}

TEST_F(StockItemsTest, UpdateReplacesDescriptiveFieldsOnly) {
    Shop shop(server());
    json::Object item = shop.createItem({{"name", "Chair"},
                                         {"brand", "Ikea"},
                                         {"cost_price", 10},
                                         {"selling_price", 20},
                                         {"quantity", 5},
                                         {"image_data", "AAAA"}});
    std::string path = "/api/stock/items/" + idOf(item);
    // Mixes descriptive fields with a cost price, quantity and tracking type that the route must
    // ignore. Brand and image data are left out on purpose, to see what happens to fields not
    // sent.
    HttpResponse r = shop.patch(path, json::Object{{"name", " Chair 2 "},
                                                   {"category", "Furniture"},
                                                   {"low_stock_threshold", 6},
                                                   {"cost_price", 999},
                                                   {"quantity", 100},
                                                   {"tracking_type", "serial"}});
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object updated = r.json().as_object();
    EXPECT_EQ(updated.at("name"), "Chair 2");
    // The update replaces the descriptive fields as a set, so an omitted one is cleared and not
    // kept. A client has to send back every such value it wants to preserve.
    EXPECT_EQ(updated.at("brand"), "");
    EXPECT_EQ(updated.at("category"), "Furniture");
    EXPECT_EQ(updated.at("image_data"), "");
    // Cost and quantity keep their values from the creation, 10 and 5, despite the 999 and 100
    // sent.
    EXPECT_EQ(updated.at("cost_price").to_number<double>(), 10);
    EXPECT_EQ(updated.at("quantity").to_number<double>(), 5);
    // "bulk" is the default from the create, which named no tracking type; the "serial" in the
    // update had no effect.
    EXPECT_EQ(updated.at("tracking_type"), "bulk");
    // The new threshold takes effect at once: the unchanged quantity of 5 is now at or below 6.
    EXPECT_EQ(updated.at("stock_status"), "Low Stock");
    EXPECT_EQ(updated.at("item_code"), item.at("item_code"));

    HttpResponse badThreshold = shop.patch(path, json::Object{{"name", "X"}, {"low_stock_threshold", -1}});
    EXPECT_EQ(errorOf(badThreshold).at("message"), "invalid stock input: low stock threshold cannot be negative");
}

TEST_F(StockItemsTest, ArchiveHidesTheItemAndRemovesItsStockExpenses) {
    Shop shop(server());
    json::Object item = shop.createItem({{"name", "Desk"}, {"cost_price", 50}, {"quantity", 2}});
    std::string id = idOf(item);
    // Together with the opening stock this gives two movements with a cost, 2 x 50 and 3 x 40, so
    // the archive has more than one expense to remove.
    shop.restock(id, {{"quantity", 3}, {"cost_price", 40}, {"selling_price", 60}});
    json::Array movements = shop.movements(id);
    ASSERT_EQ(movements.size(), 2u);
    // A ledger row of another source for the same record stays.
    pool().exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, "
                "description, amount, source, source_record_id) "
                "VALUES ($1, 'FIN-90000', 'Income', 'Sales Revenue', 'Cash', 'sale', 10, 'pos', $2)",
                {shop.businessId(), id});

    HttpResponse r = shop.del("/api/stock/items/" + id);
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");
    // The list was read before the archive, so its ids can still be used to look for ledger rows
    // afterwards.
    for (const auto& m : movements) {
        EXPECT_TRUE(stockLedger(pool(), shop.businessId(), std::string(m.at("id").as_string())).empty());
    }
    // Counts every ledger row of the business: the one left is the 'pos' row inserted above, which
    // names the item's id and not a movement's.
    EXPECT_EQ(pool()
                  .exec("SELECT count(*) FROM finance_transactions WHERE business_id = $1", {shop.businessId()})[0]
                  .get<std::int64_t>(0),
              1);
    // The movements stay readable under the item's id after the archive; only the item and its
    // stock expenses disappear.
    EXPECT_EQ(shop.movements(id).size(), 2u);

    // The empty route is the item itself; both reads must answer as if the item had never existed.
    for (const char* route : {"", "/image"}) {
        HttpResponse gone = shop.get("/api/stock/items/" + id + route);
        EXPECT_EQ(gone.status, 404) << route;
        EXPECT_EQ(errorOf(gone).at("code"), "stock_item_not_found") << route;
        EXPECT_EQ(errorOf(gone).at("message"), "Stock item not found.") << route;
    }
    // A second archive answers 404 and not 204 again, so deleting is not a silent repeat, and an
    // update cannot bring the item back either.
    EXPECT_EQ(shop.del("/api/stock/items/" + id).status, 404);
    EXPECT_EQ(shop.patch("/api/stock/items/" + id, json::Object{{"name", "Back"}}).status, 404);
    EXPECT_TRUE(shop.get("/api/stock/items").json().at("items").as_array().empty());
}

TEST_F(StockItemsTest, OtherBusinessesItemsAreNotFound) {
    // Two shops built without a business id each act for a business of their own.
    Shop owner(server());
    Shop stranger(server());
    std::string id = idOf(owner.createItem({{"name", "Private"}, {"quantity", 1}}));
    std::string path = "/api/stock/items/" + id;
    EXPECT_EQ(stranger.get(path).status, 404);
    EXPECT_EQ(stranger.get(path + "/image").status, 404);
    EXPECT_EQ(stranger.patch(path, json::Object{{"name", "Mine"}}).status, 404);
    EXPECT_EQ(stranger.del(path).status, 404);
    EXPECT_EQ(stranger.post(path + "/restocks", json::Object{{"quantity", 1}}).status, 404);
    // The movements route does not answer 404 here; for an item the business does not own it gives
    // an empty list.
    EXPECT_TRUE(stranger.get(path + "/movements").json().at("movements").as_array().empty());
    // Read again by the owner: the unchanged name and the quantity of 1 prove that the refused
    // update, delete and restock had no effect.
    EXPECT_EQ(owner.get(path).json().at("name"), "Private");
    EXPECT_EQ(owner.get(path).json().at("quantity").to_number<double>(), 1);
}

TEST_F(StockItemsTest, IdsThatAreNotUuidsNameNoItem) {
    Shop shop(server());
    HttpResponse r = shop.get("/api/stock/items/abc");
    // An id that is not a UUID gets the same 404 as an unknown one, not a 400 for its form or a
    // server error from the database.
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(errorOf(r).at("code"), "stock_item_not_found");
    EXPECT_EQ(errorOf(r).at("message"), "Stock item not found.");
    // As for an item that is not there, its lists are empty.
    EXPECT_TRUE(shop.get("/api/stock/items/abc/movements").json().at("movements").as_array().empty());
    EXPECT_TRUE(shop.get("/api/stock/items/abc/serials").json().at("serials").as_array().empty());
}

TEST_F(StockItemsTest, ListFiltersAndOrders) {
    Shop shop(server());
    // The order of these creates matters, because the list puts the latest update first and the
    // expected names below rely on it.
    shop.createItem({{"name", "Red Cable"},
                     {"brand", "Zap"},
                     {"category", "Cables"},
                     {"quantity", 10},
                     {"low_stock_threshold", 2},
                     {"image_data", "AAAA"},
                     {"image_name", "cable.png"}});
    shop.createItem({{"name", "Blue cable"}, {"category", "cables"}, {"quantity", 5}, {"low_stock_threshold", 5}});
    // The brand and category both contain "abc", so a search for it finds this item through the
    // brand alone.
    shop.createItem(
        {{"name", "Adapter"}, {"brand", "ABC Corp"}, {"category", "abc"}, {"quantity", 0}, {"low_stock_threshold", 5}});
    shop.createItem({{"name", "Plug 50%"}, {"quantity", 3}});

    // Takes the query with its leading "?" and returns the names in list order. It checks with
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    auto names = [&](const std::string& query) {
        std::vector<std::string> out;
        HttpResponse r = shop.get("/api/stock/items" + query);
        EXPECT_EQ(r.status, 200) << query;
        // Held in a local so that the array the loop walks lives as long as the loop.
        json::Value answer = r.json();
        for (const auto& item : answer.at("items").as_array()) {
            out.emplace_back(item.at("name").as_string());
        }
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(""), (Names{"Plug 50%", "Adapter", "Blue cable", "Red Cable"}));
    // A search of blanks only counts as no search.
    EXPECT_EQ(names("?search=%20%20"), names(""));
    EXPECT_EQ(names("?search=CABLE"), (Names{"Blue cable", "Red Cable"}));
    EXPECT_EQ(names("?search=abc"), (Names{"Adapter"})); // brand, not the category "abc"
    // The search also covers the item code, again without regard to case: all four codes contain
    // "ITM-0000".
    EXPECT_EQ(names("?search=itm-0000"), names(""));
    EXPECT_EQ(names("?search=b_ue"), (Names{"Blue cable"})); // typed wildcards act as wildcards
    // Unlike the search, the category filter compares exactly, so "cables" on the blue item does
    // not match.
    EXPECT_EQ(names("?category=Cables"), (Names{"Red Cable"}));
    EXPECT_EQ(names("?category=All%20Categories"), names(""));
    // Only the exact text "All Categories" switches the filter off; in lower case it is an
    // ordinary category that no item has.
    EXPECT_EQ(names("?category=all%20categories"), Names{});
    // Blue cable has 5 with a threshold of 5, and being equal counts as low. Adapter, with 0, is
    // out of stock and not low as well.
    EXPECT_EQ(names("?status=Low%20Stock"), (Names{"Blue cable"}));
    EXPECT_EQ(names("?status=In%20Stock"), (Names{"Plug 50%", "Red Cable"}));
    EXPECT_EQ(names("?status=Out%20of%20Stock"), (Names{"Adapter"}));
    // An unknown status is ignored and gives the whole list, whereas an unknown category gives an
    // empty one.
    EXPECT_EQ(names("?status=low%20stock"), names(""));
    EXPECT_EQ(names("?status=All"), names(""));

    HttpResponse plain = shop.get("/api/stock/items?search=red");
    // Lists leave the image data blank by default but keep the image name, so a client can tell
    // that there is an image to fetch.
    EXPECT_EQ(plain.json().at("items").at(0).at("image_data"), "");
    EXPECT_EQ(plain.json().at("items").at(0).at("image_name"), "cable.png");
    // The flag is compared exactly: "True" does not switch images on, "true" does.
    EXPECT_EQ(shop.get("/api/stock/items?search=red&include_images=True").json().at("items").at(0).at("image_data"),
              "");
    EXPECT_EQ(shop.get("/api/stock/items?search=red&include_images=true").json().at("items").at(0).at("image_data"),
              "AAAA");

    // Each entry of the list is written as the item's own answer: the same
    // keys in the same order and the same values.
    json::Value listed = shop.get("/api/stock/items?include_images=true").json();
    ASSERT_EQ(listed.at("items").as_array().size(), 4u);
    for (const auto& item : listed.at("items").as_array()) {
        std::string id(item.at("id").as_string());
        // Compares the serialized text, since comparing the objects themselves need not notice a
        // different key order.
        EXPECT_EQ(json::stringify(item), json::stringify(shop.get("/api/stock/items/" + id).json()));
    }

    // An update moves the item to the top.
    std::string red = std::string(plain.json().at("items").at(0).at("id").as_string());
    shop.patch("/api/stock/items/" + red, json::Object{{"name", "Red Cable"}, {"category", "Cables"}});
    // This item was created first and so stood last until the update.
    EXPECT_EQ(names("").front(), "Red Cable");
}

TEST_F(StockItemsTest, ListPagesFollowTheirCursorWithoutOverlapOrGap) {
    Shop shop(server());
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"}) {
        shop.createItem({{"name", name}, {"category", "Pages"}, {"quantity", 1}});
    }
    // Lies outside the "Pages" category, so that the filtered walks have something to leave out.
    shop.createItem({{"name", "Other"}, {"category", "Else"}, {"quantity", 1}});
    // Four items share one update and creation time: only the id keeps them apart.
    pool().exec("UPDATE stock_items SET updated_at = '2026-01-01T00:00:00.123456Z', "
                "created_at = '2026-01-01T00:00:00.123456Z' WHERE business_id = $1 AND name IN ('B', 'C', 'D', 'E')",
                {shop.businessId()});

    // Collects the names over all pages by passing each next_cursor back. The filter is ready
    // query text that begins with "&", or is empty.
    auto walk = [&](const std::string& filter, const std::string& size) {
        std::vector<std::string> names;
        std::string cursor;
        // The cap keeps a cursor that never runs out from hanging the test; eight items in pages
        // of one stay well below twenty.
        for (int page = 0; page < 20; ++page) {
            std::string path = "/api/stock/items?page_size=" + size + filter;
            if (!cursor.empty()) {
                path += "&cursor=" + cursor;
            }
            HttpResponse r = shop.get(path);
            EXPECT_EQ(r.status, 200) << path << " " << r.body;
            json::Value answer = r.json();
            auto items = answer.at("items").as_array();
            EXPECT_LE(items.size(), std::stoul(size));
            for (const auto& item : items) {
                names.emplace_back(item.at("name").as_string());
            }
            // A paged answer always has this key; an empty string marks the last page.
            cursor = std::string(answer.at("next_cursor").as_string());
            if (cursor.empty()) {
                return names;
            }
        }
        ADD_FAILURE() << "the pages did not end";
        return names;
    };
    // Reads the same list unpaged. The "x=1" is a filler parameter that lets the filter start with
    // "&" here too, and without a page size the answer must not hold a next_cursor key at all.
    auto whole = [&](const std::string& filter) {
        std::vector<std::string> names;
        json::Value answer = shop.get("/api/stock/items?x=1" + filter).json();
        EXPECT_FALSE(answer.as_object().contains("next_cursor"));
        for (const auto& item : answer.at("items").as_array()) {
            names.emplace_back(item.at("name").as_string());
        }
        return names;
    };
    // Pages of every size give each item of the list once, in one order
    // (the list's, ties by id); the filters still apply.
    auto sorted = [](std::vector<std::string> names) {
        // Works on its own copy, so the caller's list keeps its order.
        std::sort(names.begin(), names.end());
        return names;
    };
    // Pages of one put a cursor between every two neighbours, the tied items included, so this
    // walk serves as the reference order.
    const std::vector<std::string> order = walk("", "1");
    EXPECT_EQ(sorted(order), sorted(whole("")));
    // B to E share the older time and come last. Their order among themselves depends on ids the
    // test does not know, so only the first four names are fixed.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"Other", "G", "F", "A"}));
    // With size 3 the pages are 3, 3 and 2 items, and the tied group is split between the last
    // two. Size 8 fits the list exactly, and 5000 is the largest size allowed.
    for (const std::string size : {"2", "3", "8", "5000"}) {
        EXPECT_EQ(walk("", size), order) << size;
        // Removing the one item outside the category from the reference order gives what the
        // filtered walk must return, in the same order.
        std::vector<std::string> pages = order;
        std::erase(pages, "Other");
        EXPECT_EQ(walk("&category=Pages", size), pages) << size;
    }

    // The reason needs to be only a part of the message, which is why it is looked up with find
    // below.
    struct Refused {
        std::string query;
        std::string reason;
    };
    // The accepted cursors are two whole numbers and a UUID joined by "_". "2x" shows that a
    // number must be read to its end. The twenty nines do not fit in 64 bits. The last four
    // cursors do fit but hold a time outside the database's range, in the first or the second
    // place; two of them miss it by exactly one.
    const std::vector<Refused> refused{
        {"page_size=0", "page size must be a whole number from 1 to 5000"},
        {"page_size=5001", "page size must be a whole number from 1 to 5000"},
        {"page_size=-1", "page size must be a whole number from 1 to 5000"},
        {"page_size=2x", "page size must be a whole number from 1 to 5000"},
        {"cursor=1_1_00000000-0000-0000-0000-000000000000", "cursor needs a page size"},
        {"page_size=2&cursor=1_1", "invalid cursor"},
        {"page_size=2&cursor=1_1_nope'%20OR%201=1--", "invalid cursor"},
        {"page_size=2&cursor=99999999999999999999_1_00000000-0000-0000-0000-000000000000", "invalid cursor"},
        // Times the database cannot hold, before and after its range.
        {"page_size=2&cursor=-922337203685477580_0_00000000-0000-0000-0000-000000000000", "invalid cursor"},
        {"page_size=2&cursor=0_-210866803200000001_00000000-0000-0000-0000-000000000000", "invalid cursor"},
        {"page_size=2&cursor=9223372036854775807_0_00000000-0000-0000-0000-000000000000", "invalid cursor"},
        {"page_size=2&cursor=0_9222424646400000001_00000000-0000-0000-0000-000000000000", "invalid cursor"},
    };
    for (const Refused& c : refused) {
        HttpResponse r = shop.get("/api/stock/items?" + c.query);
        EXPECT_EQ(r.status, 400) << c.query;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.query;
        EXPECT_NE(std::string(errorOf(r).at("message").as_string()).find(c.reason), std::string::npos) << c.query;
    }
    // The first and last times the database holds still read as a page.
    for (const char* edge : {"-210866803200000000", "9222424646400000000"}) {
        // Puts the edge value in both time places. Only the status counts, as the page may well be
        // empty.
        HttpResponse r = shop.get(std::string("/api/stock/items?page_size=2&cursor=") + edge + "_" + edge +
                                  "_00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(r.status, 200) << edge << " " << r.body;
    }
}

TEST_F(StockItemsTest, StockStatusFollowsQuantityAndThreshold) {
    Shop shop(server());
    struct Case {
        double quantity;
        double threshold;
        const char* status;
    };
    // Zero wins over the threshold, a quantity equal to the threshold is low, and 5.5 against 5
    // shows that fractions count. With a threshold of 0 no positive stock is ever low.
    const Case cases[] = {{0, 5, "Out of Stock"}, {5, 5, "Low Stock"}, {5.5, 5, "In Stock"}, {3, 0, "In Stock"}};
    for (const Case& c : cases) {
        json::Object item =
            shop.createItem({{"name", "S"}, {"quantity", c.quantity}, {"low_stock_threshold", c.threshold}});
        EXPECT_EQ(item.at("stock_status"), c.status) << c.quantity << "/" << c.threshold;
    }
    // Stock sold below zero (the database allows it) reads as out of stock.
    std::string id = idOf(shop.createItem({{"name", "Oversold"}, {"quantity", 1}}));
    // Written straight to the table, because the create route refuses a negative quantity.
    pool().exec("UPDATE stock_items SET quantity = -2 WHERE id = $1", {id});
    EXPECT_EQ(shop.get("/api/stock/items/" + id).json().at("stock_status"), "Out of Stock");
}

TEST_F(StockItemsTest, ImageCategoriesAndBrands) {
    Shop shop(server());
    // Compares whole bodies, so that an empty result must be an empty array and not null or a
    // missing key.
    EXPECT_EQ(shop.get("/api/stock/categories").body, R"({"categories":[]})");
    EXPECT_EQ(shop.get("/api/stock/brands").body, R"({"brands":[]})");
    EXPECT_EQ(shop.get("/api/stock/items").body, R"({"items":[]})");

    std::string withImage = idOf(shop.createItem(
        {{"name", "A"}, {"category", "Tools"}, {"brand", "Bosch"}, {"image_data", "data:image/png;base64,iVBO"}}));
    // Differs from the first item's category and brand only in case, to show that the lists keep
    // both spellings.
    std::string without = idOf(shop.createItem({{"name", "B"}, {"category", "tools"}, {"brand", "bosch"}}));
    shop.createItem({{"name", "C"}, {"category", "Tools"}});
    // Archived right away, so its category and brand must be missing from the lists below.
    std::string archived = idOf(shop.createItem({{"name", "D"}, {"category", "Zed"}, {"brand", "Zed"}}));
    shop.del("/api/stock/items/" + archived);

    EXPECT_EQ(shop.get("/api/stock/items/" + withImage + "/image").body,
              R"({"image_data":"data:image/png;base64,iVBO"})");
    // An item without an image answers with an empty string rather than an error.
    EXPECT_EQ(shop.get("/api/stock/items/" + without + "/image").body, R"({"image_data":""})");
    // "Tools" is used by two items but listed once. The third item has no brand, and the brand
    // list holds no empty entry for it.
    EXPECT_EQ(shop.get("/api/stock/categories").body, R"({"categories":["Tools","tools"]})");
    EXPECT_EQ(shop.get("/api/stock/brands").body, R"({"brands":["Bosch","bosch"]})");
}

TEST_F(StockItemsTest, GuardsAndPermissions) {
    Shop owner(server());
    std::string id = idOf(owner.createItem({{"name", "Guarded"}, {"quantity", 2}}));
    // A second user in the owner's business who holds only stock.view, so the item does exist for
    // this user and a 403 cannot be mistaken for a 404.
    Shop viewer(server(), owner.businessId(), "cashier", {"stock.view"});

    EXPECT_EQ(viewer.get("/api/stock/items").status, 200);
    EXPECT_EQ(viewer.get("/api/stock/items/" + id + "/movements").status, 200);
    const std::pair<std::string, std::string> refused[] = {
        {"POST", "/api/stock/items"},         {"POST", "/api/stock/items/" + id + "/restocks"},
        {"POST", "/api/stock/import"},        {"PATCH", "/api/stock/items/" + id},
        {"DELETE", "/api/stock/items/" + id},
    };
    for (const auto& [method, path] : refused) {
        // One body serves all the routes; it would do for a create or a restock, so the refusal
        // there comes from the missing permission and not from the input.
        HttpResponse r = viewer.send(method, path, R"({"name":"X","quantity":1})");
        EXPECT_EQ(r.status, 403) << method << " " << path;
        EXPECT_EQ(errorOf(r).at("code"), "permission_denied") << method << " " << path;
    }

    // Sent without a Shop and so without a signed-in user.
    HttpResponse anonymous = testing::request("GET", server().url("/api/stock/items"));
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(errorOf(anonymous).at("code"), "unauthorized");
    // A business header of blanks only is treated as no business at all.
    HttpResponse noBusiness = owner.get("/api/stock/items", {{"X-Business-ID", "  "}});
    EXPECT_EQ(noBusiness.status, 400);
    EXPECT_EQ(errorOf(noBusiness).at("code"), "missing_business");
}

TEST_F(StockItemsTest, WritesRaiseTheirEventsOnce) {
    Shop shop(server());
    // Lists the four events in the business's notification rules before the first write, so that
    // each write below finds its rule in place.
    pool().exec("INSERT INTO business_settings (business_id, notification_rules) "
                "VALUES ($1, ARRAY['stock.created', 'stock.edited', 'stock.deleted', 'stock.restocked'])",
                {shop.businessId()});
    std::string id = idOf(shop.createItem({{"name", "Lamp"}}));
    shop.patch("/api/stock/items/" + id, json::Object{{"name", "Lamp 2"}});
    // Sent twice unchanged; the request id makes the second call a replay of the first.
    json::Object restock{{"request_id", "r-1"}, {"quantity", 2.5}};
    shop.restock(id, restock);
    shop.restock(id, restock); // a replay raises nothing
    shop.del("/api/stock/items/" + id);

    auto count = [&] {
        return pool()
            .exec("SELECT count(*) FROM notifications WHERE business_id = $1", {shop.businessId()})[0]
            .get<std::int64_t>(0);
    };
    // The notifications may appear after the HTTP answers, so the test polls for them. It waits
    // for at least four, so that an extra one fails the exact count below and not this wait.
    veltmark::testing::eventually([&] { return count() >= 4; });
    // A stray fifth event (the replay's) would show within this pause; the
    // test cannot fail for want of it, only miss such a fault.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Sorting by event key gives a fixed order that matches the expected rows, whatever order the
    // events were stored in. COALESCE turns the missing quantity of three of the events into an
    // empty string.
    db::Result rows = pool().exec("SELECT event_key, title, body, route, payload->>'item_id', "
                                  "COALESCE(payload->>'quantity', ''), actor_user_id::text "
                                  "FROM notifications WHERE business_id = $1 ORDER BY event_key",
                                  {shop.businessId()});
    ASSERT_EQ(rows.size(), 4u);
    // Texts use the name the item had at that moment: "Lamp" at its creation, "Lamp 2" from the
    // update on. The deleted event leads to the stock page, since the item's own page is gone.
    const std::vector<std::string> expected[] = {
        {"stock.created", "Stock item created", "Lamp was added to stock.", "stock:item:" + id, id, ""},
        {"stock.deleted", "Stock item deleted", "Lamp 2 was deleted from stock.", "stock", id, ""},
        {"stock.edited", "Stock item updated", "Lamp 2 was updated.", "stock:item:" + id, id, ""},
        {"stock.restocked", "Stock restocked", "Lamp 2 was restocked by 2.5 units.", "stock:item:" + id, id, "2.5"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // Covers columns 0 to 5; column 6, the acting user, is the same for every row and is
        // checked after this loop.
        for (int col = 0; col < 6; ++col) {
            EXPECT_EQ(rows[i].get<std::string>(col), expected[i][col]) << i << "/" << col;
        }
        EXPECT_EQ(rows[i].get<std::string>(6), shop.userId());
    }
}

TEST_F(StockItemsTest, FailuresWriteOneLogLine) {
    Shop shop(server());
    ::testing::internal::CaptureStderr();
    // Capturing starts only after the shop is set up, so the log holds what these three failing
    // requests write.
    shop.post("/api/stock/items", json::Object{{"name", ""}});
    shop.get("/api/stock/items/00000000-0000-0000-0000-000000000000");
    shop.get("/api/stock/items/abc%0Aforged%20line");
    std::string log = ::testing::internal::GetCapturedStderr();
    // The encoded line break in the path must not turn into a real one, or a single request could
    // write what looks like a second log line.
    EXPECT_EQ(log.find("\nforged line"), std::string::npos) << log;
    EXPECT_NE(log.find("path=/api/stock/items/abc%0Aforged%20line"), std::string::npos) << log;
    // The log gives the service's own error text after the operation, status, method, path and
    // client.
    EXPECT_NE(log.find("stock create_item failed status=400 method=POST path=/api/stock/items client=127.0.0.1 "
                       "error=invalid stock input: product name is required"),
              std::string::npos)
        << log;
    // This id is a well-formed UUID that names no item. The log keeps the internal wording "stock
    // item not found", which differs from the sentence sent to the client.
    EXPECT_NE(log.find("stock get_item failed status=404 method=GET "
                       "path=/api/stock/items/00000000-0000-0000-0000-000000000000 client=127.0.0.1 "
                       "error=stock item not found"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace veltmark::stocktest
