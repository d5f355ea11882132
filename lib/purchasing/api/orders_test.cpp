// Guarantees the purchase order routes on a real server and database:
// numbering, totals as stored, the order lines and payments keep, the ledger
// rows that follow the payments, filters, edits and archives with their
// refusals, replays, permissions, isolation between businesses and the log
// line of a failure.

#include "lib/purchasing/api/testing/purchasing_harness.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace veltmark::purchasingtest {
namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class PurchaseOrdersTest : public PurchasingTest {};

// A well-formed UUID that no order here is given, so a 404 for it comes from the lookup and not
// from the shape of the id.
const std::string kUnknownId = "00000000-0000-4000-8000-000000000000";

// `to_number` accepts integers and doubles alike, so 50 and 50.0 compare equal. A missing key
// throws and fails the test.
double num(const json::Object& o, const char* key) {
    return o.at(key).to_number<double>();
}

// Returns a copy, so it can be called on a temporary such as the result of `createOrder`.
std::string str(const json::Object& o, const char* key) {
    return std::string(o.at(key).as_string());
}

// Follows one order from its create answer to a later read and on to the ledger. The lines come to
// 10.25, 0.30 and 0.20, a subtotal of 10.75; with the fee stored as 10.01 the total is 20.76, and
// 50 paid leaves a balance of -29.24.
TEST_F(PurchaseOrdersTest, CreateNumbersStoresAndAnswersAsALaterRead) {
    Shop shop(server());
    json::Object body = draft(json::Array{orderLine("Cable", 2.5, 4.1), orderLine("Plug", 3, 0.1),
                                          orderLine("Socket", 1, 0.2)},
                              json::Array{orderPayment(0, "2025-03-01"), orderPayment(50, "2025-03-02", "Bank")});
    // Half a cent on purpose: the answer must show the rounded 10.01, not the 10.005 that was
    // sent.
    body["delivery_fee"] = 10.005;
    body["reference"] = "REF-1";
    body["expected_date"] = "2025-04-30";
    json::Object created = shop.createOrder(body);

    EXPECT_EQ(str(created, "order_number"), "PO-00001");
    EXPECT_EQ(str(created, "status"), "Draft");
    EXPECT_EQ(str(created, "payment_status"), "Unpaid");
    EXPECT_EQ(str(created, "expected_date"), "2025-04-30T00:00:00Z");
    EXPECT_EQ(num(created, "delivery_fee"), 10.01);
    // Counts lines, while `total_units` sums their quantities: 2.5 + 3 + 1 = 6.5.
    EXPECT_EQ(num(created, "item_count"), 3);
    EXPECT_EQ(num(created, "total_units"), 6.5);
    EXPECT_EQ(num(created, "amount_paid"), 50);
    EXPECT_EQ(created.count("supplier_id"), 0u);
    EXPECT_EQ(created.count("received_at"), 0u);
    // The lines and payments come back in the order sent.
    const json::Array& items = created.at("items").as_array();
    // Must be an ASSERT, since the checks below index into the array and would run past a shorter
    // one.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].at("item_name"), "Cable");
    EXPECT_EQ(items[2].at("item_name"), "Socket");
    EXPECT_EQ(items[0].at("line_total").to_number<double>(), 10.25);
    const json::Array& payments = created.at("payments").as_array();
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0].at("amount").to_number<double>(), 0);
    EXPECT_EQ(payments[1].at("payment_date"), "2025-03-02T00:00:00Z");

    json::Object read = shop.order(idOf(created));
    // The create answer has to carry the figures as stored. Totals worked out from the unrounded
    // input could differ from what this read returns.
    for (const char* key : {"subtotal", "total", "balance_due", "delivery_fee", "amount_paid", "total_units"}) {
        EXPECT_EQ(num(read, key), num(created, key)) << key;
    }
    // Comparing the text covers ids, order and values of the lines in one step.
    EXPECT_EQ(json::stringify(read.at("items")), json::stringify(created.at("items")));

    // Only the payment above zero is an expense in the ledger, dated its day.
    auto ledger = purchaseLedger(pool(), shop.businessId(), idOf(created));
    ASSERT_EQ(ledger.size(), 1u);
    // Money paid out is booked as a negative amount, so a payment of 50 becomes "-50.00".
    EXPECT_EQ(ledger[0].amount, "-50.00");
    EXPECT_EQ(ledger[0].date, "2025-03-02");
    EXPECT_EQ(ledger[0].account, "Bank");
    EXPECT_EQ(ledger[0].reference, "REF-1");
    EXPECT_EQ(ledger[0].description, "Purchase order REF-1");
    EXPECT_EQ(ledger[0].counterparty, "Acme Supplies");
    // The row points to the second payment, the one of 50; the first, of 0, has no row.
    EXPECT_EQ(ledger[0].paymentId, idOf(payments[1]));

    EXPECT_EQ(str(shop.createOrder(draft(json::Array{orderLine("A", 1, 1)})), "order_number"), "PO-00002");
}

