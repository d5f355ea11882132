// Guarantees ringing up a sale over POST /api/pos/sales on a real database:
// receipt numbers, stock taken with its movements, lines, payments with
// their ledger rows, the amount and credit rules, stock and serial checks,
// input checks, replays and the events raised.

#include "lib/pos/api/testing/pos_harness.hpp"

#include "lib/core/support/text.hpp"
#include "lib/pos/api/sql.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace veltmark::postest {
namespace {

// The class adds no members to PosTest. It gives these tests a suite name of their own, so they
// can be run or filtered apart from the other point-of-sale tests.
class PosCreateTest : public PosTest {};

// at() throws when the key is absent and as_string() when the value has another type, so a
// malformed answer fails the test here. The text is copied, so the id stays valid after the JSON
// object is gone.
std::string idOf(const json::Object& o) {
    return std::string(o.at("id").as_string());
}

// Converts whichever number kind the parser chose: 640 may arrive as an integer and 1.5 as a
// double, and both compare the same way after this. A number sent as a string throws.
double num(const json::Value& v) {
    return v.to_number<double>();
}

// Follows one mixed sale through everything it writes: the answer, the stock rows, the movements,
// the ledger, the later read and the receipt counter. The other tests each take up a single rule.
TEST_F(PosCreateTest, WritesSaleLinesStockPaymentsAndLedger) {
    Shop shop(server());
    std::string phone = shop.addItem(ItemSpec("Phone").qty(5).price(300));
    std::string cable = shop.addItem(ItemSpec("Cable").qty(10.5).price(20));
    // The three amounts add up to the 650 given as amount_paid. The blanks around the method and
    // reference are there to show that both are trimmed, and the 0 voucher to show that a payment
    // can exist without a ledger row.
    json::Array payments{payment(" Card ", 500, " R-1 "), payment("Cash", 150), payment("Voucher", 0)};
    json::Object sale = shop.sell({{"customer_name", "  Ann  "}, {"customer_phone", " 0700 "},
                                   {"discount_amount", 10}, {"tax_amount", 20}, {"amount_paid", 650},
                                   {"items", json::Array{line(phone, 2, 300), line(cable, 1.5, 20)}},
                                   {"payments", payments}});
    std::string saleId = idOf(sale);

    EXPECT_EQ(sale.at("receipt_number"), "SAL-00001");
    EXPECT_EQ(sale.at("business_id"), json::Value(shop.businessId()));
    EXPECT_EQ(sale.at("customer_id"), "");
    EXPECT_EQ(sale.at("customer_name"), "Ann");
    EXPECT_EQ(sale.at("customer_phone"), "0700");
    // Worked through: 2 x 300 + 1.5 x 20 = 630, less the discount of 10 and plus the tax of 20
    // gives 640. With 650 paid, 10 goes back as change and the sale counts as Paid.
    EXPECT_EQ(num(sale.at("subtotal")), 630);
    EXPECT_EQ(num(sale.at("total_amount")), 640);
    EXPECT_EQ(num(sale.at("change_due")), 10);
    EXPECT_EQ(sale.at("payment_status"), "Paid");
    EXPECT_EQ(sale.at("status"), "Completed");
    // The creation answers what it wrote; the read side fills the rest.
    EXPECT_EQ(sale.at("channel"), "");
    EXPECT_EQ(sale.at("payment_method"), "");
    EXPECT_EQ(num(sale.at("item_count")), 0);

    // A reference into sale, like paid below, so sale has to stay alive and unchanged while they
    // are used. The size is asserted, not merely expected, because the indexing that follows would
    // otherwise run past the end.
    const json::Array& items = sale.at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("item_name"), "Phone");
    EXPECT_EQ(items[0].at("stock_item_id"), json::Value(phone));
    EXPECT_EQ(num(items[0].at("line_total")), 600);
    EXPECT_EQ(items[1].at("item_name"), "Cable");
    EXPECT_EQ(num(items[1].at("quantity")), 1.5);
    const json::Array& paid = sale.at("payments").as_array();
    ASSERT_EQ(paid.size(), 3u);
    EXPECT_EQ(paid[0].at("method"), "Card");
    EXPECT_EQ(paid[0].at("reference"), "R-1");
    EXPECT_EQ(paid[2].at("method"), "Voucher");

