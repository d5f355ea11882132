// Guarantees the writes after a sale over HTTP on a real database: the edit
// (customer, discount, tax and the whole list of payments with the ledger
// rows), one more payment, and the status change; their checks, replays,
// answers and events.

#include "lib/pos/api/testing/pos_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace veltmark::postest {
namespace {

// The fixture adds nothing to PosTest; its own name groups these tests, and `server()` and
// `pool()` come from the base.
class PosEditsTest : public PosTest {};

// `at` throws when the key is absent, so an error answer passed in here ends the test instead of
// giving an empty id that would build a wrong path.
std::string idOf(const json::Value& o) {
    return std::string(o.at("id").as_string());
}

// JSON numbers may be held as integers or as doubles. `to_number` converts either, so 1000 and
// 1000.0 compare equal in the checks.
double num(const json::Value& v) {
    return v.to_number<double>();
}

/// A sale with subtotal 1000 and the given payments.
json::Object saleOf1000(const Shop& shop, json::Array payments, const std::string& customerName = "Ann") {
    // Each call adds its own item with 5 in stock and sells 2 of it at 500, which makes the 1000.
    // Tests can therefore call this repeatedly without one sale using up the stock of another.
    std::string item = shop.addItem(ItemSpec("Radio").qty(5));
    double paid = 0;
    for (const auto& p : payments) {
        // The request's `amount_paid` is the sum of the payments, so the two never disagree in a
        // sale made here. An empty list would send 0.
        paid += num(p.at("amount"));
    }
    return shop.sell({{"customer_name", customerName}, {"amount_paid", paid},
                      {"items", json::Array{line(item, 2, 500)}}, {"payments", payments}});
}

TEST_F(PosEditsTest, EditRecomputesTotalsAndReplacesPaymentsAndLedger) {
    Shop shop(server());
    // Switched on before the first edit, because the end of the test expects an event for both
    // edits.
    enableEvents(pool(), shop.businessId(), {"sales.edited"});
    json::Object sale = saleOf1000(shop, json::Array{payment("Cash", 400)});
    std::string path = "/api/pos/sales/" + idOf(sale);
    auto firstLedger = saleLedger(pool(), shop.businessId(), idOf(sale));
    // The starting point: one payment has booked one ledger row. The edits below must replace this
    // row, not add to it.
    ASSERT_EQ(firstLedger.size(), 1u);

    struct Case {
        bool included;
        double total;
        double change;
    };
    // Both edits send discount 100, tax 180 and a payment of 1080. With tax on top the total is
    // 1000 - 100 + 180 = 1080 and nothing is left over. With tax included it is 1000 - 100 = 900,
    // so 1080 - 900 = 180 is change.
    for (const Case c : {Case{false, 1080, 0}, Case{true, 900, 180}}) {
        // The blanks around the name, the method and the reference are deliberate: the answer and
        // the ledger must show them trimmed.
        HttpResponse r = shop.put(path, json::Object{{"customer_name", " Ann "}, {"discount_amount", 100},
                                                     {"tax_amount", 180}, {"prices_include_tax", c.included},
                                                     {"payments", json::Array{payment(" Card ", 1080, " ref ")}}});
        ASSERT_EQ(r.status, 200) << r.body;
        json::Value edited = r.json();
        EXPECT_EQ(num(edited.at("subtotal")), 1000);
        EXPECT_EQ(num(edited.at("total_amount")), c.total);
        EXPECT_EQ(num(edited.at("amount_paid")), 1080);
        EXPECT_EQ(num(edited.at("change_due")), c.change);
        EXPECT_EQ(edited.at("payment_status"), "Paid");
        EXPECT_EQ(edited.at("customer_name"), "Ann");
        EXPECT_EQ(edited.at("channel"), "pos");
        EXPECT_EQ(edited.at("payment_method"), "Card");
        // The item count adds up quantities, not lines: one line with quantity 2 counts as 2,
        // while `items` holds a single entry.
        EXPECT_EQ(num(edited.at("item_count")), 2);
        EXPECT_EQ(edited.at("items").as_array().size(), 1u);
        EXPECT_EQ(edited.at("payments").at(0).at("reference"), "ref");
    }
    // Every edit gives the payments new rows and the ledger new numbers; the
    // last edit's total is 900, the 180 above it is change.
    auto ledger = saleLedger(pool(), shop.businessId(), idOf(sale));
    ASSERT_EQ(ledger.size(), 1u);
    // The sale took the first number, the edit with tax on top the second and the edit with tax
    // included the third.
    EXPECT_EQ(ledger[0].number, "FIN-00003");
    EXPECT_EQ(ledger[0].amount, "900.00");
    EXPECT_EQ(ledger[0].reference, "ref");
    EXPECT_EQ(ledger[0].account, "Card");
    EXPECT_EQ(ledger[0].counterparty, "Ann");
    // The ledger row must point at the payment the sale has now. The sale is read again for this,
    // since each edit replaced the payment rows and an id from an earlier answer would be stale.
    EXPECT_EQ(ledger[0].paymentId, idOf(shop.sale(idOf(sale)).at("payments").at(0)));

    auto edited = eventsOf(pool(), shop.businessId(), "sales.edited", 2);
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[0].title, "Sale updated");
    EXPECT_EQ(edited[0].body, "SAL-00001 was updated.");
    EXPECT_EQ(edited[0].payload.at("payment_status"), "Paid");
}