// The number is the prefix, a dash and the counter padded to five digits. A longer counter is
// written in full, so 123456 gives "P-123456", and an empty prefix falls back to "PO".
TEST_F(PurchaseOrdersTest, NumbersFollowTheBusinessPrefixAndCounter) {
    struct Case {
        const char* prefix;
        int next;
        const char* number;
    };
    // Each case opens its own shop, because the settings row and its counter belong to one
    // business.
    for (const Case& c : {Case{"", 1, "PO-00001"}, Case{"BUY", 12, "BUY-00012"}, Case{"P", 123456, "P-123456"}}) {
        Shop shop(server());
        pool().exec("INSERT INTO business_settings (business_id, purchase_prefix, next_purchase_number) "
                    "VALUES ($1, $2, $3)",
                    {shop.businessId(), c.prefix, c.next});
        EXPECT_EQ(str(shop.createOrder(draft(json::Array{orderLine("A", 1, 1)})), "order_number"), c.number);
        // The stored counter is the next number to hand out, so after BUY-00012 it must be 13.
        EXPECT_EQ(pool().exec("SELECT next_purchase_number FROM business_settings WHERE business_id = $1",
                              {shop.businessId()})[0].get<int>(0), c.next + 1);
    }
}

// The balance may go below zero: 2 x 10 = 20 owed and 30 paid leaves -10.
TEST_F(PurchaseOrdersTest, OverpaymentAndNoPaymentTotals) {
    Shop shop(server());
    json::Object body = draft(json::Array{orderLine("A", 2, 10)}, json::Array{orderPayment(30)});
    // The payment status is kept as sent. "Partial" survives although the payment exceeds the
    // total, so it is not derived from the amounts.
    body["payment_status"] = "Partial";
    json::Object over = shop.createOrder(body);
    EXPECT_EQ(num(over, "total"), 20);
    EXPECT_EQ(num(over, "balance_due"), -10);
    EXPECT_EQ(str(over, "payment_status"), "Partial");

    json::Object unpaid = shop.order(idOf(shop.createOrder(draft(json::Array{orderLine("A", 2, 10)}))));
    EXPECT_EQ(num(unpaid, "amount_paid"), 0);
    EXPECT_EQ(num(unpaid, "balance_due"), 20);
    // Empty payments and an unset date are missing keys in the answer, not an empty array or null.
    EXPECT_EQ(unpaid.count("payments"), 0u);
    EXPECT_EQ(unpaid.count("expected_date"), 0u);
}