    // 5 - 2 leaves 3 and 10.5 - 1.5 leaves 9. The quantities are compared as text with three
    // decimals, so the stored scale is checked too and no floating-point rounding can blur the
    // result.
    EXPECT_EQ(quantityOf(pool(), phone), "3.000");
    EXPECT_EQ(quantityOf(pool(), cable), "9.000");
    auto movements = pool().exec("SELECT quantity_delta::text, notes, created_by::text, selling_price::text "
                                 "FROM stock_movements WHERE item_id = $1 AND movement_type = 'sale'",
                                 {phone});
    ASSERT_EQ(movements.size(), 1u);
    EXPECT_EQ(movements[0].get<std::string>(0), "-2.000");
    // The movement points back to the sale by its id, while the ledger description further down
    // uses the receipt number. Code that searches for one form will not find the other.
    EXPECT_EQ(movements[0].get<std::string>(1), "POS sale " + saleId);
    EXPECT_EQ(movements[0].get<std::string>(2), shop.userId());
    EXPECT_EQ(movements[0].get<std::string>(3), "300.00");

    // One income row per payment above 0, in order, dated at the sale.
    auto ledger = saleLedger(pool(), shop.businessId(), saleId);
    // Three payments give two rows, since the voucher of 0 books no income.
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[0].number, "FIN-00001");
    EXPECT_EQ(ledger[0].amount, "500.00");
    EXPECT_EQ(ledger[0].reference, "R-1");
    EXPECT_EQ(ledger[0].counterparty, "Ann");
    EXPECT_EQ(ledger[0].account, "Card");
    EXPECT_EQ(ledger[0].description, "POS sale SAL-00001");
    EXPECT_EQ(ledger[0].paymentId, std::string(paid[0].at("id").as_string()));
    // The cash payment was sent without a reference, so its ledger row falls back on the sale's
    // receipt number. The card payment above keeps its own R-1.
    EXPECT_EQ(ledger[1].reference, "SAL-00001");
    // created_at is an instant, so it is turned into a local calendar day before the comparison.
    // Near midnight that day can differ from the date written in the timestamp.
    EXPECT_EQ(ledger[1].date, timefmt::localDate(*timefmt::parseRfc3339(std::string(sale.at("created_at").as_string()))));

    // Reads the same sale back. item_count adds up quantities, 2 + 1.5 = 3.5, and does not count
    // lines; the methods are joined in the order of the payments. Lines and payments must equal
    // those in the creation's answer, so both paths have to format them alike.
    json::Object read = shop.sale(saleId);
    EXPECT_EQ(read.at("channel"), "pos");
    EXPECT_EQ(read.at("payment_method"), "Card, Cash, Voucher");
    EXPECT_EQ(num(read.at("item_count")), 3.5);
    EXPECT_EQ(read.at("items"), sale.at("items"));
    EXPECT_EQ(read.at("payments"), sale.at("payments"));

    auto counter = pool().exec("SELECT next_receipt_number FROM business_settings WHERE business_id = $1",
                               {shop.businessId()});
    // The column holds the number the next sale will get, not the last one used: after SAL-00001
    // it stands at 2.
    EXPECT_EQ(counter[0].get<int>(0), 2);
}

