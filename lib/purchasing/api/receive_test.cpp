// Guarantees receiving on a real server and database: each line lands on its
// linked item, an item of the same name, brand and category (any case) or a
// new one, with one movement per line carrying its serials, quantities equal
// to their movements, the order received once; and the receipt rules, first
// failing rule first, with nothing written when one fails.

#include "lib/purchasing/api/testing/purchasing_harness.hpp"

#include <gtest/gtest.h>

namespace veltmark::purchasingtest {
namespace {

class PurchaseReceiveTest : public PurchasingTest {};

struct Movement {
    std::string type;
    std::string quantity;
    std::string cost;
    std::string selling;
    std::vector<std::string> serials;
    std::string notes;
};

std::vector<Movement> movementsOf(db::Pool& pool, const std::string& itemId) {
    std::vector<Movement> out;
    for (const db::Row row : pool.exec("SELECT movement_type, quantity_delta::text, COALESCE(cost_price::text, ''), "
                                       "COALESCE(selling_price::text, ''), serials, notes FROM stock_movements "
                                       "WHERE item_id = $1 ORDER BY created_at, id",
                                       {itemId})) {
        out.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                       row.get<std::string>(3), row.get<std::vector<std::string>>(4), row.get<std::string>(5)});
    }
    return out;
}

struct ItemRow {
    std::string name;
    std::string quantity;
    std::string cost;
    std::string selling;
    std::string tracking;
    std::string code;
};

ItemRow itemRow(db::Pool& pool, const std::string& itemId) {
    db::Result r = pool.exec("SELECT name, quantity::text, cost_price::text, selling_price::text, tracking_type, "
                             "item_code FROM stock_items WHERE id = $1",
                             {itemId});
    return {r[0].get<std::string>(0), r[0].get<std::string>(1), r[0].get<std::string>(2), r[0].get<std::string>(3),
            r[0].get<std::string>(4), r[0].get<std::string>(5)};
}

int countOf(db::Pool& pool, const std::string& sql, const std::string& businessId) {
    return pool.exec(sql, {businessId})[0].get<int>(0);
}

std::string linkOf(const json::Object& order, std::size_t index) {
    return std::string(order.at("items").as_array().at(index).at("stock_item_id").as_string());
}

TEST_F(PurchaseReceiveTest, LinesLandOnLinkedMatchedOrNewItems) {
    Shop shop(server());
    std::string linked = shop.addItem(ItemSpec("Router").qty(2));
    std::string matched = shop.addItem(ItemSpec("Cable").qty(5));
    pool().exec("UPDATE stock_items SET selling_price = 9, brand = 'Acme', category = 'Wires' WHERE id = $1",
                {matched});
    json::Object created = shop.createOrder(draft(json::Array{
        orderLine("Router", 3, 20, "bulk", linked),
        [] { auto l = orderLine("CABLE", 1.5, 2.5); l["brand"] = "acme"; l["category"] = "WIRES"; return l; }(),
        orderLine("Phone", 2, 100, "Serialized"),
        orderLine("Screw", 10, 0.1),
        orderLine("screw", 5, 0.2),
    }));
    std::string id = idOf(created);
    HttpResponse r = shop.receive(id, {{"items", json::Array{receiveLine(lineId(created, 2), {"SN-1", "SN-2"})}}});
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object order = r.json().as_object();
    EXPECT_EQ(order.at("status"), "Received");
    EXPECT_TRUE(order.contains("received_at"));
    EXPECT_EQ(order.at("items").as_array().size(), 5u);

    EXPECT_EQ(linkOf(order, 0), linked);
    EXPECT_EQ(itemRow(pool(), linked).quantity, "5.000");
    EXPECT_EQ(itemRow(pool(), linked).cost, "20.00");

    EXPECT_EQ(linkOf(order, 1), matched);
    ItemRow cable = itemRow(pool(), matched);
    EXPECT_EQ(cable.quantity, "6.500");
    EXPECT_EQ(cable.cost, "2.50");
    EXPECT_EQ(cable.selling, "9.00"); // a matched item keeps its price

    std::string phone = linkOf(order, 2);
    ItemRow phoneRow = itemRow(pool(), phone);
    EXPECT_EQ(phoneRow.tracking, "serial");
    EXPECT_EQ(phoneRow.quantity, "2.000");
    EXPECT_EQ(phoneRow.selling, "100.00");
    EXPECT_EQ(phoneRow.code, ""); // items made by receiving take no number
    auto phoneMoves = movementsOf(pool(), phone);
    ASSERT_EQ(phoneMoves.size(), 1u);
    EXPECT_EQ(phoneMoves[0].type, "purchase_receive");
    EXPECT_EQ(phoneMoves[0].serials, (std::vector<std::string>{"SN-1", "SN-2"}));
    EXPECT_EQ(phoneMoves[0].cost, "100.00");
    EXPECT_EQ(phoneMoves[0].selling, "100.00");
    EXPECT_EQ(phoneMoves[0].notes, "Received from purchase order " + id);

    // Two lines of one new item make one item holding both.
    EXPECT_EQ(linkOf(order, 3), linkOf(order, 4));
    ItemRow screw = itemRow(pool(), linkOf(order, 3));
    EXPECT_EQ(screw.quantity, "15.000");
    EXPECT_EQ(screw.cost, "0.20");
    EXPECT_EQ(screw.selling, "0.10");
    EXPECT_EQ(movementsOf(pool(), linkOf(order, 3)).size(), 2u);

    for (const std::string& item : {linked, matched, phone, linkOf(order, 3)}) {
        QuantityCheck check = quantityCheck(pool(), item);
        EXPECT_EQ(check.quantity, check.movementSum) << item;
    }
    EXPECT_EQ(json::stringify(shop.order(id).at("items")), json::stringify(order.at("items")));
}

