// Guarantees the storefront order routes over HTTP on a real database: an
// order becomes a pending storefront sale with its customer, lines, stock
// movements and payment; the stock rule with and without selling beyond
// stock; refusals that leave nothing behind; tracking by id or receipt
// number, confined to the storefront channel of the key's business.

#include "lib/pos/api/testing/pos_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::postest {
namespace {

// Adds nothing to PosTest but a suite name. The server and database are shared between tests, so
// each test makes its own Shop and narrows its queries to that business or to ids it created.
class PosStorefrontTest : public PosTest {};

// Compares amounts by value, so an expected 301 does not depend on whether the answer writes the
// number with decimals.
double num(const json::Value& v) {
    return v.to_number<double>();
}

// The blanks around name, phone and address are deliberate: name and phone are expected back
// trimmed, the address exactly as sent. No payment fields are set here, so a test that wants them
// adds them to the returned object.
json::Object order(json::Array items, const std::string& phone = "0700 111") {
    return {{"customer_name", " Ann "}, {"customer_email", "ann@example.com"}, {"customer_phone", " " + phone + " "},
            {"shipping_address", " Plot 4 "}, {"notes", "Ring twice"}, {"items", std::move(items)}};
}

// The id may also be an item code, and the quantity goes out unchecked, so tests can send 0 or a
// negative number.
json::Object product(const std::string& id, double quantity) {
    return {{"product_id", id}, {"quantity", quantity}};
}

// The SQL must take the business id as its single parameter $1. A count(*) without grouping gives
// one row even when nothing matches, so reading row 0 holds.
int count(db::Pool& pool, const std::string& sql, const std::string& businessId) {
    return pool.exec(sql, {businessId})[0].get<int>(0);
}

// Follows one order through the answer, the tables, the staff routes, the notification and
// tracking. The steps build on each other: the later parts read the sale made at the top and
// change its payments and status.
TEST_F(PosStorefrontTest, OrderBecomesAPendingStorefrontSale) {
    Shop shop(server());
    // Set before the order is placed, because the notification checked further down belongs to
    // that order.
    enableEvents(pool(), shop.businessId(), {"sales.created"});
    std::string key = shop.apiKey("publishable");
    std::string mug = shop.addItem(ItemSpec("Mug").qty(5).price(120.5).code("ITM-00007"));
    std::string cap = shop.addItem(ItemSpec("Cap").qty(5).price(30));

    // The mug is named by its code with blanks around it, so the lookup has to trim. The cap comes
    // twice, with 0 and with -3, to show that such quantities count as one and that repeated
    // products stay separate lines.
    json::Object body = order(json::Array{product(" ITM-00007 ", 2), product(cap, 0), product(cap, -3)});
    // An empty method beside a filled reference still has to produce a payment; its method is then
    // expected to read "Online Payment".
    body["payment_method"] = "";
    body["payment_reference"] = " PAY-9 ";
    HttpResponse r = shop.storefrontPost("/orders", body, key);
    ASSERT_EQ(r.status, 201) << r.body;
    json::Value data = r.json().at("data");
    std::string saleId(data.at("id").as_string());
    EXPECT_EQ(data.at("receipt_number"), "SAL-00001");
    EXPECT_EQ(data.at("customer_name"), "Ann");
    EXPECT_EQ(data.at("customer_phone"), "0700 111");
    EXPECT_EQ(data.at("shipping_address"), " Plot 4 ");
    // Mug 2 x 120.5 = 241, plus two cap lines of 1 x 30 each, gives 301.
    EXPECT_EQ(num(data.at("subtotal")), 301);
    EXPECT_EQ(num(data.at("total_amount")), 301);
    EXPECT_EQ(num(data.at("tax_amount")), 0);
    EXPECT_EQ(data.at("status"), "Pending");
    EXPECT_EQ(data.at("payment_status"), "Paid");
    const json::Array& items = data.at("items").as_array();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].at("product_id"), json::Value(mug)); // the id, also when a code was sent
    EXPECT_EQ(items[0].at("item_name"), "Mug");
    EXPECT_EQ(num(items[0].at("line_total")), 241);
    EXPECT_EQ(num(items[1].at("quantity")), 1); // 0 and below order one
    EXPECT_EQ(num(items[2].at("quantity")), 1);

    EXPECT_EQ(quantityOf(pool(), mug), "3.000");
    // Both cap lines draw on the same item: 5 - 1 - 1 = 3.
    EXPECT_EQ(quantityOf(pool(), cap), "3.000");
    auto movement = pool().exec("SELECT quantity_delta::text, notes, created_by FROM stock_movements "
                                "WHERE item_id = $1 AND movement_type = 'online_sale'",
                                {mug});
    ASSERT_EQ(movement.size(), 1u);
    EXPECT_EQ(movement[0].get<std::string>(0), "-2.000");
    EXPECT_EQ(movement[0].get<std::string>(1), "Storefront Order SAL-00001");
    // An order placed with an API key has no staff user to name as the movement's creator.
    EXPECT_TRUE(movement[0].isNull(2));

    auto customer = pool().exec("SELECT name, phone, email, address, source, customer_code FROM customers "
                                "WHERE business_id = $1",
                                {shop.businessId()});
    ASSERT_EQ(customer.size(), 1u);
    EXPECT_EQ(customer[0].get<std::string>(0), "Ann");
    // The customer record keeps the address with its blanks, like the sale does, although the name
    // beside it was trimmed.
    EXPECT_EQ(customer[0].get<std::string>(3), " Plot 4 ");
    EXPECT_EQ(customer[0].get<std::string>(4), "Online Store");
    EXPECT_EQ(customer[0].get<std::string>(5), "");
    auto paid = pool().exec("SELECT method, amount::text, reference FROM sale_payments WHERE sale_id = $1", {saleId});
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].get<std::string>(0), "Online Payment");
    // The payment is booked for the whole total, which agrees with the "Paid" status in the
    // answer.
    EXPECT_EQ(paid[0].get<std::string>(1), "301.00");
    EXPECT_EQ(paid[0].get<std::string>(2), " PAY-9 ");
    // Read before the staff add a cash payment below, so the empty result speaks for the online
    // payment alone.
    EXPECT_TRUE(saleLedger(pool(), shop.businessId(), saleId).empty());

    // The staff see it among their sales.
    json::Object staffView = shop.sale(saleId);
    EXPECT_EQ(staffView.at("channel"), "storefront");
    EXPECT_EQ(staffView.at("notes"), "Ring twice");
    EXPECT_EQ(staffView.at("status"), "Pending");
    EXPECT_EQ(shop.get("/api/pos/sales").json().at("sales").at(0).at("channel"), "storefront");
    // A payment added by the staff must leave the channel and the shipping address as they were,
    // and payment_method then names both methods.
    HttpResponse settled = shop.post("/api/pos/sales/" + saleId + "/payments",
                                     json::Object{{"method", "Cash"}, {"amount", 1}});
    ASSERT_EQ(settled.status, 200) << settled.body;
    EXPECT_EQ(settled.json().at("channel"), "storefront");
    EXPECT_EQ(settled.json().at("shipping_address"), " Plot 4 ");
    EXPECT_EQ(settled.json().at("payment_method"), "Online Payment, Cash");

    // The read waits until at least one event is stored; the size check that follows also catches
    // a second one.
    auto events = eventsOf(pool(), shop.businessId(), "sales.created");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "New Online Order");
    EXPECT_EQ(events[0].body, "Order SAL-00001 from Ann for UGX 301 received.");
    // Empty means that no acting user was stored, since eventsOf turns a NULL actor into empty
    // text.
    EXPECT_EQ(events[0].actor, "");
    EXPECT_EQ(events[0].payload.at("channel"), "storefront");

    // Tracking by id and by receipt number gives the same answer, and
    // reflects what the staff did since.
    shop.patch("/api/pos/sales/" + saleId + "/status", json::Object{{"status", "Completed"}});
    HttpResponse byId = shop.storefrontGet("/orders/" + saleId, key);
    // The order was placed with a publishable key and is tracked here with a secret one; the
    // storefront group accepts both kinds.
    HttpResponse byReceipt = shop.storefrontGet("/orders/SAL-00001", shop.apiKey("secret"));
    ASSERT_EQ(byId.status, 200) << byId.body;
    // The bodies are compared as text, so even the order of the fields has to agree between the
    // two lookups.
    EXPECT_EQ(byId.body, byReceipt.body);
    EXPECT_EQ(byId.json().at("data").at("status"), "Completed");
    // Lines and creation time must match the answer given when the order was placed, while the
    // status has moved on to Completed.
    EXPECT_EQ(byId.json().at("data").at("items"), data.at("items"));
    EXPECT_EQ(byId.json().at("data").at("created_at"), data.at("created_at"));
}