// Runs a table of bodies against one shop, in order. The checks after the loop depend on the whole
// table: a new accepted case moves the last receipt number, and one with a total of 900 or a
// payment of 1500 would match the queries there.
TEST_F(PosCreateTest, AmountsAndTheCreditRule) {
    Shop shop(server());
    // Both items hold 1000 units, far more than the table sells, so no case can fail for lack of
    // stock.
    std::string item = shop.addItem(ItemSpec("Item").qty(1000).price(1000));
    std::string dime = shop.addItem(ItemSpec("Item").qty(1000).price(0.1));
    struct Case {
        const char* label;
        json::Object body;
        double total;
        const char* status;
        double change;
        const char* error; // a code, or null when the sale is accepted
    };
    // Starts from one line of 1000 and lays the given keys over it. A key that is already present
    // is replaced, so a case could also swap the items.
    auto base = [&](json::Object extra) {
        json::Object b{{"items", json::Array{line(item, 1, 1000)}}};
        for (auto& kv : extra) {
            b[kv.key()] = kv.value();
        }
        return b;
    };
    // The sums start at 1000. Added tax: 1000 - 100 + 180 = 1080. Included tax: 1000 - 100 = 900,
    // so 1080 tendered gives 180 back. A discount of 1500 stops at a total of 0, which leaves no
    // credit and needs no customer, yet the status is Unpaid. Three times 0.1 as doubles comes to
    // slightly more than 0.3; without rounding to cents, that last sale would look like credit and
    // be refused for want of a customer.
    const Case cases[] = {
        {"tax added", base({{"discount_amount", 100}, {"tax_amount", 180}, {"amount_paid", 1080}}), 1080, "Paid", 0,
         nullptr},
        {"tax included", base({{"discount_amount", 100}, {"tax_amount", 180}, {"prices_include_tax", true},
                               {"amount_paid", 1080}}),
         900, "Paid", 180, nullptr},
        {"discount above subtotal", base({{"discount_amount", 1500}}), 0, "Unpaid", 0, nullptr},
        {"tendered more", base({{"amount_paid", 1500}}), 1000, "Paid", 500, nullptr},
        {"credit with a name", base({{"amount_paid", 400}, {"customer_name", "Ann"}}), 1000, "Partial", 0, nullptr},
        {"credit with blank name", base({{"amount_paid", 400}, {"customer_name", "   "}}), 0, nullptr, 0,
         "customer_required"},
        {"credit with a phone only", base({{"amount_paid", 400}, {"customer_phone", "0700"}}), 0, nullptr, 0,
         "customer_required"},
        {"nothing paid", base({}), 0, nullptr, 0, "customer_required"},
        {"three dimes paid with 0.30",
         {{"items", json::Array{line(dime, 1, 0.1), line(dime, 1, 0.1), line(dime, 1, 0.1)}}, {"amount_paid", 0.3}},
         0.3, "Paid", 0, nullptr},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/pos/sales", c.body);
        if (c.error != nullptr) {
            EXPECT_EQ(r.status, 400) << c.label << r.body;
            EXPECT_EQ(errorOf(r).at("code"), c.error) << c.label;
            EXPECT_EQ(errorOf(r).at("message"), "Customer is required for credit sales.") << c.label;
            continue;
        }
        // Stops the test on a refusal, because an error body has no total_amount and the reads
        // below would throw without naming the case.
        ASSERT_EQ(r.status, 201) << c.label << r.body;
        json::Value sale = r.json();
        EXPECT_EQ(num(sale.at("total_amount")), c.total) << c.label;
        EXPECT_EQ(sale.at("payment_status"), c.status) << c.label;
        EXPECT_EQ(num(sale.at("change_due")), c.change) << c.label;
    }
    // The included tax is still stored on the sale; the tendered amount is
    // recorded as sent and the ledger books what the business keeps of it.
    auto rows = pool().exec("SELECT tax_amount::text FROM sales WHERE business_id = $1 AND total_amount = 900",
                            {shop.businessId()});
    EXPECT_EQ(rows[0].get<std::string>(0), "180.00");
    // The ledger keeps the payment's id as text, hence the cast in the join. That case sent no
    // payments list, so the row found here was made from amount_paid: 1500 tendered, 500 given
    // back, 1000 booked.
    auto tendered = pool().exec("SELECT p.amount::text, f.amount::text FROM sale_payments p JOIN finance_transactions f "
                                "ON f.source_payment_id = p.id::text WHERE p.business_id = $1 AND p.amount = 1500",
                                {shop.businessId()});
    ASSERT_EQ(tendered.size(), 1u);
    EXPECT_EQ(tendered[0].get<std::string>(0), "1500.00");
    EXPECT_EQ(tendered[0].get<std::string>(1), "1000.00");
    // Refused sales used up no receipt number.
    EXPECT_EQ(pool().exec("SELECT max(receipt_number) FROM sales WHERE business_id = $1", {shop.businessId()})[0]
                  .get<std::string>(0),
              "SAL-00006");
}

