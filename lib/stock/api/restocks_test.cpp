// Guarantees restocks, their edits and deletions, the movement reads and the
// serial-availability rule over HTTP on a real database, with the item's
// quantity always equal to the sum of its movements.

#include "lib/stock/api/testing/stock_harness.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace veltmark::stocktest {
namespace {

// Drives the stock endpoints through a Shop, the caller for one business, then reads the result
// back over HTTP and straight from the database. Each case creates its own items; restocks, edits,
// deletions and imports go through the API, while sales and storefront orders are inserted as rows
// through the pool. The fixture's helpers supply a common starting item, compare the stored
// quantity with the movement sum, and run tables of serial writes. Many cases find a movement by
// its position in the newest-first list, so index 0 must be read right after the write it stands
// for.
class StockRestocksTest : public StockTest {
protected:
    /// An item of 3 units at cost 40 and selling 70 restocked by 10 units at
    /// cost 50 and selling 80: the state most cases start from.
    struct Restocked {
        std::string itemId;
        // The restock's movement, not the "initial" one that the creation wrote; only the restock
        // can be edited or deleted.
        std::string movementId;
    };
    // Leaves the item at 3 + 10 = 13 units with cost 50 and selling price 80, an "initial"
    // movement of 3, a restock movement of 10 and one expense for the restock. Cases that edit or
    // delete compute their expected numbers from these.
    Restocked restockedItem(const Shop& shop) {
        json::Object item =
            shop.createItem({{"name", "Kettle"}, {"cost_price", 40}, {"selling_price", 70}, {"quantity", 3}});
        std::string itemId(item.at("id").as_string());
        shop.restock(itemId, {{"quantity", 10}, {"cost_price", 50}, {"selling_price", 80}, {"notes", " batch 2 "}});
        // The restock's answer is the item, so the movement's id has to come from the list. Index
        // 0 is the restock because the list is newest first and nothing has been written since.
        std::string movementId(shop.movements(itemId)[0].at("id").as_string());
        return {itemId, movementId};
    }

    // Converts instead of reading a double directly, so an answer written as 13 and one written as
    // 9.5 compare the same way.
    static double number(const json::Value& v, std::string_view key) { return v.at(key).to_number<double>(); }

    // Compares the item's stored quantity with the sum of its movements. A case that inserts a
    // movement by SQL without also updating the item's quantity breaks this equality by itself and
    // cannot use the check.
    void expectConsistent(const std::string& itemId) {
        QuantityCheck check = quantityCheck(pool(), itemId);
        EXPECT_EQ(check.quantity, check.movementSum);
    }