// Shows that the payment reference decides whether an order counts as paid, and that an order
// joins an existing customer by phone unless that customer is archived.
TEST_F(PosStorefrontTest, PaymentAndCustomerRules) {
    Shop shop(server());
    std::string key = shop.apiKey();
    // Stock of 100 keeps the stock rule out of the way of these small orders.
    std::string item = shop.addItem(ItemSpec().qty(100).price(10));
    pool().exec("INSERT INTO customers (business_id, name, phone, status) VALUES ($1, 'Old', '0700 222', 'Archived')",
                {shop.businessId()});
    std::string known = pool().exec("INSERT INTO customers (business_id, name, phone) VALUES ($1, 'Known', '0700 333') "
                                    "RETURNING id::text",
                                    {shop.businessId()})[0].get<std::string>(0);

    // Uses the archived customer's phone, so this one order tests both the blank reference and the
    // customer lookup.
    json::Object blankReference = order(json::Array{product(item, 1)}, "0700 222");
    blankReference["payment_method"] = "Card";
    // Blanks alone count as no reference. Although a method is given, the order stays unpaid and
    // gets no payment row.
    blankReference["payment_reference"] = "   ";
    HttpResponse unpaid = shop.storefrontPost("/orders", blankReference, key);
    ASSERT_EQ(unpaid.status, 201) << unpaid.body;
    EXPECT_EQ(unpaid.json().at("data").at("payment_status"), "Unpaid");
    std::string unpaidId(unpaid.json().at("data").at("id").as_string());
    EXPECT_EQ(pool().exec("SELECT count(*) FROM sale_payments WHERE sale_id = $1", {unpaidId})[0].get<int>(0), 0);
    // The archived customer with that phone does not count.
    EXPECT_EQ(count(pool(), "SELECT count(*) FROM customers WHERE business_id = $1 AND phone = '0700 222'",
                    shop.businessId()),
              2);

    // The body carries the phone of "Known" but the name "Ann", so a lookup by name would miss the
    // customer and an overwrite would show in the stored name.
    json::Object repeat = order(json::Array{product(item, 1)}, "0700 333");
    HttpResponse first = shop.storefrontPost("/orders", repeat, key);
    HttpResponse second = shop.storefrontPost("/orders", repeat, key);
    // Sending the same body twice makes two orders; a repeated request is not folded into the
    // first.
    EXPECT_NE(first.json().at("data").at("receipt_number"), second.json().at("data").at("receipt_number"));
    // DISTINCT folds the two sales into one row if they share a customer; a second customer record
    // would give two rows.
    auto customers = pool().exec("SELECT DISTINCT customer_id::text FROM sales WHERE business_id = $1 AND "
                                 "customer_phone = '0700 333'",
                                 {shop.businessId()});
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0].get<std::string>(0), known);
    // The stored name survives an order that gives another one for the same phone.
    EXPECT_EQ(pool().exec("SELECT name FROM customers WHERE id = $1", {known})[0].get<std::string>(0), "Known");
}