// Covers two kinds of refusal with different codes: invalid_input for a body that parses but
// breaks a rule, with a message naming that rule, and invalid_request for one that cannot be read
// as a sale at all.
TEST_F(PosCreateTest, RefusesInvalidInputBeforeAnyWork) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec());
    struct Case {
        const char* label;
        json::Object body;
        const char* message;
    };
    const json::Array one{line(item, 1, 100)};
    // Each case breaks one rule, except the second, which has no lines and a negative discount as
    // well. It fixes the order of the checks: the missing lines are reported first. The blank item
    // and blank method show that a value made of spaces counts as missing.
    const Case cases[] = {
        {"no lines", {{"amount_paid", 0}}, "invalid sale input: add at least one item"},
        {"no lines before discount", {{"discount_amount", -1}}, "invalid sale input: add at least one item"},
        {"negative discount", {{"items", one}, {"discount_amount", -1}}, "invalid sale input: discount cannot be negative"},
        {"negative tax", {{"items", one}, {"tax_amount", -0.5}}, "invalid sale input: tax cannot be negative"},
        {"negative paid", {{"items", one}, {"amount_paid", -1}}, "invalid sale input: amount paid cannot be negative"},
        {"blank item", {{"items", json::Array{line("  ", 1, 1)}}}, "invalid sale input: stock item is required"},
        {"zero quantity", {{"items", json::Array{line(item, 0, 1)}}},
         "invalid sale input: item quantity must be greater than zero"},
        {"negative price", {{"items", json::Array{line(item, 1, -1)}}},
         "invalid sale input: item price cannot be negative"},
        {"blank method", {{"items", one}, {"payments", json::Array{payment("  ", 1)}}},
         "invalid sale input: payment method is required"},
        {"negative payment", {{"items", one}, {"payments", json::Array{payment("Cash", -1)}}},
         "invalid sale input: payment amount cannot be negative"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/pos/sales", c.body);
        EXPECT_EQ(r.status, 400) << c.label;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.label;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.label;
    }
    // Sent as raw text, since post() takes a JSON object and could not carry these. The second
    // body is valid JSON with the quantity as a string: "2" is not converted to a number. The
    // third is valid JSON too, but an array where an object is expected.
    const char* unreadable[] = {"not json", R"({"items":[{"stock_item_id":"x","quantity":"2"}]})", "[]", ""};
    for (const char* body : unreadable) {
        HttpResponse r = shop.send("POST", "/api/pos/sales", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_request") << body;
        EXPECT_EQ(errorOf(r).at("message"), "Request body is invalid.") << body;
    }
    // An ItemSpec without a quantity starts at 10, so nothing was taken. The missing settings row
    // checked next shows that the refusals did not reach the receipt counter either; after an
    // accepted sale that row exists.
    EXPECT_EQ(quantityOf(pool(), item), "10.000");
    EXPECT_TRUE(pool().exec("SELECT 1 FROM business_settings WHERE business_id = $1", {shop.businessId()}).empty());
}

TEST_F(PosCreateTest, ZeroPaymentIsRecordedWithoutLedgerAndDefaultCashIsBooked) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec());
    // The card amount of 0.004 is above 0 as sent but rounds to 0.00 in cents, so it is treated
    // like the cash payment of 0: listed on the sale, absent from the ledger. The customer name is
    // needed because the 100 stays owed.
    json::Object free = shop.sell({{"customer_name", "Ann"}, {"items", json::Array{line(item, 1, 100)}},
                                   {"payments", json::Array{payment("Cash", 0), payment("Card", 0.004)}}});
    EXPECT_EQ(free.at("payments").as_array().size(), 2u);
    EXPECT_TRUE(saleLedger(pool(), shop.businessId(), idOf(free)).empty());

    // With an amount paid but no payments list, one Cash payment over that amount is made up. The
    // sale names no customer, so the ledger's counterparty becomes "Walk-in Customer", and the
    // reference is the receipt number, the second in this shop.
    json::Object cash = shop.sell({{"items", json::Array{line(item, 1, 250)}}, {"amount_paid", 250}});
    const json::Array& paid = cash.at("payments").as_array();
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].at("method"), "Cash");
    EXPECT_EQ(num(paid[0].at("amount")), 250);
    auto ledger = saleLedger(pool(), shop.businessId(), idOf(cash));
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].counterparty, "Walk-in Customer");
    EXPECT_EQ(ledger[0].reference, "SAL-00002");
    EXPECT_EQ(ledger[0].amount, "250.00");

    // Without payments or an amount paid, the answer's list is empty, not null.
    json::Object none = shop.sell({{"customer_name", "Bob"}, {"items", json::Array{line(item, 1, 5)}}});
    EXPECT_TRUE(none.at("payments").as_array().empty());
}