    /// A write naming serials, refused for `serial` or, when that is none,
    /// accepted.
    struct SerialWrite {
        const char* label;
        // "POST" posts the body; any other text is sent as a PATCH.
        std::string method;
        std::string path;
        json::Object body;
        // The serial as the message names it, that is trimmed: a body with " P1 " expects "P1"
        // here. A null pointer marks a write that must succeed.
        const char* serial;
    };
    /// Sends each write; a refused one answers "invalid stock input: serial
    /// <serial> <refusal>".
    static void expectSerialWrites(const Shop& shop, std::initializer_list<SerialWrite> writes,
                                   const std::string& refusal) {
        // The writes run in order against the same shop, and the accepted ones stay stored. A
        // later entry therefore sees the serials of the earlier ones, and the quantities checked
        // after the table depend on which entries were accepted.
        for (const SerialWrite& w : writes) {
            HttpResponse r = w.method == "POST" ? shop.post(w.path, w.body) : shop.patch(w.path, w.body);
            if (w.serial == nullptr) {
                // The tables mix creations with restocks and edits, so either success status is
                // accepted.
                EXPECT_TRUE(r.status == 200 || r.status == 201) << w.label << r.body;
                continue;
            }
            EXPECT_EQ(r.status, 400) << w.label << r.body;
            EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << w.label;
            // The whole message is compared, which also fixes which serial is reported when a body
            // names several: of "N1" and " P1 " only the one in stock may appear.
            EXPECT_EQ(std::string(errorOf(r).at("message").as_string()),
                      "invalid stock input: serial " + std::string(w.serial) + " " + refusal)
                << w.label;
        }
    }
};

TEST_F(StockRestocksTest, RestockAddsUnitsReplacesPricesAndBooksTheExpense) {
    Shop shop(server());
    json::Object item =
        shop.createItem({{"name", "Kettle"}, {"cost_price", 40}, {"selling_price", 70}, {"quantity", 3}});
    std::string id(item.at("id").as_string());
    HttpResponse r = shop.post("/api/stock/items/" + id + "/restocks", json::Object{{"quantity", 10},
                                                                                    {"cost_price", 50},
                                                                                    {"selling_price", 80},
                                                                                    {"notes", " batch 2 "},
                                                                                    {"serials", json::Array{"K1"}}});
    ASSERT_EQ(r.status, 200) << r.body;
    // The units add up, 3 + 10 = 13, but the prices are replaced: an average over the units would
    // give a cost of about 47.69 instead of 50.
    EXPECT_EQ(number(r.json(), "quantity"), 13);
    EXPECT_EQ(number(r.json(), "cost_price"), 50);
    EXPECT_EQ(number(r.json(), "selling_price"), 80);

    json::Array movements = shop.movements(id);
    ASSERT_EQ(movements.size(), 2u);
    EXPECT_EQ(movements[0].at("movement_type"), "restock"); // newest first
    EXPECT_EQ(number(movements[0], "quantity_delta"), 10);
    // The notes were sent as " batch 2 " and are stored without the surrounding spaces.
    EXPECT_EQ(movements[0].at("notes"), "batch 2");
    EXPECT_EQ(movements[0].at("serials"), json::Array{"K1"});
    EXPECT_EQ(movements[1].at("movement_type"), "initial");
    // The expense is looked up by the movement's id, which ties it to this one restock and not to
    // the item as a whole.
    auto ledger = stockLedger(pool(), shop.businessId(), std::string(movements[0].at("id").as_string()));
    ASSERT_EQ(ledger.size(), 1u);
    // The amount is quantity times the new cost with a negative sign, 10 x 50 = 500; the 3 units
    // from the creation have no part in it.
    EXPECT_EQ(ledger[0], std::make_pair(std::string("-500.00"), std::string("Stock restock: Kettle")));
    expectConsistent(id);

    // A free restock writes no expense and still replaces the cost.
    json::Object free = shop.restock(id, {{"quantity", 1}, {"cost_price", 0}, {"selling_price", 80}});
    // Zero is taken as a real cost and replaces the 50; it is not read as "keep the old price".
    EXPECT_EQ(number(free, "cost_price"), 0);
    std::string freeMovement(shop.movements(id)[0].at("id").as_string());
    EXPECT_TRUE(stockLedger(pool(), shop.businessId(), freeMovement).empty());
}

TEST_F(StockRestocksTest, RestockRefusals) {
    Shop shop(server());
    // Created without a quantity, so the item starts with no movement at all. The last check of
    // the case relies on this.
    std::string id(shop.createItem({{"name", "Pan"}}).at("id").as_string());
    struct Case {
        json::Object body;
        const char* message;
    };
    // Each body breaks one rule only, so the message shows which check refused it. The price cases
    // carry a valid quantity of 1 because a bad quantity has a refusal of its own.
    const Case cases[] = {
        {{{"quantity", 0}}, "invalid stock input: quantity must be greater than zero"},
        {{{"quantity", -1}}, "invalid stock input: quantity must be greater than zero"},
        {{{"quantity", 1}, {"cost_price", -1}}, "invalid stock input: cost price cannot be negative"},
        {{{"quantity", 1}, {"selling_price", -1}}, "invalid stock input: selling price cannot be negative"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/stock/items/" + id + "/restocks", c.body);
        EXPECT_EQ(r.status, 400) << c.message;
        EXPECT_EQ(errorOf(r).at("message"), c.message);
    }
    // The delete archives the item. A valid restock is then refused as "not found", with a 404
    // instead of the 400 given for bad input.
    shop.del("/api/stock/items/" + id);
    HttpResponse archived = shop.post("/api/stock/items/" + id + "/restocks", json::Object{{"quantity", 1}});
    EXPECT_EQ(archived.status, 404);
    EXPECT_EQ(errorOf(archived).at("code"), "stock_item_not_found");
    // Movements of an archived item can still be listed, so the empty list shows that none of the
    // five refused restocks left a row behind.
    EXPECT_TRUE(shop.movements(id).empty());
}

TEST_F(StockRestocksTest, RepeatedRestockReplaysWithoutAddingStock) {
    Shop shop(server());
    std::string id(shop.createItem({{"name", "Mug"}, {"quantity", 1}, {"image_data", "AAAA"}}).at("id").as_string());
    // The request id together with the device id identifies the write; sending the same pair again
    // is what makes the second call a repeat.
    json::Object body{{"request_id", "restock-1"}, {"device_id", "till"}, {"quantity", 5}};
    EXPECT_EQ(shop.restock(id, body).at("image_data"), "AAAA");
    json::Object again = shop.restock(id, body);
    // 1 + 5 = 6; applying the repeat as a new restock would give 11.
    EXPECT_EQ(number(again, "quantity"), 6);
    // The replayed answer leaves the image text out, although the first answer carried "AAAA". A
    // client must not read the empty text as a removed image.
    EXPECT_EQ(again.at("image_data"), "");
    // One movement from the creation and one from the restock; the repeat adds none.
    EXPECT_EQ(shop.movements(id).size(), 2u);
    expectConsistent(id);
}

TEST_F(StockRestocksTest, EditMovesTheItemByTheDifference) {
    Shop shop(server());
    auto [itemId, movementId] = restockedItem(shop);
    std::string path = "/api/stock/items/" + itemId + "/movements/" + movementId;

    HttpResponse r = shop.patch(path, json::Object{{"quantity", 4},
                                                   {"cost_price", 45},
                                                   {"selling_price", 90},
                                                   {"notes", "fixed"},
                                                   {"serials", json::Array{"X"}}});
    ASSERT_EQ(r.status, 200) << r.body;
    // A PATCH answers with the movement, unlike a restock, which answers with the item. The item
    // is therefore fetched separately below.
    EXPECT_EQ(number(r.json(), "quantity_delta"), 4);
    EXPECT_EQ(r.json().at("notes"), "fixed");
    EXPECT_EQ(r.json().at("serials"), json::Array{"X"});
    json::Value item = shop.get("/api/stock/items/" + itemId).json();
    // The restock goes from 10 units to 4, so the item moves by -6: 13 - 6 = 7. Its prices become
    // those of the edit.
    EXPECT_EQ(number(item, "quantity"), 7);
    EXPECT_EQ(number(item, "cost_price"), 45);
    EXPECT_EQ(number(item, "selling_price"), 90);
    // Comparing the whole list shows that the expense was replaced: one row of 4 x 45 = 180
    // remains and the former 500 is gone.
    EXPECT_EQ(stockLedger(pool(), shop.businessId(), movementId),
              (std::vector<std::pair<std::string, std::string>>{{"-180.00", "Stock restock: Kettle"}}));

    // Cost 0 removes the expense; a cost again writes a new one.
    shop.patch(path, json::Object{{"quantity", 4}, {"cost_price", 0}});
    EXPECT_TRUE(stockLedger(pool(), shop.businessId(), movementId).empty());
    shop.patch(path, json::Object{{"quantity", 2}, {"cost_price", 10}});
    EXPECT_EQ(stockLedger(pool(), shop.businessId(), movementId).size(), 1u);
    // The last edit lowers the restock from 4 units to 2, so the item goes from 7 to 5. The edit
    // to cost 0 in between kept the 4 units and moved nothing.
    EXPECT_EQ(number(shop.get("/api/stock/items/" + itemId).json(), "quantity"), 5);
    expectConsistent(itemId);
}

TEST_F(StockRestocksTest, EditOrDeleteBelowZeroChangesNothing) {
    Shop shop(server());
    auto [itemId, movementId] = restockedItem(shop);
    // Ten of the thirteen units are sold.
    pool().exec("UPDATE stock_items SET quantity = quantity - 10 WHERE id = $1", {itemId});
    // The sale needs both statements: the update lowers the item from 13 to 3, and this row
    // records the same -10. Without it the consistency check at the end would fail before any edit
    // was tried.
    pool().exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta) "
                "VALUES ($1, $2, 'sale', -10)",
                {shop.businessId(), itemId});
    std::string path = "/api/stock/items/" + itemId + "/movements/" + movementId;

