// Guarantees the sales reads and the deletion over HTTP on a real database:
// the capped list with its aggregates, the single read, the hard delete that
// gives the stock back and removes the ledger rows, its replay, and what the
// guards and the failure log show.

#include "lib/pos/api/repository.hpp"
#include "lib/pos/api/testing/pos_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::postest {
namespace {

class PosReadsTest : public PosTest {};

std::string idOf(const json::Value& o) {
    return std::string(o.at("id").as_string());
}

// Seeds 260 old sales and sells one more, so 261 compete for 250 places. The new sale comes first,
// OLD-1 to OLD-249 follow, and OLD-250 to OLD-260 drop off the end.
TEST_F(PosReadsTest, ListHoldsTheNewest250WithTheirAggregates) {
    Shop shop(server());
    HttpResponse empty = shop.get("/api/pos/sales");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, R"({"sales":[]})");

    // Inserted by SQL instead of sold, so these sales have no lines or payments; the empty payment
    // method and zero item count checked on OLD-1 depend on that. Their times lie one minute
    // apart, which fixes their order.
    pool().exec("INSERT INTO sales (business_id, receipt_number, created_at) "
                "SELECT $1, 'OLD-' || g, now() - g * interval '1 minute' FROM generate_series(1, 260) g",
                {shop.businessId()});
    std::string item = shop.addItem(ItemSpec());
    // Quantities 2 and 1.5 add up to the item count 3.5. Cash is paid twice, which tells a list of
    // distinct methods from a list of payments.
    json::Object sale = shop.sell({{"amount_paid", 350}, {"items", json::Array{line(item, 2, 100), line(item, 1.5, 100)}},
                                   {"payments", json::Array{payment("Cash", 100), payment("Card", 200),
                                                            payment("Cash", 50)}}});

    HttpResponse r = shop.get("/api/pos/sales");
    ASSERT_EQ(r.status, 200);
    json::Value body = r.json();
    const json::Array& sales = body.at("sales").as_array();
    ASSERT_EQ(sales.size(), 250u);
    EXPECT_EQ(sales[0].at("id"), sale.at("id"));
    EXPECT_EQ(sales[0].at("payment_method"), "Card, Cash"); // distinct, in text order
    EXPECT_EQ(sales[0].at("item_count").to_number<double>(), 3.5);
    EXPECT_EQ(sales[0].at("channel"), "pos");
    // List rows carry empty arrays here, even for a sale that has both lines and payments.
    EXPECT_TRUE(sales[0].at("items").as_array().empty());
    EXPECT_TRUE(sales[0].at("payments").as_array().empty());
    EXPECT_EQ(sales[1].at("receipt_number"), "OLD-1");
    EXPECT_EQ(sales[249].at("receipt_number"), "OLD-249");
    EXPECT_EQ(sales[1].at("payment_method"), "");
    EXPECT_EQ(sales[1].at("item_count").to_number<double>(), 0);

    json::Object single = shop.sale(idOf(sale));
    EXPECT_EQ(single.at("payment_method"), "Cash, Card, Cash"); // every payment, in order
    EXPECT_EQ(single.at("item_count").to_number<double>(), 3.5);
}

// A line must outlive its stock item: it keeps the name stored at the sale and shows an empty
// stock item id.
TEST_F(PosReadsTest, SingleReadOfLinesWhoseItemIsGone) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec("Gone"));
    json::Object sale = shop.sell({{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}});
    pool().exec("DELETE FROM stock_items WHERE id = $1", {item});
    json::Object read = shop.sale(idOf(sale));
    EXPECT_EQ(read.at("items").at(0).at("stock_item_id"), "");
    EXPECT_EQ(read.at("items").at(0).at("item_name"), "Gone");
}