TEST_F(PosCreateTest, ReceiptPrefixAndCounterOfTheBusiness) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec());
    // Creates the settings row before the first sale, so that sale has to take the prefix and
    // counter it finds instead of starting at 1.
    pool().exec("INSERT INTO business_settings (business_id, receipt_prefix, next_receipt_number) VALUES ($1, 'POS', 42)",
                {shop.businessId()});
    json::Object body{{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}};
    EXPECT_EQ(shop.sell(body).at("receipt_number"), "POS-00042");
    pool().exec("UPDATE business_settings SET receipt_prefix = '' WHERE business_id = $1", {shop.businessId()});
    // The number is 43 because the sale before it used 42 and moved the counter on. Changing the
    // prefix does not restart the count.
    EXPECT_EQ(shop.sell(body).at("receipt_number"), "SAL-00043");
    pool().exec("UPDATE business_settings SET next_receipt_number = 100000 WHERE business_id = $1", {shop.businessId()});
    // Five digits are a minimum width, not a limit: 100000 is printed in full with its six digits.
    EXPECT_EQ(shop.sell(body).at("receipt_number"), "SAL-100000");
}

TEST_F(PosCreateTest, StockChecksAndLowStockEvents) {
    Shop shop(server());
    // Switches on both kinds of event for this shop ahead of its first sale; the rest of the test
    // counts them.
    enableEvents(pool(), shop.businessId(), {"sales.created", "stock.low_stock"});
    std::string five = shop.addItem(ItemSpec("Five").qty(5).threshold(1));
    // Two lines for the same item, 2 + 3 = 5, use up the stock exactly. Selling down to zero is
    // allowed, and each line keeps a movement of its own.
    json::Object twoLines{{"amount_paid", 500}, {"items", json::Array{line(five, 2, 100), line(five, 3, 100)}}};
    json::Object sale = shop.sell(twoLines);
    EXPECT_EQ(quantityOf(pool(), five), "0.000");
    // The sort column carries its table name on purpose. A bare quantity_delta would mean the
    // output column, which is text here, and sorting that could put -3.000 ahead of -2.000.
    auto deltas = pool().exec("SELECT quantity_delta::text FROM stock_movements WHERE item_id = $1 AND "
                              "movement_type = 'sale' ORDER BY stock_movements.quantity_delta DESC",
                              {five});
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0].get<std::string>(0), "-2.000");
    EXPECT_EQ(deltas[1].get<std::string>(0), "-3.000");

    auto low = eventsOf(pool(), shop.businessId(), "stock.low_stock");
    // Two lines lowered the same item, but it is reported once, with the quantity left after the
    // whole sale. The body prints that as 0, without the three decimals of the stored value.
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].title, "Low stock");
    EXPECT_EQ(low[0].body, "Five has 0 left in stock.");
    EXPECT_EQ(low[0].route, "stock:item:" + five);
    EXPECT_EQ(low[0].module, "stock");
    EXPECT_EQ(num(low[0].payload.at("quantity")), 0);
    auto created = eventsOf(pool(), shop.businessId(), "sales.created");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].title, "Sale created");
    EXPECT_EQ(created[0].body, "SAL-00001 was created for 500.00.");
    EXPECT_EQ(created[0].route, "pos:sale:" + idOf(sale));
    EXPECT_EQ(created[0].actor, shop.userId());
    EXPECT_EQ(created[0].payload.at("payment_status"), "Paid");

    // One unit more than the stock holds is refused and writes nothing.
    std::string four = shop.addItem(ItemSpec("Four").qty(4));
    // Either line would fit the stock of 4 alone, but together they ask for 5. The check therefore
    // has to add up the lines of an item before comparing.
    json::Object tooMany{{"amount_paid", 500}, {"items", json::Array{line(four, 2, 100), line(four, 3, 100)}}};
    HttpResponse refused = shop.post("/api/pos/sales", tooMany);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused).at("code"), "insufficient_stock");
    EXPECT_EQ(errorOf(refused).at("message"), "insufficient stock");
    EXPECT_EQ(quantityOf(pool(), four), "4.000");
    // The one sale counted is the accepted one from the start of the test.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM sales WHERE business_id = $1", {shop.businessId()})[0].get<int>(0), 1);

    // Threshold 5, stock 8, sale 3: left at the threshold, so the event fires.
    std::string eight = shop.addItem(ItemSpec("Eight").qty(8).threshold(5));
    std::string plain = shop.addItem(ItemSpec("Plain").qty(1));
    // 3 x 50 + 150 = 300, paid in full, so no customer is needed. Plain drops from 1 to 0 in the
    // same sale, which shows that running out raises no event when no threshold is set.
    shop.sell({{"amount_paid", 300}, {"items", json::Array{line(eight, 3, 50), line(plain, 1, 150)}}});
    low = eventsOf(pool(), shop.businessId(), "stock.low_stock", 2);
    ASSERT_EQ(low.size(), 2u); // none for the item without a threshold
    // Index 0 is still the event for Five from the first sale, so the new one comes second.
    EXPECT_EQ(low[1].body, "Eight has 5 left in stock.");
}