    // Both requests are sent, PATCH first, before the loop checks either answer. With 3 units
    // left, the edit would give 3 + (1 - 10) = -6 and the deletion 3 - 10 = -7, so both are
    // refused.
    for (const HttpResponse& r : {shop.patch(path, json::Object{{"quantity", 1}}), shop.del(path)}) {
        EXPECT_EQ(r.status, 404);
        // A correction that would go below zero is answered with the same code as a missing item,
        // not with an input error.
        EXPECT_EQ(errorOf(r).at("code"), "stock_item_not_found");
    }
    EXPECT_EQ(number(shop.get("/api/stock/items/" + itemId).json(), "quantity"), 3);
    EXPECT_EQ(number(shop.get(path).json(), "quantity_delta"), 10);
    // The expense must survive with the movement; a refusal that kept only part of the correction
    // would leave the ledger and the stock telling different stories.
    EXPECT_EQ(stockLedger(pool(), shop.businessId(), movementId).size(), 1u);
    expectConsistent(itemId);
}

TEST_F(StockRestocksTest, DeleteTakesTheRestockBack) {
    Shop shop(server());
    auto [itemId, movementId] = restockedItem(shop);
    std::string path = "/api/stock/items/" + itemId + "/movements/" + movementId;
    // The ids that make the deletion repeatable travel as headers here, while the restock sends
    // them in its body.
    HttpResponse r = shop.del(path, {{"X-Request-ID", "del-1"}, {"X-Device-ID", "till"}});
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");
    json::Value item = shop.get("/api/stock/items/" + itemId).json();
    EXPECT_EQ(number(item, "quantity"), 3);
    // Only the units are taken back, 13 - 10 = 3. The cost stays at the restock's 50 and does not
    // return to the 40 from before it.
    EXPECT_EQ(number(item, "cost_price"), 50);
    EXPECT_EQ(shop.get(path).status, 404);
    EXPECT_TRUE(stockLedger(pool(), shop.businessId(), movementId).empty());
    // The repeat replays; a fresh request finds nothing to delete.
    EXPECT_EQ(shop.del(path, {{"X-Request-ID", "del-1"}, {"X-Device-ID", "till"}}).status, 204);
    // Without the request id this counts as a new deletion, so it meets the missing movement
    // instead of replaying the 204.
    HttpResponse gone = shop.del(path);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(errorOf(gone).at("code"), "stock_movement_not_found");
    EXPECT_EQ(errorOf(gone).at("message"), "Stock movement not found.");
    expectConsistent(itemId);
}