// Two layers refuse a draft with 400: the service as "invalid_input" with the exact reason, and
// the body binding as "invalid_request" with one fixed text.
TEST_F(PurchaseOrdersTest, DraftRefusalsOverHttp) {
    Shop shop(server());
    Shop other(server());
    // These ids exist but belong to another business. They must be refused in the same words as a
    // malformed id, so the answer does not tell that the record exists.
    std::string otherItem = other.addItem(ItemSpec("Theirs"));
    std::string otherSupplier = idOf(other.post("/api/suppliers", {{"name", "S"}, {"phone", "1"}}).json());
    struct Case {
        const char* name;
        json::Object body;
        const char* message;
    };
    json::Object withSupplier = draft(json::Array{orderLine("A", 1, 1)});
    withSupplier["supplier_id"] = otherSupplier;
    json::Object badSupplier = draft(json::Array{orderLine("A", 1, 1)});
    badSupplier["supplier_id"] = "not-a-uuid";
    // The empty object lacks both supplier and lines, and its message names the supplier, which
    // pins the order of the two checks.
    const Case cases[] = {
        {"empty object", {}, "invalid purchase input: supplier is required"},
        {"no lines", draft({}), "invalid purchase input: at least one purchase line is required"},
        {"supplier of another business", withSupplier, "invalid purchase input: supplier not found"},
        {"supplier id not a uuid", badSupplier, "invalid purchase input: supplier not found"},
        {"stock item of another business", draft(json::Array{orderLine("A", 1, 1, "bulk", otherItem)}),
         "invalid purchase input: stock item not found"},
        {"stock item not a uuid", draft(json::Array{orderLine("A", 1, 1, "bulk", "x")}),
         "invalid purchase input: stock item not found"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/purchasing", c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.name;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.name;
    }
    // An empty body, text that is not JSON and a string where a number belongs all fail before the
    // service is called.
    for (const char* body : {"", "not json", R"({"delivery_fee": "5"})"}) {
        HttpResponse r = shop.send("POST", "/api/purchasing", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_request") << body;
        EXPECT_EQ(errorOf(r).at("message"), "Request body is invalid.") << body;
    }
    // None of the refused requests above may have left an order behind, so the count covers both
    // loops.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM purchase_orders WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0), 0);

    // A supplier and an item of the business itself are taken.
    std::string mySupplier = idOf(shop.post("/api/suppliers", {{"name", "S"}, {"phone", "1"}}).json());
    json::Object mine = draft(json::Array{orderLine("A", 1, 1, "bulk", shop.addItem(ItemSpec("Mine")))});
    mine["supplier_id"] = mySupplier;
    EXPECT_EQ(str(shop.createOrder(mine), "supplier_id"), mySupplier);
}

// Three orders are made and the last is archived, so a query without filters must return two, the
// newer one first.
TEST_F(PurchaseOrdersTest, ListFiltersAndSearch) {
    Shop shop(server());
    json::Object a = draft(json::Array{orderLine("A", 1, 1)});
    a["reference"] = "Alpha-1";
    a["status"] = "Ordered";
    std::string alpha = idOf(shop.createOrder(a));
    json::Object b = draft(json::Array{orderLine("B", 1, 1)});
    b["supplier_name"] = "Beta Ltd";
    std::string beta = idOf(shop.createOrder(b));
    std::string gone = idOf(shop.createOrder(draft(json::Array{orderLine("C", 1, 1)})));
    ASSERT_EQ(shop.del("/api/purchasing/" + gone).status, 204);

    // Returns the ids in the order of the answer, so the comparisons below check sorting as well
    // as filtering. It also checks that listed orders come without their lines.
    auto ids = [&](const std::string& query) {
        HttpResponse r = shop.get("/api/purchasing" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        std::vector<std::string> out;
        json::Value answer = r.json();
        for (const json::Value& o : answer.at("purchases").as_array()) {
            EXPECT_EQ(o.as_object().count("items"), 0u);
            out.push_back(idOf(o));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(""), (V{beta, alpha}));
    // These two values stand for no filter. They are matched exactly: "all status" in small
    // letters is taken as a real status and finds nothing.
    EXPECT_EQ(ids("?status=All%20Status&supplier=All%20Suppliers"), (V{beta, alpha}));
    EXPECT_EQ(ids("?status=Ordered"), V{alpha});
    // The status filter is case-sensitive, whereas the search below ignores case.
    EXPECT_EQ(ids("?status=ordered"), V{});
    EXPECT_EQ(ids("?status=all%20status"), V{});
    EXPECT_EQ(ids("?supplier=Beta%20Ltd"), V{beta});
    EXPECT_EQ(ids("?search=ALPHA"), V{alpha});
    // Matches part of the order numbers PO-00001 and PO-00002; the archived order, PO-00003, stays
    // out.
    EXPECT_EQ(ids("?search=po-0000"), (V{beta, alpha}));
    // Eight characters of the id are enough for the search to find its order.
    EXPECT_EQ(ids("?search=" + alpha.substr(0, 8)), V{alpha});
    EXPECT_EQ(ids("?search=%25"), (V{beta, alpha}));
    // Even its full id does not bring an archived order back into the list.
    EXPECT_EQ(ids("?search=" + gone), V{});
}

// An update replaces the lines, payments and ledger rows as a whole rather than merging them. The
// steps go from one payment to the same payment, to none, to a new one and then to an archive,
// with the ledger checked after each.
TEST_F(PurchaseOrdersTest, UpdateReplacesEverythingAndKeepsTheLedgerInStep) {
    Shop shop(server());
    json::Object created = shop.createOrder(
        draft(json::Array{orderLine("A", 1, 100)}, json::Array{orderPayment(40, "2025-01-10")}));
    std::string id = idOf(created);
    auto first = purchaseLedger(pool(), shop.businessId(), id);
    ASSERT_EQ(first.size(), 1u);

    // Repeats the payment with the same amount and day, so that a changed ledger number can only
    // mean the row was written anew.
    json::Object same = draft(json::Array{orderLine("B", 2, 3), orderLine("C", 1, 1)},
                              json::Array{orderPayment(40, "2025-01-10")});
    same["status"] = "Cancelled";
    HttpResponse r = shop.patch("/api/purchasing/" + id, same);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object updated = r.json().as_object();
    EXPECT_EQ(str(updated, "status"), "Cancelled");
    EXPECT_EQ(str(updated, "order_number"), "PO-00001");
    // 2 x 3 + 1 x 1 = 7, from the new lines only; the old line of 100 is gone.
    EXPECT_EQ(num(updated, "subtotal"), 7);
    // Lines get new ids on update, so a line id read before an edit must not be used in a later
    // receipt.
    EXPECT_NE(lineId(updated, 0), lineId(created, 0));
    auto second = purchaseLedger(pool(), shop.businessId(), id);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].number, first[0].number); // replaced, not kept

    // A draft without payments removes the stored ones, and their ledger row goes with them.
    ASSERT_EQ(shop.patch("/api/purchasing/" + id, draft(json::Array{orderLine("B", 1, 1)})).status, 200);
    EXPECT_TRUE(purchaseLedger(pool(), shop.businessId(), id).empty());

    // Books a row again, so that the archive below has something to remove.
    ASSERT_EQ(shop.patch("/api/purchasing/" + id, draft(json::Array{orderLine("B", 1, 1)},
                                                         json::Array{orderPayment(5)}))
                  .status,
              200);
    ASSERT_EQ(purchaseLedger(pool(), shop.businessId(), id).size(), 1u);
    ASSERT_EQ(shop.del("/api/purchasing/" + id).status, 204);
    EXPECT_TRUE(purchaseLedger(pool(), shop.businessId(), id).empty());
    EXPECT_EQ(shop.get("/api/purchasing/" + id).status, 404);
}

// A received order can still be read but not changed; a deleted one can be neither read nor
// changed. Both answer 404 to an edit or an archive, the same as an id that never existed.
TEST_F(PurchaseOrdersTest, ReceivedAndDeletedOrdersRefuseChanges) {
    Shop shop(server());
    std::string received = idOf(shop.createOrder(draft(json::Array{orderLine("A", 1, 1)})));
    ASSERT_EQ(shop.receive(received).status, 200);
    std::string deleted = idOf(shop.createOrder(draft(json::Array{orderLine("A", 1, 1)})));
    ASSERT_EQ(shop.del("/api/purchasing/" + deleted).status, 204);

    struct Case {
        std::string method;
        std::string id;
    };
    // GET on the received order is not in this table, because it succeeds and is used further
    // down.
    for (const Case& c : {Case{"PATCH", received}, Case{"DELETE", received}, Case{"PATCH", deleted},
                          Case{"DELETE", deleted}, Case{"GET", deleted}, Case{"GET", kUnknownId}}) {
        // PATCH needs a valid draft here: an empty body would be refused with 400 before the order
        // is looked up.
        HttpResponse r = shop.send(c.method, "/api/purchasing/" + c.id,
                                   c.method == "PATCH" ? json::stringify(draft(json::Array{orderLine("A", 1, 1)}))
                                                       : "");
        EXPECT_EQ(r.status, 404) << c.method << " " << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "purchase_not_found");
        EXPECT_EQ(errorOf(r).at("message"), "Purchase order not found.");
    }
    // The refused edit and archive must have left the status alone.
    EXPECT_EQ(str(shop.order(received), "status"), "Received");

    // The path decodes to two spaces. A blank id counts as bad input and gives 400, while a
    // malformed but non-blank one gives 404.
    HttpResponse blank = shop.get("/api/purchasing/%20%20");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank).at("message"), "invalid purchase input: purchase id is required");
    HttpResponse malformed = shop.get("/api/purchasing/not-a-uuid");
    EXPECT_EQ(malformed.status, 404);
    EXPECT_EQ(errorOf(malformed).at("code"), "purchase_not_found");
    EXPECT_EQ(errorOf(malformed).at("message"), "Purchase order not found.");
}