// A sale with more lines than a write may carry (kept from before writes
// were bounded) is written as its lines are read, in pieces, and reads as the
// same sale read whole. One line more than the bound is the first such sale.
TEST_F(PosReadsTest, SingleReadOfASaleLongerThanAWriteMayCarry) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec("Cable"));
    // This line takes position 0. With the 1000 rows inserted below, the sale reaches 1001 lines.
    json::Object sale = shop.sell({{"amount_paid", 300},
                                   {"items", json::Array{line(item, 1.5, 100)}},
                                   {"payments", json::Array{payment("Cash", 100), payment("Card", 200)}}});
    const std::string id = idOf(sale);
    // Odd rows have no stock item, each seventh has two serials, and the names hold quotes, a
    // backslash, a non-ASCII letter and filler, so a line written piecewise has to escape and
    // print them just as toJson does. Quantities are multiples of 0.125, which doubles hold
    // exactly, so the item count does not depend on how it is summed.
    pool().exec("INSERT INTO sale_items (business_id, sale_id, stock_item_id, item_name, quantity, unit_price, "
                "line_total, serials, position) "
                "SELECT $1, $2, CASE WHEN g % 2 = 0 THEN $3::uuid END, "
                "'Line ' || g || ' \"quoted\" \\ é ' || repeat('x', 100), g * 0.125, 2.5, g * 0.3125, "
                "CASE WHEN g % 7 = 0 THEN ARRAY['SN-' || g, 'SN \"' || g || '\"'] ELSE '{}' END, g "
                "FROM generate_series(1, 1000) g",
                {shop.businessId(), id, item});

    HttpResponse r = shop.get("/api/pos/sales/" + id);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("transfer-encoding"), "chunked"); // sent as it was written
    json::Value read = r.json();
    // findSale loads the lines whatever their number, which gives the whole sale to compare the
    // streamed answer with.
    std::optional<pos::Sale> whole = pos::repository::findSale(pool(), shop.businessId(), id);
    ASSERT_TRUE(whole.has_value());
    // The expected value goes through text and back, so both sides come out of a parser and their
    // numbers have comparable kinds.
    EXPECT_EQ(read, json::parse(json::stringify(pos::toJson(*whole))));
    EXPECT_EQ(read.at("items").as_array().size(), 1001u);
    EXPECT_EQ(read.at("payment_method"), "Cash, Card");

    // One line fewer is read whole, with its length.
    pool().exec("DELETE FROM sale_items WHERE sale_id = $1 AND position = 1000", {id});
    // Positions 0 to 999 are left: exactly 1000 lines, the largest sale that is still read whole.
    // The missing transfer-encoding header shows that the other path was taken.
    HttpResponse shorter = shop.get("/api/pos/sales/" + id);
    ASSERT_EQ(shorter.status, 200);
    EXPECT_EQ(shorter.header("transfer-encoding"), "");
    EXPECT_EQ(shorter.json(),
              json::parse(json::stringify(pos::toJson(*pos::repository::findSale(pool(), shop.businessId(), id)))));
}

// Another shop's sale and an id that is no uuid get the same 404, so the answer does not reveal
// that a foreign sale exists. The path %20%20 decodes to two spaces, which count as no id, hence
// the 400.
TEST_F(PosReadsTest, SingleReadRefusals) {
    Shop shop(server());
    Shop other(server());
    std::string item = other.addItem(ItemSpec());
    json::Object foreign = other.sell({{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}});
    struct Case {
        std::string path;
        long status;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"/api/pos/sales/" + idOf(foreign), 404, "sale_not_found", "Sale not found."},
        {"/api/pos/sales/%20%20", 400, "invalid_input", "invalid sale input: sale is required"},
        {"/api/pos/sales/not-a-uuid", 404, "sale_not_found", "Sale not found."},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(errorOf(r).at("code"), c.code) << c.path;
        EXPECT_EQ(errorOf(r).at("message"), c.message) << c.path;
    }
}