TEST_F(StockRestocksTest, OnlyRestocksOfThatItemCanBeCorrected) {
    Shop shop(server());
    auto [itemId, restockId] = restockedItem(shop);
    std::string initialId(shop.movements(itemId)[1].at("id").as_string());
    // Twenty units would cover taking back the 10, so a refusal under this item can only mean that
    // the restock belongs to another one.
    std::string otherItem(shop.createItem({{"name", "Other"}, {"quantity", 20}}).at("id").as_string());
    Shop stranger(server());

    // Reading is open to a movement of any type; only corrections are limited to restocks.
    EXPECT_EQ(shop.get("/api/stock/items/" + itemId + "/movements/" + initialId).json().at("movement_type"), "initial");
    // Three ways to miss: a movement that is no restock, a restock addressed through another item,
    // and the right address used by another business. All give the same code, so the answer does
    // not tell which part was wrong.
    const std::pair<const Shop*, std::string> targets[] = {
        {&shop, "/api/stock/items/" + itemId + "/movements/" + initialId},
        {&shop, "/api/stock/items/" + otherItem + "/movements/" + restockId},
        {&stranger, "/api/stock/items/" + itemId + "/movements/" + restockId},
    };
    for (const auto& [caller, path] : targets) {
        for (const HttpResponse& r : {caller->patch(path, json::Object{{"quantity", 1}}), caller->del(path)}) {
            EXPECT_EQ(r.status, 404) << path;
            EXPECT_EQ(errorOf(r).at("code"), "stock_movement_not_found") << path;
        }
    }
    EXPECT_EQ(shop.get("/api/stock/items/" + otherItem + "/movements/" + restockId).status, 404);
    EXPECT_EQ(number(shop.get("/api/stock/items/" + itemId).json(), "quantity"), 13);

    HttpResponse badInput =
        shop.patch("/api/stock/items/" + itemId + "/movements/" + restockId, json::Object{{"quantity", 0}});
    EXPECT_EQ(errorOf(badInput).at("message"), "invalid stock input: quantity must be greater than zero");

    // Once the item is archived its restocks stay readable but cannot change.
    shop.del("/api/stock/items/" + itemId);
    std::string path = "/api/stock/items/" + itemId + "/movements/" + restockId;
    EXPECT_EQ(shop.get(path).status, 200);
    // The restock itself still exists, so the code names the item and not the movement: an
    // archived item can no longer take the change in quantity.
    EXPECT_EQ(errorOf(shop.patch(path, json::Object{{"quantity", 1}})).at("code"), "stock_item_not_found");
    EXPECT_EQ(errorOf(shop.del(path)).at("code"), "stock_item_not_found");
}