// The ids fail for different reasons but get the same 404, so the answer does not tell a caller
// whether an item is archived, belongs to another business or does not exist.
TEST_F(PosCreateTest, ItemsThatCannotBeSoldAreNotFound) {
    Shop shop(server());
    Shop other(server());
    std::string archived = shop.addItem(ItemSpec("Item").archived());
    std::string foreign = other.addItem(ItemSpec());
    std::string own = shop.addItem(ItemSpec());
    std::string upper = own;
    for (char& c : upper) {
        // The cast to unsigned char is required: toupper is undefined for a negative char. The
        // result is the shop's own item id in capitals, which PostgreSQL would accept as the same
        // UUID, while a sale must not.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The last two are a well-formed UUID that no item here has, and a text that is no UUID. The
    // latter must also end as not found, not as a database error from a failed cast.
    const std::string ids[] = {archived, foreign, upper, "00000000-0000-4000-8000-000000000000", "ITM-00001"};
    for (const std::string& id : ids) {
        // The bad id comes second, after a line that could be sold. The untouched stock of 10
        // checked after the loop shows that this first line was not kept on its own.
        HttpResponse r = shop.post("/api/pos/sales", json::Object{{"amount_paid", 100},
                                                                  {"items", json::Array{line(own, 1, 50), line(id, 1, 50)}}});
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(errorOf(r).at("code"), "stock_item_not_found") << id;
        EXPECT_EQ(errorOf(r).at("message"), "Stock item not found.") << id;
    }
    EXPECT_EQ(quantityOf(pool(), own), "10.000");
    EXPECT_EQ(quantityOf(pool(), foreign), "10.000");
}

TEST_F(PosCreateTest, SerialsAreCheckedTrimmedAndSoldOnce) {
    Shop shop(server());
    std::string phone = shop.addItem(ItemSpec("Phone").qty(3).serial({"S1", "S2", "S3"}));
    struct Case {
        const char* label;
        json::Array lines;
        const char* message;
    };
    // The item holds 3 units, so quantity is never the reason for a refusal. The serials must
    // match the quantity one to one: 2 units with one serial fail, and so does 1.5. The repeated
    // case puts S1 and " S1 " on separate lines, so serials have to be trimmed first and then
    // compared across the whole sale.
    const Case cases[] = {
        {"count", json::Array{line(phone, 2, 10, {"S1"})},
         "insufficient stock: select one serial for each serialized item"},
        {"fraction", json::Array{line(phone, 1.5, 10, {"S1"})},
         "insufficient stock: select one serial for each serialized item"},
        {"repeated across lines", json::Array{line(phone, 1, 10, {"S1"}), line(phone, 1, 10, {" S1 "})},
         "insufficient stock: duplicate or empty serial selected"},
        {"blank", json::Array{line(phone, 1, 10, {"  "})}, "insufficient stock: duplicate or empty serial selected"},
        {"unknown", json::Array{line(phone, 1, 10, {"S9"})}, "insufficient stock: serial S9 is not available"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/pos/sales", json::Object{{"amount_paid", 100}, {"items", c.lines}});
        EXPECT_EQ(r.status, 400) << c.label;
        EXPECT_EQ(errorOf(r).at("code"), "insufficient_stock") << c.label;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.label;
    }

    // Checked and stored without the blanks, so the unit cannot sell twice.
    json::Object sale = shop.sell({{"amount_paid", 20}, {"items", json::Array{line(phone, 2, 10, {" S1 ", "S2"})}}});
    EXPECT_EQ(sale.at("items").at(0).at("serials"), (json::Array{"S1", "S2"}));
    auto stored = pool().exec("SELECT serials FROM stock_movements WHERE item_id = $1 AND movement_type = 'sale'",
                              {phone});
    EXPECT_EQ(stored[0].get<std::vector<std::string>>(0), (std::vector<std::string>{"S1", "S2"}));
    // One unit, S3, is still in stock, so a quantity of 1 would pass; the refusal comes from the
    // serial itself. The padded spellings must be recognised as the sold units, and the message
    // shows the trimmed form.
    for (const char* again : {"S1", " S1", "S2 "}) {
        HttpResponse r = shop.post("/api/pos/sales", json::Object{{"amount_paid", 10},
                                                                  {"items", json::Array{line(phone, 1, 10, {again})}}});
        EXPECT_EQ(r.status, 400) << again;
        EXPECT_EQ(errorOf(r).at("message"),
                  json::Value("insufficient stock: serial " + std::string(text::trim(again)) + " is not available"));
    }

    // A bulk item's serials are stored as sent, untested.
    std::string bulk = shop.addItem(ItemSpec("Cable"));
    // One unit with two equal, padded serials would break several rules for a serialized item.
    // Here it is accepted, and the spaces survive.
    json::Object bulkSale = shop.sell({{"amount_paid", 10}, {"items", json::Array{line(bulk, 1, 10, {" X ", " X "})}}});
    EXPECT_EQ(bulkSale.at("items").at(0).at("serials"), (json::Array{" X ", " X "}));
}

TEST_F(PosCreateTest, StoredNameWinsOverTheCartName) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec("Real Name"));
    json::Object body{{"amount_paid", 10}, {"items", json::Array{line(item, 1, 10)}}};
    // Sets the name directly in the finished body, whether or not line() already put one there.
    // The answer must take the name from the stock item, so a till with an outdated name cannot
    // put it on a receipt.
    body["items"].as_array()[0].as_object()["item_name"] = "Cart Name";
    EXPECT_EQ(shop.sell(body).at("items").at(0).at("item_name"), "Real Name");
}