// Deletes a sale of three lines, one of which has lost its stock item, beside a second sale and a
// manual ledger row that must both survive.
TEST_F(PosReadsTest, DeleteGivesStockBackAndRemovesTheSaleAndItsLedger) {
    Shop shop(server());
    // Switched on before the deletion, because the last checks read the event it leaves behind.
    enableEvents(pool(), shop.businessId(), {"sales.deleted"});
    std::string a = shop.addItem(ItemSpec("A"));
    std::string b = shop.addItem(ItemSpec("B"));
    std::string gone = shop.addItem(ItemSpec("Gone"));
    json::Object sale = shop.sell({{"amount_paid", 500},
                                   {"items", json::Array{line(a, 2, 100), line(b, 1.5, 100), line(gone, 1, 150)}}});
    // Shares item A with the deleted sale, so the checks can tell one sale's stock and ledger from
    // the other's.
    json::Object kept = shop.sell({{"amount_paid", 100}, {"items", json::Array{line(a, 1, 100)}}});
    // This row points at the sale's id but has the source 'manual'. A deletion that matched on the
    // id alone would remove it too.
    pool().exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, "
                "description, amount, source, source_record_id) "
                "VALUES ($1, 'FIN-90000', 'Income', 'Other', 'Cash', 'Manual', 5, 'manual', $2)",
                {shop.businessId(), idOf(sale)});
    // Removed while the sale still has a line for it: the deletion has to skip that line, not fail
    // on it.
    pool().exec("DELETE FROM stock_items WHERE id = $1", {gone});
    std::string path = "/api/pos/sales/" + idOf(sale);

    HttpResponse r = shop.del(path);
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");
    // A goes from 10 to 8 and 7 through the two sales and gets 2 back, which makes 9. B goes from
    // 10 to 8.5 and back to 10.
    EXPECT_EQ(quantityOf(pool(), a), "9.000");
    EXPECT_EQ(quantityOf(pool(), b), "10.000");
    // Sorted by the change, so B's 1.5 comes before A's 2. The line without a stock item leaves no
    // third row.
    auto restoring = pool().exec("SELECT item_id::text, quantity_delta::text, notes, created_by::text "
                                 "FROM stock_movements WHERE business_id = $1 AND movement_type = 'sale_delete' "
                                 "ORDER BY quantity_delta",
                                 {shop.businessId()});
    ASSERT_EQ(restoring.size(), 2u);
    EXPECT_EQ(restoring[0].get<std::string>(1), "1.500");
    EXPECT_EQ(restoring[1].get<std::string>(1), "2.000");
    EXPECT_EQ(restoring[0].get<std::string>(2), "Deleted POS sale " + idOf(sale));
    EXPECT_EQ(restoring[0].get<std::string>(3), shop.userId());
    // The sale's own movements stay.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM stock_movements WHERE business_id = $1 AND movement_type = 'sale'",
                          {shop.businessId()})[0].get<int>(0),
              3);

    // The deleted sale's ledger rows are gone, while the kept sale's row and the manual one
    // remain.
    EXPECT_TRUE(saleLedger(pool(), shop.businessId(), idOf(sale)).empty());
    EXPECT_EQ(saleLedger(pool(), shop.businessId(), idOf(kept)).size(), 1u);
    EXPECT_EQ(pool().exec("SELECT count(*) FROM finance_transactions WHERE source = 'manual' AND business_id = $1",
                          {shop.businessId()})[0].get<int>(0),
              1);
    EXPECT_EQ(pool().exec("SELECT count(*) FROM sale_items WHERE sale_id = $1", {idOf(sale)})[0].get<int>(0), 0);
    EXPECT_EQ(pool().exec("SELECT count(*) FROM sale_payments WHERE sale_id = $1", {idOf(sale)})[0].get<int>(0), 0);

    HttpResponse read = shop.get(path);
    EXPECT_EQ(read.status, 404);
    EXPECT_EQ(errorOf(read).at("code"), "sale_not_found");
    // Sent without identity headers, so it counts as a new request and finds no sale. The replay
    // test below sends the headers and gets 204 again.
    HttpResponse second = shop.del(path);
    EXPECT_EQ(second.status, 404);
    EXPECT_EQ(errorOf(second).at("code"), "sale_not_found");
    // The number is not given back.
    EXPECT_EQ(shop.sell({{"amount_paid", 100}, {"items", json::Array{line(a, 1, 100)}}}).at("receipt_number"),
              "SAL-00003");

    // Two deletions were sent but one event is expected: the refused one must not announce
    // anything.
    auto deleted = eventsOf(pool(), shop.businessId(), "sales.deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].title, "Sale deleted");
    EXPECT_EQ(deleted[0].body, "A POS sale was deleted and stock was restored.");
    EXPECT_EQ(deleted[0].route, "pos:sales");
    EXPECT_EQ(json::stringify(deleted[0].payload), R"({"sale_id":")" + idOf(sale) + R"("})");
}

// Covers a deletion repeated under the same identity, then deletions aimed at a foreign and at an
// unknown sale.
TEST_F(PosReadsTest, DeleteReplaysByHeadersAndStaysInItsBusiness) {
    Shop shop(server());
    Shop other(server());
    std::string item = shop.addItem(ItemSpec());
    std::string foreignItem = other.addItem(ItemSpec());
    json::Object sale = shop.sell({{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}});
    json::Object foreign = other.sell({{"amount_paid", 100}, {"items", json::Array{line(foreignItem, 1, 100)}}});
    std::string path = "/api/pos/sales/" + idOf(sale);
    // Request id and device id together identify the write; both calls below send the same pair.
    Headers identity{{"X-Request-ID", "del-1"}, {"X-Device-ID", "till"}};

    EXPECT_EQ(shop.del(path, identity).status, 204);
    // The sale no longer exists at this point, so the 204 has to come from the stored answer and
    // not from a second deletion.
    EXPECT_EQ(shop.del(path, identity).status, 204);
    // One unit sold and given back once leaves 10; a deletion run twice would leave 11.
    EXPECT_EQ(quantityOf(pool(), item), "10.000");
    // The stored answer is the sale itself with its status set to Deleted, although its row has
    // been removed.
    auto stored = pool().exec("SELECT response->>'status', entity_type FROM idempotency_keys WHERE request_id = 'del-1'");
    EXPECT_EQ(stored[0].get<std::string>(0), "Deleted");
    EXPECT_EQ(stored[0].get<std::string>(1), "sale");

    // A foreign id and an unknown one must be refused in the same words.
    for (const std::string& id : {idOf(foreign), std::string("00000000-0000-4000-8000-000000000000")}) {
        HttpResponse r = shop.del("/api/pos/sales/" + id);
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(errorOf(r).at("message"), "Sale not found.");
    }
    // The other shop's sale is untouched: it can still be read, and its item stays at 9, with the
    // sold unit not given back.
    EXPECT_EQ(other.sale(idOf(foreign)).at("id"), foreign.at("id"));
    EXPECT_EQ(quantityOf(pool(), foreignItem), "9.000");
}