TEST_F(StockRestocksTest, AvailableSerialsFollowTheSignOfMovements) {
    Shop shop(server());
    std::string id(shop.createItem({{"name", "Router"}, {"tracking_type", "serial"}}).at("id").as_string());
    shop.restock(id, {{"quantity", 2}, {"serials", json::Array{"B2", "A1"}}});
    shop.restock(id, {{"quantity", 2}, {"serials", json::Array{"a1", ""}}});
    std::string serials = "/api/stock/items/" + id + "/serials";
    // The order is ascending with capitals before small letters, "A1" and "a1" count as two
    // serials, and the empty text sent with the second restock is not listed.
    EXPECT_EQ(shop.get(serials).body, R"({"serials":["A1","B2","a1"]})");

    // A sale takes B2; deleting the sale lists it again with a positive
    // quantity, but the sale's movement still lists it.
    for (const char* sql : {"INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, "
                            "serials) VALUES ($1, $2, 'sale', -1, ARRAY['B2'])",
                            "INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, "
                            "serials) VALUES ($1, $2, 'sale_delete', 1, ARRAY['B2'])"}) {
        pool().exec(sql, {shop.businessId(), id});
    }
    // One negative movement naming a serial hides it for good within the item; positive movements
    // are not counted against negative ones, so the later +1 for B2 changes nothing.
    EXPECT_EQ(shop.get(serials).body, R"({"serials":["A1","a1"]})");

    // Another item's movements do not count.
    std::string other(shop.createItem({{"name", "Other"}}).at("id").as_string());
    pool().exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, serials) "
                "VALUES ($1, $2, 'sale', -1, ARRAY['A1'])",
                {shop.businessId(), other});
    EXPECT_EQ(shop.get(serials).body, R"({"serials":["A1","a1"]})");
    // The other item names A1 only in a negative movement, and a serial needs a positive one to be
    // listed.
    EXPECT_EQ(shop.get("/api/stock/items/" + other + "/serials").body, R"({"serials":[]})");
}