// A write that repeats its request id gets the stored first answer and is not carried out again.
// This is checked for create, update and archive in turn.
TEST_F(PurchaseOrdersTest, RepeatedWritesAnswerTheFirstOutcome) {
    Shop shop(server());
    json::Object body = draft(json::Array{orderLine("A", 1, 10)}, json::Array{orderPayment(10)});
    body["request_id"] = "req-1";
    body["device_id"] = "dev-1";
    json::Object first = shop.createOrder(body);
    HttpResponse again = shop.post("/api/purchasing", body);
    ASSERT_EQ(again.status, 201);
    // Compares text, so the replayed order must match in its keys, values and key order.
    EXPECT_EQ(json::stringify(again.json()), json::stringify(json::Value(first)));
    // The second post answers 201 as well, so only the row counts here and in the ledger show that
    // nothing was created twice.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM purchase_orders WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0), 1);
    EXPECT_EQ(purchaseLedger(pool(), shop.businessId(), idOf(first)).size(), 1u);

    json::Object edit = draft(json::Array{orderLine("B", 1, 10)});
    edit["request_id"] = "req-2";
    HttpResponse edited = shop.patch("/api/purchasing/" + idOf(first), edit);
    ASSERT_EQ(edited.status, 200);
    // The body changes but the request id does not. The replay must still give the first edit's
    // answer, as the id decides and not the content.
    edit["supplier_name"] = "Changed";
    HttpResponse replay = shop.patch("/api/purchasing/" + idOf(first), edit);
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(json::stringify(replay.json()), edited.body);

    // Archive takes its ids from headers, since the request has no body.
    Headers ids{{"X-Request-ID", "del-1"}, {"X-Device-ID", "dev-1"}};
    EXPECT_EQ(shop.del("/api/purchasing/" + idOf(first), ids).status, 204);
    HttpResponse deletedAgain = shop.del("/api/purchasing/" + idOf(first), ids);
    EXPECT_EQ(deletedAgain.status, 204);
    EXPECT_TRUE(deletedAgain.body.empty());
    // Without the ids this is a new request, and the order is already gone. It shows that the 204
    // above came from the stored outcome.
    EXPECT_EQ(shop.del("/api/purchasing/" + idOf(first)).status, 404);

    // A stored answer that cannot be read back is a request still in progress.
    pool().exec("INSERT INTO idempotency_keys (business_id, device_id, request_id, scope, response, completed_at) "
                "VALUES ($1, 'dev-1', 'broken', 'purchasing.purchase.create', '[]', now())",
                {shop.businessId()});
    // The planted row belongs to device "dev-1", which the body still names, so changing the
    // request id is enough to hit it. Its response "[]" is valid JSON but not an order.
    body["request_id"] = "broken";
    HttpResponse broken = shop.post("/api/purchasing", body);
    EXPECT_EQ(broken.status, 409);
    EXPECT_EQ(errorOf(broken).at("code"), "request_in_progress");
    EXPECT_EQ(errorOf(broken).at("message"), "This request is still being processed.");
}