TEST_F(PurchaseReceiveTest, ReceiptRefusalsWriteNothing) {
    Shop shop(server());
    Shop other(server());
    other.addItem(ItemSpec("Elsewhere").qty(1).serial({"THEIRS"}));
    shop.addItem(ItemSpec("Old phone").qty(1).serial({"Known-1"}));
    shop.addItem(ItemSpec("Old tablet").qty(1).serial({"ÉTÉ-7"}));
    std::string serialItem = shop.addItem(ItemSpec("Tablet").qty(0));
    pool().exec("UPDATE stock_items SET tracking_type = 'serial' WHERE id = $1", {serialItem});
    std::string otherOrder = idOf(shop.createOrder(draft(json::Array{orderLine("X", 1, 1)})));
    std::string foreignLine = lineId(shop.order(otherOrder), 0);

    json::Object order = shop.createOrder(draft(json::Array{orderLine("Phone", 3, 10, "serial"),
                                                            orderLine("Bolt", 2, 1)}));
    std::string id = idOf(order);
    std::string phone = lineId(order, 0);
    std::string bolt = lineId(order, 1);
    struct Case {
        const char* name;
        json::Array items;
        const char* message;
    };
    const Case cases[] = {
        {"too few serials", json::Array{receiveLine(phone, {"A", "B"})},
         "invalid purchase receive: Phone needs 3 serials before receiving"},
        {"serials for a bulk line", json::Array{receiveLine(phone, {"A", "B", "C"}), receiveLine(bolt, {"X", "Y"})},
         "invalid purchase receive: Bolt is a bulk item and cannot receive serials"},
        {"a line of another order", json::Array{receiveLine(phone, {"A", "B", "C"}), receiveLine(foreignLine, {})},
         ""}, // names the line: filled in below
        {"a serial already in stock, any case", json::Array{receiveLine(phone, {"A", "known-1", "C"})},
         "invalid purchase receive: serial known-1 already exists in stock"},
        {"blank line id", json::Array{receiveLine(" ", {})},
         "invalid purchase input: purchase line id is required for receiving"},
        // Letter case is folded as the database folds it, beyond ASCII.
        {"one serial twice on a line, any case", json::Array{receiveLine(phone, {"SNÉ1", "SNé1", "C"})},
         "invalid purchase input: duplicate serial SNé1 in the same purchase line"},
        {"a serial already in stock, any case beyond ASCII", json::Array{receiveLine(phone, {"A", "été-7", "C"})},
         "invalid purchase receive: serial été-7 already exists in stock"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.receive(id, {{"items", c.items}});
        EXPECT_EQ(r.status, 400) << c.name;
        std::string message = c.message;
        if (message.empty()) {
            message = "invalid purchase receive: purchase line " + foreignLine + " does not belong to this order";
        }
        EXPECT_EQ(std::string(errorOf(r).at("message").as_string()), message) << c.name << ": " << r.body;
        EXPECT_EQ(errorOf(r).at("code"), message.rfind("invalid purchase input", 0) == 0 ? "invalid_input"
                                                                                          : "invalid_receive");
    }
    HttpResponse twoLines =
        shop.receive(id, {{"items", json::Array{receiveLine(phone, {"ÅB", "B", "C"}), receiveLine(bolt, {"åb"})}}});
    EXPECT_EQ(twoLines.status, 400);
    EXPECT_EQ(std::string(errorOf(twoLines).at("message").as_string()),
              "invalid purchase input: serial åb is already used on purchase line " + phone);
    EXPECT_EQ(countOf(pool(), "SELECT count(*)::int FROM stock_movements WHERE business_id = $1 AND "
                              "movement_type = 'purchase_receive'",
                      shop.businessId()),
              0);
    EXPECT_EQ(shop.order(id).at("status"), "Draft");

    // A bulk line that lands on a serial-tracked item needs serials too.
    std::string tablets = idOf(shop.createOrder(draft(json::Array{orderLine("tablet", 1, 5)})));
    HttpResponse landed = shop.receive(tablets);
    EXPECT_EQ(landed.status, 400);
    EXPECT_EQ(errorOf(landed).at("message"), "invalid purchase receive: tablet needs 1 serials before receiving");

    // A serial known only in another business is new here.
    HttpResponse ok = shop.receive(id, {{"items", json::Array{receiveLine(phone, {"A", "THEIRS", "C"})}}});
    EXPECT_EQ(ok.status, 200) << ok.body;
}

// What an order takes, its receipt can bring: an order of 20,000
// serial-tracked units, the most one takes, is received whole in one
// receipt of SIM card numbers, each line onto its item with all its serials;
// one unit more is refused when the order is written, not when it is
// received, and bulk units are not counted.
TEST_F(PurchaseReceiveTest, TheLargestSerialOrderIsReceivedWhole) {
    Shop shop(server());
    json::Object order = shop.createOrder(
        draft(json::Array{orderLine("SIM", 12000, 0.5, "serial"), orderLine("eSIM", 8000, 0.5, "serialized"),
                          orderLine("Sleeve", 50000, 0.1)}));
    const std::string id = idOf(order);
    std::vector<std::string> sims;
    std::vector<std::string> esims;
    for (int i = 0; i < 20000; ++i) {
        (i < 12000 ? sims : esims).push_back("89254010" + std::to_string(10000000000LL + i));
    }
    HttpResponse received = shop.receive(
        id, {{"items", json::Array{receiveLine(lineId(order, 0), sims), receiveLine(lineId(order, 1), esims)}}});
    ASSERT_EQ(received.status, 200) << received.body.substr(0, 300);
    json::Object after = shop.order(id);
    EXPECT_EQ(after.at("status"), "Received");
    for (std::size_t line : {0u, 1u}) {
        const auto& list = line == 0 ? sims : esims;
        const std::vector<Movement> movements = movementsOf(pool(), linkOf(after, line));
        ASSERT_EQ(movements.size(), 1u);
        EXPECT_EQ(movements[0].serials, list);
        EXPECT_EQ(itemRow(pool(), linkOf(after, line)).quantity, std::to_string(list.size()) + ".000");
    }

    for (const json::Array& lines : {json::Array{orderLine("SIM", 20001, 1, "serial")},
                                     json::Array{orderLine("SIM", 10000, 1, "serial"),
                                                 orderLine("eSIM", 10000.5, 1, "serial")}}) {
        HttpResponse refused = shop.post("/api/purchasing", draft(lines));
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_EQ(errorOf(refused).at("message"), "invalid purchase input: purchase is limited to 20000 serial items");
    }
}

// Writes the lines as a new order and as the edit of `editable`; both must
// answer `status` (an edit's 200 for a create's 201), a refusal with the
// serial limit's message. Gives the create's answer.
HttpResponse writeAndEdit(Shop& shop, const std::string& editable, const json::Array& lines, int status) {
    HttpResponse created = shop.post("/api/purchasing", draft(lines));
    HttpResponse edited = shop.patch("/api/purchasing/" + editable, draft(lines));
    EXPECT_EQ(created.status, status) << created.body.substr(0, 300);
    EXPECT_EQ(edited.status, status == 201 ? 200 : status) << edited.body.substr(0, 300);
    for (const HttpResponse* refused : {&created, &edited}) {
        if (status == 400 && refused->status == 400) {
            EXPECT_EQ(errorOf(*refused).at("message"),
                      "invalid purchase input: purchase is limited to 20000 serial items");
        }
    }
    return created;
}

// A line counts by the tracking type receiving will read: its linked
// item's when that has one, else its own. Serial units past the limit on a
// linked serial item are refused when the order is written or edited, and a
// line marked serial on a linked bulk item counts as bulk and is received
// without serials.
TEST_F(PurchaseReceiveTest, ALinesSerialsAreCountedByItsLinkedItemsTrackingType) {
    Shop shop(server());
    const std::string sim = shop.addItem(ItemSpec("SIM").qty(0).serial({}));
    const std::string sleeve = shop.addItem(ItemSpec("Sleeve").qty(0));
    const std::string editable = idOf(shop.createOrder(draft(json::Array{orderLine("SIM", 1, 0.5, "bulk", sim)})));
    const struct {
        const char* name;
        json::Array lines;
        int status;
    } cases[] = {
        {"bulk on a serial item", json::Array{orderLine("SIM", 25000, 0.5, "bulk", sim)}, 400},
        {"linked beside unlinked serial lines",
         json::Array{orderLine("SIM", 10000, 0.5, "", sim), orderLine("eSIM", 10000.5, 0.5, "serial")}, 400},
        {"serial on a bulk item", json::Array{orderLine("Sleeve", 25000, 0.1, "serial", sleeve)}, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse created = writeAndEdit(shop, editable, c.lines, c.status);
        if (c.status == 400) {
            continue;
        }
        HttpResponse received = shop.receive(idOf(created.json()));
        EXPECT_EQ(received.status, 200) << received.body.substr(0, 300);
    }
    EXPECT_EQ(itemRow(pool(), sim).quantity, "0.000");
    EXPECT_EQ(itemRow(pool(), sleeve).quantity, "25000.000");
}

// An unlinked line, or one linked to an archived item, counts by the item
// receiving lands it on: a bulk line matching a serial item by name, brand
// and category (any case), or joining a new serial item's line, brings a
// serial per unit. Past the limit such an order is refused when it is written
// or edited; a line that lands elsewhere counts as its own.
TEST_F(PurchaseReceiveTest, ALinesSerialsAreCountedByTheItemReceivingLandsItOn) {
    Shop shop(server());
    const std::string sim = shop.addItem(ItemSpec("SIM").qty(0).serial({}));
    const std::string oldSim = shop.addItem(ItemSpec("SIM").qty(0).archived());
    const std::string editable = idOf(shop.createOrder(draft(json::Array{orderLine("Cable", 1, 1)})));
    auto branded = [](json::Object line, const char* brand) {
        line["brand"] = brand;
        return line;
    };
    const struct {
        const char* name;
        json::Array lines;
        int status;
    } cases[] = {
        {"bulk matching a serial item", json::Array{orderLine("sim", 25000, 0.5, "bulk")}, 400},
        {"linked to an archived item, matching a serial item",
         json::Array{orderLine("SIM", 25000, 0.5, "bulk", oldSim)}, 400},
        {"matched beside a serial line",
         json::Array{orderLine("Sim", 10000, 0.5), orderLine("eSIM", 10000.5, 0.5, "serial")}, 400},
        {"bulk joining a new serial item",
         json::Array{orderLine("Chip", 10000, 0.5, "serial"), orderLine("CHIP", 10001, 0.5)}, 400},
        {"another brand lands on a new item", json::Array{branded(orderLine("SIM", 25000, 0.5), "Acme")}, 201},
        {"a new bulk item before a serial line",
         json::Array{orderLine("Chip", 10001, 0.5), orderLine("CHIP", 10000, 0.5, "serial")}, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAndEdit(shop, editable, c.lines, c.status);
    }
    EXPECT_EQ(itemRow(pool(), sim).quantity, "0.000");
}

TEST_F(PurchaseReceiveTest, ReceiveStatesRepliesAndFallbacks) {
    Shop shop(server());
    json::Object cancelled = draft(json::Array{orderLine("Bulk", 2, 1)});
    cancelled["status"] = "Cancelled";
    std::string id = idOf(shop.createOrder(cancelled));
    // No body at all is a receipt without serials.
    HttpResponse first = shop.send("POST", "/api/purchasing/" + id + "/receive", "");
    ASSERT_EQ(first.status, 200) << first.body;
    HttpResponse second = shop.receive(id);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(errorOf(second).at("code"), "purchase_already_received");
    EXPECT_EQ(errorOf(second).at("message"), "Purchase order is already received.");
    HttpResponse notJson = shop.send("POST", "/api/purchasing/" + id + "/receive", "nope");
    EXPECT_EQ(errorOf(notJson).at("code"), "invalid_request");

    std::string deleted = idOf(shop.createOrder(draft(json::Array{orderLine("Bulk", 1, 1)})));
    ASSERT_EQ(shop.del("/api/purchasing/" + deleted).status, 204);
    EXPECT_EQ(shop.receive(deleted).status, 404);
    EXPECT_EQ(shop.receive("00000000-0000-4000-8000-000000000000").status, 404);

    // A completed receipt repeated answers it again and adds nothing.
    std::string item = shop.addItem(ItemSpec("Linked").qty(1));
    std::string replayed = idOf(shop.createOrder(draft(json::Array{orderLine("Linked", 4, 1, "bulk", item)})));
    json::Object body{{"request_id", "rcv-1"}, {"device_id", "d"}};
    HttpResponse done = shop.receive(replayed, body);
    ASSERT_EQ(done.status, 200);
    HttpResponse again = shop.receive(replayed, body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, done.body);
    EXPECT_EQ(itemRow(pool(), item).quantity, "5.000");

    // A line linked to an archived item falls back to a name match or a new item.
    std::string archived = shop.addItem(ItemSpec("Lamp").qty(1).archived());
    json::Object order = shop.createOrder(draft(json::Array{orderLine("Lamp", 1, 3, "bulk", archived)}));
    HttpResponse fallback = shop.receive(idOf(order));
    ASSERT_EQ(fallback.status, 200) << fallback.body;
    std::string landed = linkOf(fallback.json().as_object(), 0);
    EXPECT_NE(landed, archived);
    EXPECT_EQ(itemRow(pool(), archived).quantity, "1.000");
    EXPECT_EQ(itemRow(pool(), landed).quantity, "1.000");
}

TEST_F(PurchaseReceiveTest, LinesMatchAndGroupByNameInAnyLetterCaseBeyondAscii) {
    Shop shop(server());
    std::string existing = shop.addItem(ItemSpec("Über Kabel").qty(1));
    auto lineOf = [](const char* name, double quantity, const char* brand) {
        json::Object l = orderLine(name, quantity, 1);
        l["brand"] = brand;
        return l;
    };
    json::Object created = shop.createOrder(draft(json::Array{
        lineOf("über KABEL", 2, ""),     // the existing item
        lineOf("Élan Lamp", 3, "Ñu"),    // a new item ...
        lineOf("éLAN LAMP", 4, "ñU"),    // ... that this line joins
        lineOf("Elan Lamp", 5, "Nu"),    // another letter, another item
    }));
    HttpResponse r = shop.receive(idOf(created));
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object order = r.json().as_object();
    EXPECT_EQ(linkOf(order, 0), existing);
    EXPECT_EQ(itemRow(pool(), existing).quantity, "3.000");
    EXPECT_EQ(linkOf(order, 1), linkOf(order, 2));
    EXPECT_EQ(itemRow(pool(), linkOf(order, 1)).quantity, "7.000");
    EXPECT_EQ(itemRow(pool(), linkOf(order, 1)).name, "Élan Lamp");
    EXPECT_NE(linkOf(order, 3), linkOf(order, 1));
    EXPECT_EQ(itemRow(pool(), linkOf(order, 3)).quantity, "5.000");
}

} // namespace
} // namespace veltmark::purchasingtest