TEST_F(StockRestocksTest, SerialAlreadyInStockIsRefusedByEveryWritePath) {
    Shop shop(server());
    std::string phone(shop.createItem({{"name", "Phone"},
                                       {"tracking_type", "serial"},
                                       {"quantity", 2},
                                       {"serials", json::Array{"P1", "P2"}}})
                          .at("id")
                          .as_string());
    std::string tablet(shop.createItem({{"name", "Tablet"}, {"tracking_type", "serial"}}).at("id").as_string());
    shop.restock(tablet, {{"quantity", 1}, {"serials", json::Array{"T1"}}});
    std::string tabletRestock(shop.movements(tablet)[0].at("id").as_string());
    // P2 leaves stock with a sale.
    pool().exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, serials) "
                "VALUES ($1, $2, 'sale', -1, ARRAY['P2'])",
                {shop.businessId(), phone});

    const std::string restockPhone = "/api/stock/items/" + phone + "/restocks";
    // Edits the movement that brought T1 in, so the same path serves both the refused change to P1
    // and the accepted edit that keeps T1.
    const std::string editTablet = "/api/stock/items/" + tablet + "/movements/" + tabletRestock;
    expectSerialWrites(shop, {
        {"restock of a serial in stock", "POST", restockPhone,
         {{"quantity", 2}, {"serials", json::Array{"N1", " P1 "}}}, "P1"},
        {"in stock in another item", "POST", restockPhone, {{"quantity", 1}, {"serials", json::Array{"T1"}}}, "T1"},
        {"creation with a serial in stock", "POST", "/api/stock/items",
         {{"name", "Watch"}, {"quantity", 1}, {"serials", json::Array{"T1"}}}, "T1"},
        {"edit to a serial in stock", "PATCH", editTablet, {{"quantity", 1}, {"serials", json::Array{"P1"}}}, "P1"},
        {"edit keeping its own serial", "PATCH", editTablet, {{"quantity", 1}, {"serials", json::Array{"T1"}}},
         nullptr},
        {"another letter case is another serial", "POST", restockPhone,
         {{"quantity", 1}, {"serials", json::Array{"p1"}}}, nullptr},
        {"a sold serial is no longer in stock", "POST", restockPhone,
         {{"quantity", 1}, {"serials", json::Array{"P2"}}}, nullptr},
        {"creation without quantity stores no serial", "POST", "/api/stock/items",
         {{"name", "Empty"}, {"quantity", 0}, {"serials", json::Array{"P1"}}}, nullptr},
    }, "already exists in stock");
    // The refused writes changed nothing: 2 at creation, p1 and P2 added.
    EXPECT_EQ(number(shop.get("/api/stock/items/" + phone).json(), "quantity"), 4);
    // N1 is missing because its restock was refused as a whole on account of P1. P2 is missing
    // although it was restocked, since the sale's movement still names it.
    EXPECT_EQ(shop.get("/api/stock/items/" + phone + "/serials").body, R"({"serials":["P1","p1"]})");
    EXPECT_EQ(shop.get("/api/stock/items/" + tablet + "/serials").body, R"({"serials":["T1"]})");

    // An archived item is not found, whatever serials the restock brings.
    std::string old(shop.createItem({{"name", "Old"}, {"tracking_type", "serial"}}).at("id").as_string());
    shop.del("/api/stock/items/" + old);
    HttpResponse archived =
        shop.post("/api/stock/items/" + old + "/restocks", json::Object{{"quantity", 1}, {"serials", json::Array{"P1"}}});
    // P1 is in stock in the phone, so this restock breaks two rules; the missing item must be the
    // one reported.
    EXPECT_EQ(errorOf(archived).at("code"), "stock_item_not_found");

    // The import's rows are refused the same way, row by row.
    HttpResponse imported = shop.post(
        "/api/stock/import",
        json::Object{{"rows", json::Array{json::Object{{"index", 2},
                                                       {"name", "Phone"},
                                                       {"tracking_type", "serial"},
                                                       {"serials", json::Array{"P1"}}}}}});
    // The import as a whole answers 200 even when its only row fails; the outcome has to be read
    // from each row's status. The row gives no quantity, yet its serial is still checked, unlike a
    // creation with quantity 0.
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.json().at("results").at(0).at("status"), "failed");
    EXPECT_EQ(imported.json().at("results").at(0).at("message"),
              "invalid stock input: serial P1 already exists in stock");
}