// Checks the right each route asks for within one business, then that another business cannot
// reach the order at all.
TEST_F(PurchaseOrdersTest, PermissionsPerRouteAndIsolation) {
    Shop owner(server());
    std::string order = idOf(owner.createOrder(draft(json::Array{orderLine("A", 1, 1)})));
    // Both staff users join the owner's business, so a 403 for them is about permissions and not
    // about ownership.
    Shop creator(server(), owner.businessId(), "staff", {"purchasing.create", "purchasing.view"});
    Shop editor(server(), owner.businessId(), "staff", {"purchasing.edit"});
    const std::string path = "/api/purchasing/" + order;

    EXPECT_EQ(creator.post("/api/purchasing", draft(json::Array{orderLine("A", 1, 1)})).status, 201);
    HttpResponse refused = creator.receive(order);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorOf(refused).at("code"), "permission_denied");
    EXPECT_EQ(creator.patch(path, draft(json::Array{orderLine("A", 1, 1)})).status, 403);
    EXPECT_EQ(creator.del(path).status, 403);
    // The edit right does not include viewing, yet it is the one that allows a receipt.
    EXPECT_EQ(editor.get(path).status, 403);
    EXPECT_EQ(editor.receive(order).status, 200);

    Shop stranger(server());
    // A foreign order answers 404 rather than 403, as if it did not exist.
    EXPECT_EQ(stranger.get(path).status, 404);
    EXPECT_EQ(stranger.patch(path, draft(json::Array{orderLine("A", 1, 1)})).status, 404);
    EXPECT_EQ(stranger.del(path).status, 404);
    EXPECT_EQ(stranger.receive(order).status, 404);
    EXPECT_TRUE(stranger.get("/api/purchasing").json().at("purchases").as_array().empty());
    // Naming a business the user does not belong to refuses the whole request with 403, instead of
    // returning an empty list.
    HttpResponse foreign = stranger.get("/api/purchasing", {{"X-Business-ID", owner.businessId()}});
    EXPECT_EQ(foreign.status, 403);
}