TEST_F(PosReadsTest, PermissionsPerRoute) {
    Shop owner(server());
    // The mixed case of POS.Create is part of the test: the sale below succeeds only if permission
    // names are compared without regard to case.
    Shop cashier(server(), owner.businessId(), "cashier", {"pos.view", "POS.Create"});
    std::string item = owner.addItem(ItemSpec());
    json::Object sale = cashier.sell({{"amount_paid", 100}, {"items", json::Array{line(item, 1, 100)}}});
    std::string path = "/api/pos/sales/" + idOf(sale);
    EXPECT_EQ(cashier.get(path).status, 200);
    EXPECT_EQ(cashier.get("/api/pos/sales").status, 200);

    // The four routes that need the edit or delete permission, which the cashier lacks.
    const std::pair<std::string, std::string> denied[] = {
        {"POST", path + "/payments"}, {"PUT", path}, {"PATCH", path + "/status"}, {"DELETE", path}};
    for (const auto& [method, target] : denied) {
        // One body serves the four routes. The sale exists and the cashier may view it, so the 403
        // comes from the missing permission and not from a failed lookup.
        HttpResponse r = cashier.send(method, target, R"({"status":"x","method":"Cash","amount":1})");
        EXPECT_EQ(r.status, 403) << method << " " << target;
        EXPECT_EQ(errorOf(r).at("code"), "permission_denied") << method;
    }
    // Viewing does not include creating: the same route that admits the cashier refuses this user.
    Shop viewer(server(), owner.businessId(), "viewer", {"pos.view"});
    EXPECT_EQ(viewer.post("/api/pos/sales", json::Object{}).status, 403);

    // Without a session, and with a business the user does not belong to.
    EXPECT_EQ(testing::request("GET", server().url("/api/pos/sales")).status, 401);
    // Has a valid session and a shop of its own, but names the owner's business in the header, so
    // the refusal is about membership, not about permissions.
    Shop stranger(server());
    HttpResponse forbidden =
        stranger.get("/api/pos/sales", {{"X-Business-ID", owner.businessId()}});
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(errorOf(forbidden).at("code"), "business_forbidden");
}

// Sends two requests that fail in the sales logic and two whose bodies cannot be bound. The first
// two must each leave a log entry, the others none.
TEST_F(PosReadsTest, FailuresAreLoggedOnceAndBindingFailuresNot) {
    Shop shop(server());
    // The only serial is S1, so the sale below, which asks for another one, is refused for lack of
    // stock.
    std::string phone = shop.addItem(ItemSpec("Phone").qty(1).serial({"S1"}));
    // Starts after the setup, so the captured text holds what the four requests below write.
    StderrCapture capture;
    // The serial contains a line break. Logged as it is, it would start a new line that looks like
    // an entry of its own.
    shop.post("/api/pos/sales", json::Object{{"amount_paid", 10},
                                             {"items", json::Array{line(phone, 1, 10, {"X\nFORGED line"})}}});
    shop.del("/api/pos/sales/00000000-0000-4000-8000-000000000000");
    shop.send("POST", "/api/pos/sales", "not json");
    // An empty object has no "status", which already fails while the body is read.
    shop.send("PATCH", "/api/pos/sales/00000000-0000-4000-8000-000000000000/status", "{}");
    std::string log = capture.finish();
    EXPECT_NE(log.find("pos delete_sale failed status=404 method=DELETE "
                       "path=/api/pos/sales/00000000-0000-4000-8000-000000000000 client=127.0.0.1 "
                       "error=sale not found\n"),
              std::string::npos)
        << log;
    // A request value inside the error stays on the failure's own line.
    EXPECT_NE(log.find("pos create_sale failed status=400 method=POST path=/api/pos/sales client=127.0.0.1 "
                       "error=insufficient stock: serial X\\nFORGED line is not available\n"),
              std::string::npos)
        << log;
    // The text may appear after an escaped line break, as checked above, but not at the start of a
    // line.
    EXPECT_EQ(log.find("\nFORGED"), std::string::npos) << log;
    // The search starts inside the first create_sale entry, past its own name, so a hit would mean
    // a second entry.
    EXPECT_EQ(log.find("create_sale", log.find("FORGED")), std::string::npos) << log; // not for the bad body
    EXPECT_EQ(log.find("update_sale_status"), std::string::npos) << log;
}

} // namespace
} // namespace veltmark::postest