// Runs the same orders twice, first refused and then accepted, with the business setting changed
// in between. The refusals must leave stock untouched, or the final quantities would not come out.
TEST_F(PosStorefrontTest, StockRuleWithAndWithoutSellingBeyondStock) {
    Shop shop(server());
    std::string key = shop.apiKey();
    std::string three = shop.addItem(ItemSpec("Three").qty(3).code("C-3"));
    // The quotes in the name show how the refusal message escapes them.
    std::string two = shop.addItem(ItemSpec("Two \"Mini\"").qty(2));

    // Two lines of 2 would each fit a stock of 3, but together they ask for 4. One names the item
    // by id and the other by code, so the demand has to be added up per item after the lookup.
    HttpResponse sameItem = shop.storefrontPost("/orders", order(json::Array{product(three, 2), product("C-3", 2)}), key);
    EXPECT_EQ(sameItem.status, 400);
    EXPECT_EQ(errorOf(sameItem).at("code"), "insufficient_stock");
    EXPECT_EQ(errorOf(sameItem).at("message"), "product \"Three\" only has 3 in stock: insufficient stock");
    HttpResponse tooMany = shop.storefrontPost("/orders", order(json::Array{product(two, 3)}), key);
    // The message itself holds a backslash before each inner quote; the doubled escapes here are
    // C++ spelling.
    EXPECT_EQ(errorOf(tooMany).at("message"), "product \"Two \\\"Mini\\\"\" only has 2 in stock: insufficient stock");
    EXPECT_EQ(quantityOf(pool(), three), "3.000");
    // The refusal comes with no customer left over, although the orders carried a new phone
    // number.
    EXPECT_EQ(count(pool(), "SELECT count(*) FROM customers WHERE business_id = $1", shop.businessId()), 0);
    EXPECT_EQ(count(pool(), "SELECT count(*) FROM sales WHERE business_id = $1", shop.businessId()), 0);

    // A plain insert is enough because this test has not called enableEvents, which would already
    // have made a settings row for the business.
    pool().exec("INSERT INTO business_settings (business_id, allow_out_of_stock) VALUES ($1, true)",
                {shop.businessId()});
    EXPECT_EQ(shop.storefrontPost("/orders", order(json::Array{product(three, 2), product("C-3", 2)}), key).status, 201);
    EXPECT_EQ(shop.storefrontPost("/orders", order(json::Array{product(two, 3)}), key).status, 201);
    // The accepted orders take stock below zero: 3 - 4 = -1 here, and 2 - 3 = -1 for the other
    // item.
    EXPECT_EQ(quantityOf(pool(), three), "-1.000");
    EXPECT_EQ(quantityOf(pool(), two), "-1.000");
}