// One write naming a serial twice would store one unit that can never be
// sold; serials compare as the stock check compares them: trimmed, exactly,
// empty ones left out.
TEST_F(StockRestocksTest, SerialRepeatedInOneWriteIsRefusedByEveryWritePath) {
    Shop shop(server());
    std::string router(shop.createItem({{"name", "Router"}, {"tracking_type", "serial"}}).at("id").as_string());
    shop.restock(router, {{"quantity", 1}, {"serials", json::Array{"R1"}}});
    std::string restock(shop.movements(router)[0].at("id").as_string());

    const std::string restockRouter = "/api/stock/items/" + router + "/restocks";
    const std::string editRestock = "/api/stock/items/" + router + "/movements/" + restock;
    expectSerialWrites(shop, {
        {"creation", "POST", "/api/stock/items",
         {{"name", "Dup"}, {"tracking_type", "serial"}, {"quantity", 2}, {"serials", json::Array{"DUP1", "DUP1"}}},
         "DUP1"},
        {"creation, the same once trimmed", "POST", "/api/stock/items",
         {{"name", "Dup"}, {"quantity", 2}, {"serials", json::Array{" DUP1", "DUP1 "}}}, "DUP1"},
        {"restock", "POST", restockRouter, {{"quantity", 3}, {"serials", json::Array{"A", "B", "A"}}}, "A"},
        {"restock edit", "PATCH", editRestock, {{"quantity", 2}, {"serials", json::Array{"R1", "R1"}}}, "R1"},
        {"another letter case is another serial", "POST", restockRouter,
         {{"quantity", 2}, {"serials", json::Array{"C1", "c1"}}}, nullptr},
        {"empty serials are no serials", "POST", restockRouter, {{"quantity", 2}, {"serials", json::Array{"", " "}}},
         nullptr},
        {"creation without quantity stores no serial", "POST", "/api/stock/items",
         {{"name", "Empty"}, {"quantity", 0}, {"serials", json::Array{"E1", "E1"}}}, nullptr},
    }, "is listed more than once");
    // The refused writes changed nothing.
    EXPECT_EQ(shop.get("/api/stock/items/" + router + "/serials").body, R"({"serials":["C1","R1","c1"]})");
    // 1 from the first restock, 2 with C1 and c1, and 2 with the empty serials make 5; units may
    // be added without a serial for each.
    EXPECT_EQ(number(shop.get("/api/stock/items/" + router).json(), "quantity"), 5);
    expectConsistent(router);

    // An import row is refused the same way, and the rows around it go on.
    HttpResponse imported = shop.post(
        "/api/stock/import",
        json::Object{{"rows", json::Array{json::Object{{"index", 1},
                                                       {"name", "Switch"},
                                                       {"tracking_type", "serial"},
                                                       {"serials", json::Array{"S1", "S2", "S1"}}},
                                          json::Object{{"index", 2},
                                                       {"name", "Router"},
                                                       {"tracking_type", "serial"},
                                                       {"serials", json::Array{"R9", "R9"}}},
                                          json::Object{{"index", 3}, {"name", "Hub"}, {"quantity", 1}}}}});
    ASSERT_EQ(imported.status, 200) << imported.body;
    // Keeps the parsed answer alive, because results below is a reference into it.
    const json::Value answer = imported.json();
    const json::Value& results = answer.at("results");
    for (int row : {0, 1}) {
        EXPECT_EQ(results.at(row).at("status"), "failed") << row;
    }
    EXPECT_EQ(results.at(0).at("message"), "invalid stock input: serial S1 is listed more than once");
    EXPECT_EQ(results.at(1).at("message"), "invalid stock input: serial R9 is listed more than once");
    // The row after two failed ones is still created, so one row's refusal does not undo or stop
    // the others.
    EXPECT_EQ(results.at(2).at("status"), "created");
    // The second row bears the name of the existing router; its failure must leave that item at 5
    // units.
    EXPECT_EQ(number(shop.get("/api/stock/items/" + router).json(), "quantity"), 5);
}