TEST_F(PurchaseOrdersTest, EventsAndFailureLogLines) {
    Shop shop(server());
    // Events are switched on per business and kind, so this has to come before the writes whose
    // events are read below.
    postest::enableEvents(pool(), shop.businessId(), {"purchasing.created", "purchasing.deleted"});
    std::string id = idOf(shop.createOrder(draft(json::Array{orderLine("A", 1, 1)})));
    auto created = postest::eventsOf(pool(), shop.businessId(), "purchasing.created");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].title, "Purchase order created");
    EXPECT_EQ(created[0].body, id + " was created for Acme Supplies.");
    EXPECT_EQ(created[0].route, "purchasing:order:" + id);
    EXPECT_EQ(created[0].payload.at("purchase_id").as_string(), id);
    ASSERT_EQ(shop.del("/api/purchasing/" + id).status, 204);
    auto deleted = postest::eventsOf(pool(), shop.businessId(), "purchasing.deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].body, id + " was deleted.");
    // The route of a deletion carries no order id, since the order can no longer be opened.
    EXPECT_EQ(deleted[0].route, "purchasing");

    // Capture starts only now, so the log holds just the two failing posts below: the first fails
    // in the service and is logged, the second fails in binding and is not.
    StderrCapture capture;
    shop.post("/api/purchasing", draft({}));
    shop.send("POST", "/api/purchasing", "not json");
    std::string log = capture.finish();
    EXPECT_NE(log.find("purchasing create_purchase failed status=400 method=POST path=/api/purchasing "
                       "client=127.0.0.1 error=invalid purchase input: at least one purchase line is required"),
              std::string::npos)
        << log;
    // The search starts after the first line's "required", so the expected line is skipped and
    // only a second failure line would be found.
    EXPECT_EQ(log.find("failed status=400 method=POST path=/api/purchasing client=127.0.0.1 error=", log.find("required") + 1),
              std::string::npos)
        << log;
}

// A day must be real and storable, and it must come back unchanged in the order, the payment and
// the ledger.
TEST_F(PurchaseOrdersTest, DaysAreThoseTheDatabaseStores) {
    Shop shop(server());
    struct Case {
        const char* expected;
        const char* paid;
        int status;
    };
    // 2025 is not a leap year, so its 29 February is well formed but not a day. Each refused case
    // spoils just one of the two dates, which shows that both are checked.
    const Case cases[] = {
        {"0000-01-01", "", 400},           // the database has no year 0
        {"", "0000-12-31", 400},
        {"2025-02-29", "", 400},
        {"0001-01-01", "0001-01-01", 201}, // the first and the last day of a four-digit year
        {"9999-12-31", "9999-12-31", 201},
    };
    for (const Case& c : cases) {
        json::Object body = draft(json::Array{orderLine("A", 1, 5)}, json::Array{orderPayment(5, c.paid)});
        body["expected_date"] = c.expected;
        HttpResponse r = shop.post("/api/purchasing", body);
        ASSERT_EQ(r.status, c.status) << c.expected << " " << c.paid << ": " << r.body;
        if (c.status == 400) {
            EXPECT_EQ(errorOf(r).at("message"), "invalid purchase input: dates must be YYYY-MM-DD");
            // A refused draft has no order to read, so the checks below apply to the accepted
            // cases only.
            continue;
        }
        json::Object order = r.json().as_object();
        EXPECT_EQ(str(order, "expected_date"), std::string(c.expected) + "T00:00:00Z");
        EXPECT_EQ(order.at("payments").as_array().at(0).at("payment_date"),
                  json::Value(std::string(c.paid) + "T00:00:00Z"));
        auto ledger = purchaseLedger(pool(), shop.businessId(), idOf(order));
        ASSERT_EQ(ledger.size(), 1u);
        EXPECT_EQ(ledger[0].date, c.paid);
    }
}