// Each refused order must leave customers, sales and stock as they were. The cases share one shop,
// so the counts after the loop cover them all together.
TEST_F(PosStorefrontTest, RefusalsLeaveNothingBehind) {
    Shop shop(server());
    Shop other(server());
    std::string key = shop.apiKey();
    std::string item = shop.addItem(ItemSpec());
    std::string archived = shop.addItem(ItemSpec().archived().code("OLD-1"));
    std::string foreign = other.addItem(ItemSpec());
    shop.addItem(ItemSpec("No code")); // an item without a code must not answer an empty id

    // The label appears in failure output only; status, code and message are compared with the
    // answer.
    struct Case {
        const char* label;
        json::Object body;
        long status;
        const char* code;
        const char* message;
    };
    // Takes the order by value, so each case changes its own copy.
    auto withName = [](json::Object o, const char* name, const char* value) {
        o[name] = value;
        return o;
    };
    // Two cases put a valid line before the bad one, so an order handled line by line would
    // already have touched stock when it fails. Archived, foreign and unknown products share one
    // answer, which does not tell the caller which of them it was.
    const Case cases[] = {
        {"no items", order(json::Array{}), 400, "empty_order", "Order must contain at least one item."},
        {"no name", withName(order(json::Array{product(item, 1)}), "customer_name", "  "), 400,
         "customer_name_required", "Customer name is required."},
        {"no phone", withName(order(json::Array{product(item, 1)}), "customer_phone", ""), 400,
         "customer_phone_required", "Customer phone is required."},
        {"empty product id", order(json::Array{product(item, 1), product("  ", 1)}), 400, "invalid_input",
         "invalid sale input: product id is required"},
        {"archived", order(json::Array{product(item, 1), product(archived, 1)}), 404, "stock_item_not_found",
         "Stock item not found."},
        {"archived by code", order(json::Array{product("OLD-1", 1)}), 404, "stock_item_not_found",
         "Stock item not found."},
        {"another business", order(json::Array{product(foreign, 1)}), 404, "stock_item_not_found",
         "Stock item not found."},
        {"missing", order(json::Array{product("nothing", 1)}), 404, "stock_item_not_found", "Stock item not found."},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.storefrontPost("/orders", c.body, key);
        EXPECT_EQ(r.status, c.status) << c.label << " " << r.body;
        EXPECT_EQ(errorOf(r).at("code"), c.code) << c.label;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.label;
    }
    EXPECT_EQ(count(pool(), "SELECT count(*) FROM customers WHERE business_id = $1", shop.businessId()), 0);
    EXPECT_EQ(count(pool(), "SELECT count(*) FROM sales WHERE business_id = $1", shop.businessId()), 0);
    // Both items start with the ItemSpec default of 10.
    EXPECT_EQ(quantityOf(pool(), item), "10.000");
    EXPECT_EQ(quantityOf(pool(), foreign), "10.000");

    // Broken JSON, a quantity sent as text and an array in place of the object all get the same
    // answer, unlike the readable orders above, which are refused with specific reasons.
    const char* unreadable[] = {"not json", R"({"items":[{"product_id":"x","quantity":"1"}]})", "[]"};
    for (const char* body : unreadable) {
        // Sent without storefrontPost, which would turn the text into a quoted JSON string instead
        // of passing it on raw.
        HttpResponse r = testing::request("POST", server().url("/api/v1/storefront/orders"), body,
                                          {{"X-API-Key", key}});
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_request");
        EXPECT_EQ(errorOf(r).at("message"), "Invalid order payload.");
    }
    // The order itself is valid, so the missing key is the sole reason for the 401.
    HttpResponse noKey = testing::request("POST", server().url("/api/v1/storefront/orders"),
                                          json::stringify(order(json::Array{product(item, 1)})));
    EXPECT_EQ(noKey.status, 401);
}