TEST_F(StockRestocksTest, SerialsAreStoredTrimmedOnEveryWritePath) {
    Shop shop(server());
    std::string id(shop.createItem({{"name", "Phone"},
                                    {"tracking_type", "serial"},
                                    {"quantity", 1},
                                    {"serials", json::Array{" P1 "}}})
                       .at("id")
                       .as_string());
    shop.restock(id, {{"quantity", 1}, {"serials", json::Array{"\tP2"}}});
    shop.restock(id, {{"quantity", 1}, {"serials", json::Array{"P9"}}});
    // Index 0 is the restock of P9, the latest write; the edit below replaces that serial.
    std::string restockId(shop.movements(id)[0].at("id").as_string());
    HttpResponse edit = shop.patch("/api/stock/items/" + id + "/movements/" + restockId,
                                   json::Object{{"quantity", 1}, {"serials", json::Array{" P3\n"}}});
    ASSERT_EQ(edit.status, 200) << edit.body;
    // Spaces, tab and line break are gone on all three paths. P9 has disappeared because the edit
    // overwrote the movement's serials, leaving no movement that names it.
    EXPECT_EQ(shop.get("/api/stock/items/" + id + "/serials").body, R"({"serials":["P1","P2","P3"]})");

    HttpResponse imported = shop.post(
        "/api/stock/import",
        json::Object{{"rows", json::Array{json::Object{{"index", 2},
                                                       {"name", "Tablet"},
                                                       {"tracking_type", "serial"},
                                                       {"serials", json::Array{" T1", "T2 "}}}}}});
    ASSERT_EQ(imported.status, 200) << imported.body;
    // The import reports the id of the item it created, which is the way to reach it for the
    // check.
    std::string tablet(imported.json().at("results").at(0).at("item_id").as_string());
    EXPECT_EQ(shop.get("/api/stock/items/" + tablet + "/serials").body, R"({"serials":["T1","T2"]})");
}

TEST_F(StockRestocksTest, MovementsOfOtherWritersRead) {
    Shop shop(server());
    HttpResponse r = shop.get("/api/stock/items/00000000-0000-0000-0000-000000000001/movements");
    // The movement list of an unknown item is an empty list with status 200, not a 404 as for a
    // single movement.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"movements":[]})");

    // A storefront order records no user and no serials.
    std::string id(shop.createItem({{"name", "Online"}, {"quantity", 2}}).at("id").as_string());
    pool().exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, selling_price, "
                "notes) VALUES ($1, $2, 'online_sale', -1, 9.5, 'Storefront Order SAL-00001')",
                {shop.businessId(), id});
    json::Object online = shop.movements(id)[0].as_object();
    EXPECT_EQ(online.at("movement_type"), "online_sale");
    // With no user recorded the key is left out altogether, while missing serials are still
    // answered as an empty array; readers must test for created_by before using it.
    EXPECT_FALSE(online.contains("created_by"));
    EXPECT_EQ(online.at("serials"), json::Array{});
    EXPECT_EQ(online.at("selling_price").to_number<double>(), 9.5);
}

} // namespace
} // namespace veltmark::stocktest