// In binary floating point 0.1 + 0.2 gives 0.30000000000000004, so summing plain doubles could
// leave a tiny balance on an order paid in full. Totals and balances must come out as whole cents.
TEST_F(PurchaseOrdersTest, TotalsAndBalancesAreExactCents) {
    Shop shop(server());
    struct Case {
        const char* label;
        json::Array lines;
        double fee;
        json::Array payments;
        const char* total; // as the answer writes them
        const char* balance;
    };
    // In the overpaid case 3 x 0.10 + 0.70 = 1.00 is owed and 0.33 + 0.68 = 1.01 is paid, which
    // leaves -0.01.
    const Case cases[] = {
        {"0.10 and a fee of 0.20, paid 0.30", {orderLine("A", 1, 0.1)}, 0.2, {orderPayment(0.3)}, "0.3", "0"},
        {"three lines of 0.10, paid in two", {orderLine("A", 1, 0.1), orderLine("B", 1, 0.1), orderLine("C", 1, 0.1)},
         0, {orderPayment(0.1), orderPayment(0.2)}, "0.3", "0"},
        {"overpaid by a cent", {orderLine("A", 3, 0.1)}, 0.7, {orderPayment(0.33), orderPayment(0.68)}, "1", "-0.01"},
        {"unpaid", {orderLine("A", 7, 0.1)}, 0.3, {}, "1", "1"},
    };
    for (const Case& c : cases) {
        json::Object body = draft(c.lines, c.payments);
        body["delivery_fee"] = c.fee;
        const std::string id = idOf(shop.createOrder(body));
        json::Object read = shop.order(id);
        // Compared as text, so a stray digit far behind the point fails the test.
        EXPECT_EQ(json::stringify(read.at("total")), c.total) << c.label;
        EXPECT_EQ(json::stringify(read.at("balance_due")), c.balance) << c.label;
        // The list must agree with the single read to the cent. Searching by id narrows it to this
        // order.
        json::Value list = shop.get("/api/purchasing?search=" + id).json();
        const json::Object& listed = list.at("purchases").as_array().at(0).as_object();
        EXPECT_EQ(json::stringify(listed.at("total")), c.total) << c.label;
        EXPECT_EQ(json::stringify(listed.at("balance_due")), c.balance) << c.label;
    }
}

// Case folding has to work beyond ASCII: a capital É or a small å in the search matches its
// counterpart in the stored text.
TEST_F(PurchaseOrdersTest, SearchFoldsCaseAsTheDatabaseDoes) {
    Shop shop(server());
    json::Object a = draft(json::Array{orderLine("A", 1, 1)});
    a["supplier_name"] = "élan Ltd";
    const std::string elan = idOf(shop.createOrder(a));
    json::Object b = draft(json::Array{orderLine("B", 1, 1)});
    b["reference"] = "ÅSA-9";
    const std::string asa = idOf(shop.createOrder(b));
    struct Case {
        std::string search;
        std::vector<std::string> ids;
    };
    // The searches are percent-encoded UTF-8. "ELAN" finds nothing because folding changes case
    // but does not drop accents, and its L and N cannot match a hexadecimal id by chance.
    const Case cases[] = {
        {"%C3%89LAN", {elan}},          // "ÉLAN"
        {"%C3%A9lan%20ltd", {elan}},    // "élan ltd"
        {"%C3%A5sa-9", {asa}},          // "åsa-9"
        {"ELAN", {}},                   // another letter
        {elan.substr(0, 8), {elan}},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.get("/api/purchasing?search=" + c.search);
        ASSERT_EQ(r.status, 200) << r.body;
        json::Value answer = r.json();
        std::vector<std::string> ids;
        for (const json::Value& o : answer.at("purchases").as_array()) {
            ids.push_back(idOf(o));
        }
        EXPECT_EQ(ids, c.ids) << c.search;
    }
    // An id searched in capitals still finds its order.
    std::string upper = elan.substr(0, 8);
    // The cast to `unsigned char` matters, as `std::toupper` is undefined for negative values.
    // Digits in the id stay as they are.
    for (char& ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    json::Value found = shop.get("/api/purchasing?search=" + upper).json();
    EXPECT_EQ(found.at("purchases").as_array().size(), 1u) << upper;
}

} // namespace
} // namespace veltmark::purchasingtest