// Looks for sales that exist but are out of this key's reach, next to an id that matches nothing;
// the answers must not differ.
TEST_F(PosStorefrontTest, TrackingFindsOnlyStorefrontOrdersOfTheKeysBusiness) {
    Shop shop(server());
    Shop other(server());
    std::string key = shop.apiKey();
    std::string item = shop.addItem(ItemSpec());
    std::string foreignItem = other.addItem(ItemSpec());
    // A sale of the key's own business, but made at the till. Its customer name serves as a marker
    // to look for in the answers.
    json::Object tillSale = shop.sell({{"customer_name", "Till Customer"}, {"amount_paid", 100},
                                       {"items", json::Array{line(item, 1, 100)}}});
    HttpResponse foreignOrder =
        other.storefrontPost("/orders", order(json::Array{product(foreignItem, 1)}), other.apiKey());
    // Stops the test here on failure, because the order's id is read from this answer next.
    ASSERT_EQ(foreignOrder.status, 201);
    std::string foreignId(foreignOrder.json().at("data").at("id").as_string());

    const std::string lost[] = {std::string(tillSale.at("id").as_string()), "SAL-00001", foreignId,
                                "00000000-0000-4000-8000-000000000000"};
    for (const std::string& id : lost) {
        HttpResponse r = shop.storefrontGet("/orders/" + id, key);
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(errorOf(r).at("code"), "sale_not_found") << id;
        EXPECT_EQ(r.body.find("Till Customer"), std::string::npos);
    }
    // The path decodes to two blanks, which count as a missing identifier and give 400, not the
    // 404 of an unknown order.
    HttpResponse blank = shop.storefrontGet("/orders/%20%20", key);
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank).at("code"), "invalid_id");
    EXPECT_EQ(errorOf(blank).at("message"), "Order identifier is required.");
}

} // namespace
} // namespace veltmark::postest