TEST_F(PosEditsTest, EditWithoutPaymentsLeavesTheSaleUnpaidOnlyWithACustomer) {
    Shop shop(server());
    json::Object named = saleOf1000(shop, json::Array{payment("Cash", 1000)});
    // The body has no `payments` key, which reads as an empty list. An edit states the whole list,
    // so leaving it out removes the 1000 in cash instead of keeping it, and the ledger row goes
    // with it.
    HttpResponse r = shop.put("/api/pos/sales/" + idOf(named), json::Object{{"customer_name", "Ann"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("payment_status"), "Unpaid");
    EXPECT_EQ(num(r.json().at("amount_paid")), 0);
    EXPECT_TRUE(r.json().at("payments").as_array().empty());
    EXPECT_TRUE(saleLedger(pool(), shop.businessId(), idOf(named)).empty());

    // Without customer id or name the balance has nobody to owe it.
    json::Object walkIn = saleOf1000(shop, json::Array{payment("Cash", 1000)}, "");
    // A phone number alone does not name a customer, so removing the payment from this sale would
    // leave a debt without a debtor.
    HttpResponse refused = shop.put("/api/pos/sales/" + idOf(walkIn), json::Object{{"customer_phone", "0700"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused).at("code"), "customer_required");
    // A refused edit must change nothing. The payment and its ledger row are both checked, because
    // a successful edit would have replaced the two together.
    EXPECT_EQ(shop.sale(idOf(walkIn)).at("payments").as_array().size(), 1u);
    EXPECT_EQ(saleLedger(pool(), shop.businessId(), idOf(walkIn)).size(), 1u);

    // A customer of another business is no customer.
    Shop other(server());
    // The customer is inserted by SQL under the other business, so its id is a real one and only
    // the owner is wrong.
    std::string foreign = pool().exec("INSERT INTO customers (business_id, name, phone) VALUES ($1, 'C', '1') "
                                      "RETURNING id::text",
                                      {other.businessId()})[0].get<std::string>(0);
    HttpResponse foreignCustomer =
        shop.put("/api/pos/sales/" + idOf(walkIn), json::Object{{"customer_id", foreign}});
    EXPECT_EQ(errorOf(foreignCustomer).at("code"), "customer_required");
    std::string own = pool().exec("INSERT INTO customers (business_id, name, phone) VALUES ($1, 'C', '1') "
                                  "RETURNING id::text",
                                  {shop.businessId()})[0].get<std::string>(0);
    // The same sale and the same kind of body now succeed, which shows that the refusal above came
    // from the customer's owner and from nothing else.
    HttpResponse ownCustomer = shop.put("/api/pos/sales/" + idOf(walkIn), json::Object{{"customer_id", own}});
    ASSERT_EQ(ownCustomer.status, 200) << ownCustomer.body;
    EXPECT_EQ(ownCustomer.json().at("customer_id"), json::Value(own));
}

TEST_F(PosEditsTest, EditPaymentsKeepTheirTimeAndDateTheirLedgerRows) {
    Shop shop(server());
    json::Object sale = saleOf1000(shop, json::Array{payment("Cash", 1000)});
    json::Object dated = payment("Bank", 600);
    dated["created_at"] = "2025-01-31T22:30:00.000Z"; // 1 February in Kampala
    json::Object undated = payment("Cash", 400);
    // An explicit null counts as no time given, so this payment takes the time of the edit.
    undated["created_at"] = nullptr;
    HttpResponse r = shop.put("/api/pos/sales/" + idOf(sale),
                              json::Object{{"customer_name", "Ann"}, {"payments", json::Array{dated, undated}}});
    ASSERT_EQ(r.status, 200) << r.body;
    json::Value answer = r.json();
    const json::Array& payments = answer.at("payments").as_array();
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0].at("method"), "Bank");
    // Compared as points in time, not as text, so it does not matter whether the answer writes the
    // fraction of a second.
    EXPECT_EQ(timefmt::parseRfc3339(std::string(payments[0].at("created_at").as_string())),
              timefmt::parseRfc3339("2025-01-31T22:30:00Z"));
    auto now = timefmt::now();
    auto taken = *timefmt::parseRfc3339(std::string(payments[1].at("created_at").as_string()));
    // The test cannot know the exact moment the edit was stored, so a minute either way is
    // accepted.
    EXPECT_LT(std::chrono::abs(now - taken), std::chrono::minutes(1));
    // The sale's method lists the methods of its payments in the order in which the edit sent
    // them.
    EXPECT_EQ(answer.at("payment_method"), "Bank, Cash");

    auto ledger = saleLedger(pool(), shop.businessId(), idOf(sale));
    ASSERT_EQ(ledger.size(), 2u);
    // 22:30 UTC on 31 January is 01:30 on 1 February at UTC+3. The ledger books by the local day,
    // so the row's date differs from the date in the request.
    EXPECT_EQ(ledger[0].date, "2025-02-01");
    EXPECT_EQ(ledger[0].amount, "600.00");
    // The expected day comes from the payment's own time, not from the test's clock, so a run
    // across midnight still passes.
    EXPECT_EQ(ledger[1].date, timefmt::localDate(taken));
}

TEST_F(PosEditsTest, EditChecksItsInput) {
    Shop shop(server());
    Shop other(server());
    json::Object sale = saleOf1000(shop, json::Array{payment("Cash", 1000)});
    json::Object foreignSale = saleOf1000(other, json::Array{payment("Cash", 1000)});
    std::string path = "/api/pos/sales/" + idOf(sale);
    struct Case {
        const char* label;
        std::string path;
        json::Object body;
        long status;
        const char* code;
        const char* message;
    };
    // The four input cases name no customer and still answer `invalid_input`, so the amounts and
    // methods are checked before the customer rule. The bodies for the foreign and missing sales
    // are valid, which leaves the sale itself as the only reason to refuse. An id that is not a
    // uuid must answer like a missing sale, not as a server error.
    const Case cases[] = {
        {"zero payment", path, {{"payments", json::Array{payment("Cash", 0)}}}, 400, "invalid_input",
         "invalid sale input: payment amount must be greater than zero"},
        {"blank method", path, {{"payments", json::Array{payment("  ", 5)}}}, 400, "invalid_input",
         "invalid sale input: payment method is required"},
        {"negative discount", path, {{"discount_amount", -1}}, 400, "invalid_input",
         "invalid sale input: discount cannot be negative"},
        {"negative tax", path, {{"tax_amount", -1}}, 400, "invalid_input", "invalid sale input: tax cannot be negative"},
        {"another business's sale", "/api/pos/sales/" + idOf(foreignSale),
         {{"customer_name", "Ann"}, {"payments", json::Array{payment("Cash", 1)}}}, 404, "sale_not_found",
         "Sale not found."},
        {"missing sale", "/api/pos/sales/00000000-0000-4000-8000-000000000000", {{"customer_name", "Ann"}}, 404,
         "sale_not_found", "Sale not found."},
        {"not a uuid", "/api/pos/sales/nope", {{"customer_name", "Ann"}}, 404, "sale_not_found", "Sale not found."},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.put(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(errorOf(r).at("code"), c.code) << c.label;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.label;
    }
    // A date without a time is not RFC 3339, so it fails while the body is being bound, before the
    // service is called. That is why the message is the general one and not an "invalid sale
    // input" text.
    HttpResponse bareDate =
        shop.send("PUT", path, R"({"payments":[{"method":"Cash","amount":1,"created_at":"2025-01-31"}]})");
    EXPECT_EQ(bareDate.status, 400);
    EXPECT_EQ(errorOf(bareDate).at("message"), "Request body is invalid.");
    EXPECT_EQ(shop.get("/api/pos/sales/" + idOf(foreignSale)).status, 404);
    // The refused edit carried a payment of 1. Had it been applied, the other business's sale
    // would no longer be paid in full.
    EXPECT_EQ(other.sale(idOf(foreignSale)).at("payment_status"), "Paid");
}

// The rule under test: a payment books only the part that still fits under the total, and the rest
// shows as change. A payment that arrives when the total is already covered books no row.
TEST_F(PosEditsTest, LedgerBooksOnlyWhatTheBusinessKeeps) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec("Lamp").qty(1000));
    // One write on the sale and the sale's ledger amounts after it, oldest
    // number first, with the change the sale then shows.
    struct Step {
        const char* write; // "sell", "pay" or "edit"
        json::Object body;
        std::vector<std::string> ledger;
        double change;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    // One unit is sold, so the price is also the subtotal. The customer name is always set because
    // some cases begin with a sale on credit.
    auto sell = [&](double price, json::Object extra) {
        extra["items"] = json::Array{line(item, 1, price)};
        extra["customer_name"] = "Ann";
        return extra;
    };
    auto pay = [](double amount) { return json::Object{{"method", "Cash"}, {"amount", amount}}; };
    auto edit = [](double discount, json::Array payments) {
        return json::Object{{"customer_name", "Ann"}, {"discount_amount", discount}, {"payments", std::move(payments)}};
    };
    // In the credit case 300 and 500 book 800 of 1000, so the payment of 400 books only 200 and
    // leaves 200 change; the next 50 books nothing and raises the change to 250. In the edit case
    // a discount of 200 lowers the total to 800, so 1000 in cash books 800. The last edit lowers
    // it to 500 with 100 paid; of the 450 that follows, 400 is booked and 50 is change.
    const Case cases[] = {
        {"cash with change", {{"sell", sell(42300, {{"amount_paid", 50000}}), {"42300.00"}, 7700}}},
        {"exact cash", {{"sell", sell(1000, {{"payments", json::Array{payment("Cash", 1000)}}}), {"1000.00"}, 0}}},
        {"change in cents", {{"sell", sell(10.05, {{"amount_paid", 20}}), {"10.05"}, 9.95}}},
        {"credit, then payments past the total",
         {{"sell", sell(1000, {{"amount_paid", 300}}), {"300.00"}, 0},
          {"pay", pay(500), {"300.00", "500.00"}, 0},
          {"pay", pay(400), {"300.00", "500.00", "200.00"}, 200},
          {"pay", pay(50), {"300.00", "500.00", "200.00"}, 250}}},
        {"several payments, the last exceeds the total",
         {{"sell", sell(1000, {{"amount_paid", 1300}, {"payments", json::Array{payment("Card", 600), payment("Cash", 700)}}}),
           {"600.00", "400.00"}, 300}}},
        {"a payment past a covered total keeps nothing",
         {{"sell", sell(1000, {{"amount_paid", 1300}, {"payments", json::Array{payment("Cash", 1200), payment("Card", 100)}}}),
           {"1000.00"}, 300}}},
        {"edits that change the total",
         {{"sell", sell(1000, {{"amount_paid", 1000}}), {"1000.00"}, 0},
          {"edit", edit(200, json::Array{payment("Cash", 1000)}), {"800.00"}, 200},
          {"edit", edit(0, json::Array{payment("Cash", 700), payment("Card", 500)}), {"700.00", "300.00"}, 200},
          {"edit", edit(500, json::Array{payment("Cash", 100)}), {"100.00"}, 0},
          {"pay", pay(450), {"100.00", "400.00"}, 50}}},
    };
    for (const Case& c : cases) {
        // The id is carried from step to step, so the first step of a case has to be "sell"; the
        // other two writes build their paths from it.
        std::string saleId;
        for (const Step& step : c.steps) {
            HttpResponse r;
            if (std::string_view(step.write) == "sell") {
                r = shop.post("/api/pos/sales", step.body);
                // A refused sale has no id to read. The empty string lets the loop reach the
                // assertion below, which then reports the answer's body.
                saleId = r.status == 201 ? idOf(r.json()) : std::string();
            } else if (std::string_view(step.write) == "pay") {
                r = shop.post("/api/pos/sales/" + saleId + "/payments", step.body);
            } else {
                r = shop.put("/api/pos/sales/" + saleId, step.body);
            }
            ASSERT_TRUE(r.status == 200 || r.status == 201) << c.label << " " << step.write << r.body;
            EXPECT_EQ(num(r.json().at("change_due")), step.change) << c.label << " " << step.write;
            // The whole list is compared after every step, so an extra row or a changed older row
            // fails as well as a wrong new amount. The amounts are text with two decimals.
            std::vector<std::string> amounts;
            for (const LedgerRow& row : saleLedger(pool(), shop.businessId(), saleId)) {
                amounts.push_back(row.amount);
            }
            EXPECT_EQ(amounts, step.ledger) << c.label << " " << step.write;
        }
    }
}

TEST_F(PosEditsTest, PaymentsRaiseTheAmountPaid) {
    Shop shop(server());
    enableEvents(pool(), shop.businessId(), {"sales.payment_recorded"});
    struct Case {
        double amount;
        double paid;
        double change;
        const char* status;
        std::size_t ledgerRows;
    };
    // Every case starts from 1000 with 400 paid. Paying 600 covers the total exactly, 700 leaves
    // 100 change, and 100 leaves the sale partly paid at 500.
    const Case cases[] = {
        {600, 1000, 0, "Paid", 2},
        {700, 1100, 100, "Paid", 2},
        {100, 500, 0, "Partial", 2},
        {0.004, 400, 0, "Partial", 1}, // stored as 0: no income to book
    };
    for (const Case& c : cases) {
        // A new sale per case keeps the payments of one case out of the next. The first of them is
        // SAL-00001, the number the event text below names.
        json::Object sale = saleOf1000(shop, json::Array{payment("Cash", 400)});
        HttpResponse r = shop.post("/api/pos/sales/" + idOf(sale) + "/payments",
                                   json::Object{{"method", " Mobile Money "}, {"amount", c.amount},
                                                {"reference", " MM-1 "}});
        ASSERT_EQ(r.status, 200) << r.body;
        json::Value paid = r.json();
        EXPECT_EQ(num(paid.at("amount_paid")), c.paid) << c.amount;
        EXPECT_EQ(num(paid.at("change_due")), c.change) << c.amount;
        EXPECT_EQ(paid.at("payment_status"), c.status) << c.amount;
        // The payment of 0.004 is still kept as a payment of the sale, although it books no ledger
        // row.
        EXPECT_EQ(paid.at("payments").as_array().size(), 2u);
        EXPECT_EQ(paid.at("payments").at(1).at("method"), "Mobile Money");
        EXPECT_EQ(paid.at("payments").at(1).at("reference"), "MM-1");
        EXPECT_EQ(saleLedger(pool(), shop.businessId(), idOf(sale)).size(), c.ledgerRows) << c.amount;
    }
    auto events = eventsOf(pool(), shop.businessId(), "sales.payment_recorded", 4);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Payment recorded");
    EXPECT_EQ(events[0].body, "Mobile Money payment was recorded for SAL-00001.");
    EXPECT_EQ(num(events[0].payload.at("amount")), 600);

    // No credit rule on a payment: a walk-in sale may stay partly paid.
    std::string item = shop.addItem(ItemSpec());
    json::Object walkIn = shop.sell({{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}});
    // The sale was paid in full with 100 and has no customer. The total is raised to 500 by SQL,
    // because a sale left unpaid without a customer is refused over HTTP. The next payment of 50
    // then brings it to 150 of 500.
    pool().exec("UPDATE sales SET total_amount = 500 WHERE id = $1", {idOf(walkIn)});
    HttpResponse partial = shop.post("/api/pos/sales/" + idOf(walkIn) + "/payments",
                                     json::Object{{"method", "Cash"}, {"amount", 50}});
    ASSERT_EQ(partial.status, 200);
    EXPECT_EQ(partial.json().at("payment_status"), "Partial");
}

TEST_F(PosEditsTest, PaymentChecksAndReplays) {
    Shop shop(server());
    json::Object sale = saleOf1000(shop, json::Array{payment("Cash", 400)});
    std::string path = "/api/pos/sales/" + idOf(sale) + "/payments";
    // Zero and negative amounts share one message, and a method of blanks only counts as missing.
    const std::pair<json::Object, const char*> refused[] = {
        {{{"method", "Cash"}, {"amount", 0}}, "invalid sale input: payment amount must be greater than zero"},
        {{{"method", "Cash"}, {"amount", -5}}, "invalid sale input: payment amount must be greater than zero"},
        {{{"method", "  "}, {"amount", 5}}, "invalid sale input: payment method is required"},
    };
    for (const auto& [body, message] : refused) {
        HttpResponse r = shop.post(path, body);
        EXPECT_EQ(r.status, 400) << message;
        EXPECT_EQ(errorOf(r).at("message"), message);
    }
    json::Object body{{"request_id", "pay-1"}, {"method", "Cash"}, {"amount", 100}};
    HttpResponse first = shop.post(path, body);
    // The same request id sent twice must return the first answer unchanged and record the payment
    // once.
    HttpResponse again = shop.post(path, body);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(again.body, first.body);
    body.erase("request_id");
    // Without a request id the same body is a new payment. 400 + 100 + 100 = 600 and three ledger
    // rows also prove that neither the replay nor the refused bodies added anything.
    EXPECT_EQ(num(shop.post(path, body).json().at("amount_paid")), 600);
    EXPECT_EQ(saleLedger(pool(), shop.businessId(), idOf(sale)).size(), 3u);
}

TEST_F(PosEditsTest, StatusChangeStoresTheTrimmedText) {
    Shop shop(server());
    Shop other(server());
    json::Object sale = saleOf1000(shop, json::Array{payment("Cash", 1000)});
    std::string path = "/api/pos/sales/" + idOf(sale) + "/status";
    HttpResponse r = shop.patch(path, json::Object{{"status", " Delivered "}});
    ASSERT_EQ(r.status, 200) << r.body;
    // The answer repeats the status as it was sent, blanks included; only the stored value, read
    // back next, is trimmed.
    EXPECT_EQ(r.body, R"({"status":" Delivered "})");
    EXPECT_EQ(shop.sale(idOf(sale)).at("status"), "Delivered");
    EXPECT_EQ(shop.patch(path, json::Object{{"status", "Delivered"}}).status, 200); // not idempotent, no harm

    struct Case {
        const char* label;
        std::string path;
        std::string body;
        long status;
        const char* code;
        const char* message;
    };
    json::Object foreign = saleOf1000(other, json::Array{payment("Cash", 1000)});
    // Two layers refuse here. An empty, absent or numeric status fails while the body is bound and
    // gives `invalid_request`. Blanks pass that check, which looks only for an empty text, and are
    // refused by the service as `invalid_input`.
    const Case cases[] = {
        {"empty", path, R"({"status":""})", 400, "invalid_request", "Valid status is required."},
        {"absent", path, R"({})", 400, "invalid_request", "Valid status is required."},
        {"not text", path, R"({"status":1})", 400, "invalid_request", "Valid status is required."},
        {"blanks", path, R"({"status":"  "})", 400, "invalid_input", "invalid sale input: status is required"},
        {"another business", "/api/pos/sales/" + idOf(foreign) + "/status", R"({"status":"Done"})", 404,
         "sale_not_found", "Sale not found."},
        {"not a uuid", "/api/pos/sales/nope/status", R"({"status":"Done"})", 404, "sale_not_found",
         "Sale not found."},
    };
    for (const Case& c : cases) {
        HttpResponse answer = shop.send("PATCH", c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.label;
        EXPECT_EQ(errorOf(answer).at("code"), c.code) << c.label;
        EXPECT_EQ(errorOf(answer).at("message"), c.message) << c.label;
    }
    // The status sent for the other business's sale must not have reached it.
    EXPECT_EQ(other.sale(idOf(foreign)).at("status"), "Completed");
}

} // namespace
} // namespace veltmark::postest