TEST_F(PosCreateTest, CustomerIdCountsOnlyWithinTheBusiness) {
    Shop shop(server());
    Shop other(server());
    std::string item = shop.addItem(ItemSpec());
    // Inserts a customer straight into the given shop's business and returns its id as text. Name
    // and phone are the same for both shops, so the business is what tells the two apart.
    auto customer = [&](const Shop& s) {
        return pool().exec("INSERT INTO customers (business_id, name, phone) VALUES ($1, 'C', '1') RETURNING id::text",
                           {s.businessId()})[0].get<std::string>(0);
    };
    std::string own = customer(shop);
    std::string foreign = customer(other);

    // No name is sent: a known customer id is enough for credit, and the blanks around it are
    // trimmed.
    json::Object credit = shop.sell({{"customer_id", " " + own + " "}, {"items", json::Array{line(item, 1, 100)}}});
    EXPECT_EQ(credit.at("customer_id"), json::Value(own));
    EXPECT_EQ(credit.at("payment_status"), "Unpaid");

    HttpResponse refused =
        shop.post("/api/pos/sales", json::Object{{"customer_id", foreign}, {"items", json::Array{line(item, 1, 100)}}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused).at("code"), "customer_required");
    // The same foreign id that was refused for credit goes through once the sale is fully paid,
    // because no customer is needed then. The sale is stored without the link, so one business
    // never refers to another's customer.
    json::Object paid = shop.sell(
        {{"customer_id", foreign}, {"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}});
    EXPECT_EQ(paid.at("customer_id"), "");
    // 10 less the two accepted sales; the refused one took nothing.
    EXPECT_EQ(quantityOf(pool(), item), "8.000");
}

TEST_F(PosCreateTest, RepeatedRequestReplaysTheFirstAnswer) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec());
    // A repeat is recognised by request_id together with device_id. The device is sent with blanks
    // first and without them the second time, so it must be trimmed before the two are compared.
    json::Object body{{"request_id", "till-1"}, {"device_id", " dev "}, {"amount_paid", 100},
                      {"items", json::Array{line(item, 1, 100)}}};
    HttpResponse first = shop.post("/api/pos/sales", body);
    ASSERT_EQ(first.status, 201);
    body["device_id"] = "dev";
    HttpResponse again = shop.post("/api/pos/sales", body);
    EXPECT_EQ(again.status, 201);
    // The bodies are compared as raw text: the replay has to return the first answer character for
    // character, not a similar one built anew.
    EXPECT_EQ(again.body, first.body);
    body["device_id"] = "other-device";
    // The same request_id from another device is a new sale, so two tills may use the same ids
    // without blocking each other.
    EXPECT_NE(shop.post("/api/pos/sales", body).json().at("id"), first.json().at("id"));

    // Without a request_id there is nothing to recognise a repeat by, so identical bodies sell
    // twice. The numbers 3 and 4 show that the replay used up none, and the final stock agrees: 10
    // - 4 = 6.
    json::Object anonymous{{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}};
    EXPECT_EQ(shop.sell(anonymous).at("receipt_number"), "SAL-00003");
    EXPECT_EQ(shop.sell(anonymous).at("receipt_number"), "SAL-00004");
    EXPECT_EQ(quantityOf(pool(), item), "6.000");
}

// A sale's transaction runs on generic plans, made once per connection and
// possibly before the tables have statistics: its lookups by id go through
// the key, never through the business's rows.
TEST_F(PosCreateTest, SaleLookupsByIdGoThroughTheKeyOnGenericPlans) {
    // params must equal the number of parameters in the statement, since EXECUTE fails on any
    // other count. keyIndex is the index name expected in the plan text.
    struct Case {
        std::string_view sql;
        int params;
        std::string_view keyIndex;
    };
    const Case cases[] = {
        {pos::sql::kInsertSale, 14, "customers_pkey"},
        {pos::sql::kCustomerExists, 2, "customers_pkey"},
        {pos::sql::kInsertSalePaymentWithLedger, 9, "sales_pkey"},
    };
    // The transaction holds one connection for the whole test, which matters because prepared
    // statements belong to the connection that made them. It also bounds the SET LOCAL below.
    db::Tx tx = pool().begin();
    // Without this, PostgreSQL would plan the first executions for the actual arguments. Those are
    // all NULL here, so the plan would say nothing about real lookups.
    tx.exec("SET LOCAL plan_cache_mode = force_generic_plan");
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "sale_plan_check_" + std::to_string(++n);
        tx.exec("PREPARE " + name + " AS " + std::string(c.sql));
        std::string args;
        // Builds one NULL per parameter. The values do not matter, as a generic plan is made
        // without looking at them.
        for (int i = 0; i < c.params; ++i) {
            args += i == 0 ? "NULL" : ", NULL";
        }
        // EXPLAIN without ANALYZE plans the statement and does not run it, so the inserts write
        // nothing and NULLs in required columns cause no error.
        db::Result rows = tx.exec("EXPLAIN (COSTS OFF) EXECUTE " + name + "(" + args + ")");
        // A rollback does not remove prepared statements, so the name has to be dropped here or it
        // would stay behind on the connection.
        tx.exec("DEALLOCATE " + name);
        std::string plan;
        // EXPLAIN returns one row per line of the plan; they are joined so that the searches below
        // see the whole text.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            plan += rows[i].get<std::string>(0) + "\n";
        }
        SCOPED_TRACE(plan);
        // Finding the index name is not enough by itself. A filter on id means that rows were
        // fetched by some other condition and then sorted out one by one, which slows down as the
        // business grows. The second form covers statements that use the alias c.
        EXPECT_NE(plan.find(c.keyIndex), std::string::npos);
        EXPECT_EQ(plan.find("Filter: (id ="), std::string::npos);
        EXPECT_EQ(plan.find("Filter: (c.id ="), std::string::npos);
    }
    tx.rollback();
}

} // namespace
} // namespace veltmark::postest
