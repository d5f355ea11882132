// Guarantees every route under /api/documents on a real database: the
// answers, the order of the input checks, exact totals, numbering per type,
// the order of lines and payments, the list's filters, the confinement to the
// caller's business (its ids and the customers and stock items a document
// links) and the delete right needed to delete by status.

#include "lib/documents/api/testing/harness.hpp"

#include "lib/core/support/timefmt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veltmark::doctest {
namespace {

class DocumentsTest : public CustomersDocumentsTest {};

// Keeps the order of the answer, so comparing the result checks the sorting of the list as well as
// its filter.
std::vector<std::string> numbersOf(const HttpResponse& r) {
    std::vector<std::string> numbers;
    // Held in a variable because the loop walks an array inside it; a temporary would be gone
    // before the first step.
    const json::Value body = r.json();
    for (const json::Value& d : body.at("documents").as_array()) {
        numbers.push_back(text(d.at("document_number")));
    }
    return numbers;
}

// A column name cannot be a bound parameter, so it is joined into the query and has to be a
// literal from this file. The business needs its settings row already, since row 0 is read without
// a check.
int counter(db::Pool& pool, const Shop& shop, const char* column) {
    return pool.exec(std::string("SELECT ") + column + " FROM business_settings WHERE business_id = $1",
                     {shop.businessId()})[0]
        .get<int>(0);
}

// Follows one document through its whole life: created with padded fields, read, listed,
// rewritten, deleted and then asked for again. Later steps compare with the answers of earlier
// ones, so their order matters.
TEST_F(DocumentsTest, CreateReadListUpdateAndDelete) {
    Shop shop(server());
    const std::string customerId = idOf(shop.createCustomer({{"name", "Ann"}, {"phone", "0700"}}));
    const std::string item = shop.addStockItem("Phone");
    // Method and reference are padded to show that they are trimmed, and the payment brings its
    // own time to show that a given time is kept.
    json::Object paidAt = payment(" Card ", 100, " R-1 ");
    paidAt["created_at"] = "2025-03-01T10:00:00Z";
    json::Object created = shop.createDocument(invoice(
        {line(" Phone ", 2, 300, " " + item + " "), line("Setup", 1.5, 20)},
        {{"customer_id", customerId}, {"customer_name", " Ann "}, {"customer_phone", " 0700 "},
         {"issue_date", "2025-03-01"}, {"due_date", " 2025-03-31 "}, {"discount_amount", 10}, {"tax_amount", 5},
         {"status", "  "}, {"notes", " as agreed "}, {"payments", json::Array{paidAt, payment("Cash", 50)}}}));
    const std::string id = idOf(created);
    EXPECT_EQ(created.at("document_number"), "INV-00001");
    EXPECT_EQ(created.at("document_type"), "invoice");
    EXPECT_EQ(created.at("business_id"), json::Value(shop.businessId()));
    EXPECT_EQ(created.at("customer_id"), json::Value(customerId));
    EXPECT_EQ(created.at("customer_name"), "Ann");
    EXPECT_EQ(created.at("customer_phone"), "0700");
    EXPECT_EQ(created.at("issue_date"), "2025-03-01T00:00:00Z");
    EXPECT_EQ(created.at("due_date"), "2025-03-31T00:00:00Z");
    // A blank status counts as none and becomes Draft.
    EXPECT_EQ(created.at("status"), "Draft");
    // Notes keep their outer spaces, unlike the name, the phone and the due date above.
    EXPECT_EQ(created.at("notes"), " as agreed ");
    // 2 x 300 + 1.5 x 20 is 630; less the discount of 10 and plus the tax of 5 that is 625. The
    // payments of 100 and 50 leave 475 open, hence Partial.
    EXPECT_EQ(num(created.at("subtotal")), 630);
    EXPECT_EQ(num(created.at("total_amount")), 625);
    EXPECT_EQ(num(created.at("amount_paid")), 150);
    EXPECT_EQ(num(created.at("balance_due")), 475);
    EXPECT_EQ(created.at("payment_status"), "Partial");
    // The item count adds up quantities, 2 + 1.5, and is not the number of lines.
    EXPECT_EQ(num(created.at("item_count")), 3.5);
    const json::Array& items = created.at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("item_name"), "Phone");
    EXPECT_EQ(items[0].at("stock_item_id"), json::Value(item));
    EXPECT_EQ(num(items[0].at("line_total")), 600);
    // A line without a stock item answers an empty string, not null or a missing key.
    EXPECT_EQ(items[1].at("stock_item_id"), "");
    const json::Array& paid = created.at("payments").as_array();
    ASSERT_EQ(paid.size(), 2u);
    EXPECT_EQ(paid[0].at("method"), "Card");
    EXPECT_EQ(paid[0].at("reference"), "R-1");
    // Compares instants rather than text, so the offset in which the answer writes the time does
    // not matter.
    EXPECT_EQ(*timefmt::parseRfc3339(text(paid[0].at("created_at"))), *timefmt::parseRfc3339("2025-03-01T10:00:00Z"));

    // The create answer has to equal a later read in full, including ids, times and the order of
    // lines.
    EXPECT_EQ(json::Value(shop.document(id)), json::Value(created));

    HttpResponse list = shop.get("/api/documents");
    ASSERT_EQ(list.status, 200);
    const json::Value listed = list.json().at("documents").at(0);
    EXPECT_EQ(num(listed.at("item_count")), 3.5);
    // The list gives the item count but leaves lines and payments as empty arrays; a caller who
    // needs them has to read the document itself.
    EXPECT_EQ(listed.at("items"), json::Array{});
    EXPECT_EQ(listed.at("payments"), json::Array{});
    EXPECT_EQ(listed.at("total_amount"), created.at("total_amount"));

    // An update rewrites everything but the type and number and replaces the
    // lines and payments; a payment sent without a time is dated anew.
    HttpResponse updated = shop.patch(
        "/api/documents/" + id,
        {{"document_type", "quotation"}, {"items", json::Array{line("Case", 3, 10)}},
         {"payments", json::Array{payment("Cash", 30)}}, {"status", "Sent"}});
    ASSERT_EQ(updated.status, 200) << updated.body;
    const json::Value u = updated.json();
    // The request asked for a quotation, but type and number are fixed at creation and the update
    // ignores the field without an error.
    EXPECT_EQ(u.at("document_type"), "invoice");
    EXPECT_EQ(u.at("document_number"), "INV-00001");
    // Fields missing from an update are cleared, not kept. The customer link becomes an empty
    // string, the due date disappears from the answer, and the issue date falls back to today's
    // local date.
    EXPECT_EQ(u.at("customer_id"), "");
    EXPECT_FALSE(u.as_object().contains("due_date"));
    EXPECT_EQ(text(u.at("issue_date")), timefmt::localDate(timefmt::now()) + "T00:00:00Z");
    // The new lines come to 3 x 10 and the one payment is 30. The earlier payments of 150 no
    // longer count.
    EXPECT_EQ(u.at("payment_status"), "Paid");
    EXPECT_EQ(u.at("items").as_array().size(), 1u);
    // Lines are written as new rows, so a line id does not survive an update.
    EXPECT_NE(u.at("items").at(0).at("id"), items[0].at("id"));
    EXPECT_EQ(json::Value(shop.document(id)), u);

    HttpResponse removed = shop.del("/api/documents/" + id);
    EXPECT_EQ(removed.status, 204);
    EXPECT_TRUE(removed.body.empty());
    // The three requests run while this list is built, before the first check. The second deletion
    // gets 404 because it carries no request id that would replay the 204.
    for (const HttpResponse& gone : {shop.get("/api/documents/" + id), shop.del("/api/documents/" + id),
                                     shop.patch("/api/documents/" + id, invoice({line("A", 1, 1)}))}) {
        EXPECT_EQ(gone.status, 404) << gone.body;
        EXPECT_EQ(errorOf(gone).at("code"), "document_not_found");
        EXPECT_EQ(errorOf(gone).at("message"), "Document not found.");
    }
    // Compared as raw text, so an empty list must be written as [] and not as null.
    EXPECT_EQ(shop.get("/api/documents").body, R"({"documents":[]})");
    // The lines and payments of a deleted document stay stored.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM document_items WHERE document_id = $1", {id})[0].get<int>(0), 1);
}

// Several rows break more than one rule, and the expected reason shows which check comes first.
// The second row has no items and a bad date and must complain about the items; the third has a
// negative discount and a bad date and must name the discount.
TEST_F(DocumentsTest, ChecksInputInOrder) {
    Shop shop(server());
    const std::string id = idOf(shop.createDocument(invoice({line("A", 1, 1)})));
    const std::string one = "/api/documents/" + id;
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        const char* reason; // the text after "invalid document input: "
    };
    // A valid item list to join into a body, so that the field under test decides the answer.
    const std::string ok = R"("items":[{"item_name":"A","quantity":1,"unit_price":1}])";
    // Updates send no document type and are not asked for one, and a blank id is refused before
    // the body's rules: `{}` on a blank id says "document is required", not "add at least one
    // item". Within a body, items are judged before payments, and an item's name before its
    // quantity. Rounding comes before the test for zero, so a quantity of 0.0004 counts as 0.000
    // and a payment of 0.004 as 0.00. A price of 1e13 fails because numeric(14, 2) leaves twelve
    // digits before the point.
    const Case cases[] = {
        {"POST", "/api/documents", R"({"document_type":"receipt"})", "document type must be quotation or invoice"},
        {"POST", "/api/documents", R"({"document_type":"invoice","issue_date":"bad"})", "add at least one item"},
        {"POST", "/api/documents", R"({"document_type":"quote","discount_amount":-1,"issue_date":"bad",)" + ok + "}",
         "discount cannot be negative"},
        {"POST", "/api/documents", R"({"document_type":"invoice","tax_amount":-0.01,)" + ok + "}",
         "tax cannot be negative"},
        {"POST", "/api/documents", R"({"document_type":"invoice","issue_date":"2025-02-30",)" + ok + "}",
         "issue date is invalid"},
        {"POST", "/api/documents", R"({"document_type":"invoice","due_date":"2025-3-01",)" + ok + "}",
         "due date is invalid"},
        // The database has no year 0.
        {"POST", "/api/documents", R"({"document_type":"invoice","issue_date":"0000-01-01",)" + ok + "}",
         "issue date is invalid"},
        {"POST", "/api/documents", R"({"document_type":"invoice","due_date":"0000-12-31",)" + ok + "}",
         "due date is invalid"},
        {"PATCH", one, R"({"due_date":"0000-02-29",)" + ok + "}", "due date is invalid"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","items":[{"item_name":" ","quantity":0}],"payments":[{"amount":1}]})",
         "item name is required"},
        {"POST", "/api/documents", R"({"document_type":"invoice","items":[{"item_name":"A","quantity":0}]})",
         "item quantity must be greater than zero"},
        // Quantities and payments are judged as stored: 0.000 and 0.00.
        {"POST", "/api/documents", R"({"document_type":"invoice","items":[{"item_name":"A","quantity":0.0004}]})",
         "item quantity must be greater than zero"},
        {"POST", "/api/documents",
         R"({"document_type":"invoice","items":[{"item_name":"A","quantity":1,"unit_price":-1}]})",
         "item price cannot be negative"},
        // Amounts past numeric(14, 2) and quantities past numeric(14, 3).
        {"POST", "/api/documents",
         R"({"document_type":"invoice","items":[{"item_name":"A","quantity":1,"unit_price":1e13}]})",
         "item price is too large"},
        {"POST", "/api/documents", R"({"document_type":"invoice","tax_amount":1e13,)" + ok + "}", "tax is too large"},
        {"POST", "/api/documents", R"({"document_type":"invoice","payments":[{"method":" ","amount":5}],)" + ok + "}",
         "payment method is required"},
        {"POST", "/api/documents", R"({"document_type":"invoice","payments":[{"method":"Cash","amount":0}],)" + ok + "}",
         "payment amount must be greater than zero"},
        {"PATCH", one, R"({"payments":[{"method":"Cash","amount":0.004}],)" + ok + "}",
         "payment amount must be greater than zero"},
        {"PATCH", one, R"({"issue_date":"2025-02-30"})", "add at least one item"},
        {"PATCH", "/api/documents/%20", R"({})", "document is required"},
        {"GET", "/api/documents/%20%20", "", "document is required"},
        {"DELETE", "/api/documents/%20", "", "document is required"},
    };
    // Has to start before the first request, because the log lines of the refused requests are
    // checked further down.
    StderrCapture log;
    for (const Case& c : cases) {
        HttpResponse r = shop.send(c.method, c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.method << " " << c.body << ": " << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.body;
        EXPECT_EQ(errorOf(r).at("message"), json::Value("invalid document input: " + std::string(c.reason))) << c.body;
    }
    // These bodies fail while they are being read, before the document rules: broken JSON, a
    // string in place of a number and a time that cannot be parsed. They share one general message
    // and a code of their own, so clients can tell them from a broken rule.
    for (const std::string& body : {std::string("not json"), std::string(R"({"discount_amount":"5"})"),
                                   R"({"document_type":"invoice","payments":[{"created_at":"yesterday"}],)" + ok + "}"}) {
        HttpResponse r = shop.send("POST", "/api/documents", body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_request") << body;
        EXPECT_EQ(errorOf(r).at("message"), "Request body is invalid.");
    }
    // An id that is not a UUID is answered like an unknown document, not as bad input or a server
    // error.
    for (const HttpResponse& r : {shop.get("/api/documents/not-a-uuid")}) {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(errorOf(r).at("message"), "Document not found.");
    }
    std::string lines = log.finish();
    // Checks the whole log line, with operation, route, client and reason, so a change to its
    // format shows up here.
    EXPECT_NE(lines.find("documents create_document failed status=400 method=POST path=/api/documents "
                         "client=127.0.0.1 error=invalid document input: add at least one item"),
              std::string::npos)
        << lines;
    // The unreadable bodies above must not leave their error code in the log.
    EXPECT_EQ(lines.find("invalid_request"), std::string::npos);

    // Nothing refused took a number; types are read in any case.
    json::Object quote = shop.createDocument({{"document_type", " Quote "}, {"items", json::Array{line("A", 1, 1)}}});
    // " Quote " is trimmed, read in any case and stored under its full name, quotation.
    EXPECT_EQ(quote.at("document_type"), "quotation");
    EXPECT_EQ(quote.at("document_number"), "QUO-00001");
    // The document made at the start took INV-00001, so getting INV-00002 here shows that the
    // refused creates used no number. A price of 0 is allowed.
    EXPECT_EQ(shop.createDocument(invoice({line("A", 1, 0)}, {{"document_type", " INVOICE "}})).at("document_number"),
              "INV-00002");
}

// Amounts are compared with plain equality, not within a tolerance, since the answer must carry
// exactly the two-decimal value that is stored.
TEST_F(DocumentsTest, TotalsAreExactOnTheStoredValues) {
    Shop shop(server());
    struct Case {
        const char* label;
        json::Array items;
        json::Array payments;
        json::Object extra;
        double subtotal, total, paid, balance;
        const char* status;
        double itemCount;
    };
    // Inputs are rounded half away from zero before they are multiplied. The rope's 1.2345 becomes
    // 1.235, and 1.235 x 3.35 = 4.13725 gives 4.14; the wire's 0.0333 gives 0.03, together 4.17.
    // In the cents row the price 0.335 becomes 0.34, so three cost 1.02, and with 0.01 for the
    // other line the subtotal is 1.03. Rounding only the product would give 1.01 for the three.
    // The smallest quantity, 0.0005, becomes 0.001 and still costs 0.10 at a price of 100.
    const Case cases[] = {
        {"three lines of 0.10 paid with 0.30", {line("A", 1, 0.1), line("B", 1, 0.1), line("C", 1, 0.1)},
         {payment("Cash", 0.1), payment("Cash", 0.2)}, {}, 0.3, 0.3, 0.3, 0, "Paid", 3},
        {"no payment", {line("A", 2, 50)}, {}, {{"tax_amount", 10}}, 100, 110, 0, 110, "Unpaid", 2},
        {"prices including tax", {line("A", 1, 118)}, {payment("Cash", 100)},
         {{"tax_amount", 18}, {"prices_include_tax", true}}, 118, 118, 100, 18, "Partial", 1},
        {"discount above subtotal plus tax, unpaid", {line("A", 1, 10)}, {}, {{"discount_amount", 50}, {"tax_amount", 5}},
         10, 0, 0, 0, "Unpaid", 1},
        {"discount above subtotal plus tax, paid", {line("A", 1, 10)}, {payment("Cash", 1)},
         {{"discount_amount", 15}, {"tax_amount", 5}}, 10, 0, 1, 0, "Paid", 1},
        {"overpayment", {line("A", 1, 100)}, {payment("Cash", 80), payment("Card", 70)}, {}, 100, 100, 150, 0, "Paid",
         1},
        {"quantity with three decimals", {line("Rope", 1.2345, 3.35), line("Wire", 0.333, 0.1)}, {payment("Cash", 4.17)},
         {}, 4.17, 4.17, 4.17, 0, "Paid", 1.568},
        {"cents rounded half away from zero", {line("A", 1, 0.005), line("B", 3, 0.335)}, {payment("Cash", 0.005)}, {},
         1.03, 1.03, 0.01, 1.02, "Partial", 4},
        {"smallest stored quantity", {line("A", 0.0005, 100)}, {}, {}, 0.1, 0.1, 0, 0.1, "Unpaid", 0.001},
    };
    for (const Case& c : cases) {
        // Copied because the table is constant and the payments have to be added to the body.
        json::Object extra = c.extra;
        extra["payments"] = c.payments;
        json::Object d = shop.createDocument(invoice(c.items, extra));
        EXPECT_EQ(num(d.at("subtotal")), c.subtotal) << c.label;
        // With prices that include tax, the tax is not added again: 118 stays 118. A discount of
        // 50 on 10 plus 5 tax gives 0, not a negative total.
        EXPECT_EQ(num(d.at("total_amount")), c.total) << c.label;
        EXPECT_EQ(num(d.at("amount_paid")), c.paid) << c.label;
        // The balance stops at zero as well: 150 paid on 100 leaves 0, not -50.
        EXPECT_EQ(num(d.at("balance_due")), c.balance) << c.label;
        // Without any payment the status is Unpaid even when the total is 0; one payment on a
        // total of 0 makes it Paid.
        EXPECT_EQ(d.at("payment_status"), c.status) << c.label;
        EXPECT_EQ(num(d.at("item_count")), c.itemCount) << c.label;
        // The stored subtotal is exactly the sum of the stored line totals.
        db::Result stored = pool().exec("SELECT d.subtotal = (SELECT sum(line_total) FROM document_items i "
                                        "WHERE i.document_id = d.id) FROM documents d WHERE d.id = $1",
                                        {idOf(d)});
        // The database compares its own numeric values, so no conversion to double can hide a
        // difference of a cent.
        EXPECT_TRUE(stored[0].get<bool>(0)) << c.label;
        EXPECT_EQ(json::Value(shop.document(idOf(d))), json::Value(d)) << c.label;
    }
}

TEST_F(DocumentsTest, NumbersPerBusinessAndType) {
    Shop fresh(server());
    EXPECT_EQ(fresh.createDocument(invoice({line("A", 1, 1)})).at("document_number"), "INV-00001");
    // The setting holds the number to give out next, so it reads 2 after INV-00001. The quotation
    // counter has not moved, because each type counts for itself.
    EXPECT_EQ(counter(pool(), fresh, "next_invoice_number"), 2);
    EXPECT_EQ(counter(pool(), fresh, "next_quotation_number"), 1);
    EXPECT_EQ(fresh.createDocument(invoice({line("A", 1, 1)})).at("document_number"), "INV-00002");
    EXPECT_EQ(fresh.createDocument(invoice({line("A", 1, 1)}, {{"document_type", "quotation"}})).at("document_number"),
              "QUO-00001");
    // Refused and failed writes give their numbers back.
    Shop other(server());
    // A real customer, but of another business, so the create is refused although the id exists.
    const std::string foreignCustomer = idOf(other.createCustomer({{"name", "B"}, {"phone", "1"}}));
    EXPECT_EQ(fresh.post("/api/documents", invoice({line("A", 1, 1)}, {{"customer_id", foreignCustomer}})).status, 400);
    // Makes the database itself fail the insert for one customer name. That tests a failure in the
    // middle of the write, which no input check can catch. Only the name Boom is affected, so the
    // trigger does not disturb other documents.
    pool().exec("CREATE OR REPLACE FUNCTION refuse_document_boom() RETURNS trigger AS $$ BEGIN "
                "IF NEW.customer_name = 'Boom' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
                "LANGUAGE plpgsql");
    pool().exec("CREATE OR REPLACE TRIGGER refuse_document_boom BEFORE INSERT ON documents FOR EACH ROW "
                "EXECUTE FUNCTION refuse_document_boom()");
    EXPECT_EQ(fresh.post("/api/documents", invoice({line("A", 1, 1)}, {{"customer_name", "Boom"}})).status, 500);
    // Two numbers were given out before the refused and the failed create, so the next one is 3
    // and the sequence has no hole.
    EXPECT_EQ(fresh.createDocument(invoice({line("A", 1, 1)})).at("document_number"), "INV-00003");

    struct Case {
        const char* type;
        const char* prefix;
        int next;
        const char* number;
    };
    // An empty prefix falls back to INV or QUO. Numbers are padded to five digits, 42 to 00042,
    // but a longer one such as 123456 is written in full.
    for (const Case& c : {Case{"invoice", "", 42, "INV-00042"}, Case{"quotation", "", 7, "QUO-00007"},
                          Case{"invoice", "BILL", 123456, "BILL-123456"}}) {
        Shop shop(server());
        // Becomes part of two column names, which cannot be bound as parameters, so it is picked
        // from two constants.
        const std::string kind = std::string(c.type) == "invoice" ? "invoice" : "quotation";
        // Written before the shop's first document, so numbering starts from these settings
        // instead of the defaults.
        pool().exec("INSERT INTO business_settings (business_id, " + kind + "_prefix, next_" + kind +
                        "_number) VALUES ($1, $2, $3)",
                    {shop.businessId(), c.prefix, c.next});
        EXPECT_EQ(shop.createDocument(invoice({line("A", 1, 1)}, {{"document_type", c.type}})).at("document_number"),
                  c.number);
    }
}

TEST_F(DocumentsTest, LinesAndPaymentsKeepTheirOrder) {
    Shop shop(server());
    json::Array items;
    json::Array payments;
    for (int i = 0; i < 12; ++i) {
        items.push_back(line("Line " + std::to_string(i), 1, i));
        payments.push_back(payment("Pay " + std::to_string(i), 1));
    }
    // Collects one field of each entry of a list in the order of the answer.
    auto names = [](const json::Value& d, const char* list, const char* key) {
        std::vector<std::string> out;
        for (const json::Value& v : d.at(list).as_array()) {
            out.push_back(text(v.at(key)));
        }
        return out;
    };
    json::Object created = shop.createDocument(invoice(items, {{"payments", payments}}));
    const json::Value read = shop.document(idOf(created));
    std::vector<std::string> expectedLines;
    std::vector<std::string> expectedPayments;
    for (int i = 0; i < 12; ++i) {
        expectedLines.push_back("Line " + std::to_string(i));
        expectedPayments.push_back("Pay " + std::to_string(i));
    }
    EXPECT_EQ(names(read, "items", "item_name"), expectedLines);
    EXPECT_EQ(names(read, "payments", "method"), expectedPayments);

    // Sending the lines backwards shows that the order follows the latest request and not the
    // names, the prices or the first version.
    std::reverse(items.begin(), items.end());
    std::reverse(expectedLines.begin(), expectedLines.end());
    ASSERT_EQ(shop.patch("/api/documents/" + idOf(created), invoice(items)).status, 200);
    EXPECT_EQ(names(shop.document(idOf(created)), "items", "item_name"), expectedLines);
}

// The four documents are INV-00001 for Ann, QUO-00001, INV-00002, which is created as Deleted, and
// INV-00003 for Cy. Results are expected newest first.
TEST_F(DocumentsTest, ListFilters) {
    Shop shop(server());
    shop.createDocument(invoice({line("A", 2, 1)}, {{"customer_name", "Ann Achieng"}, {"status", "Sent"}}));
    shop.createDocument(invoice({line("A", 1, 1)}, {{"document_type", "quote"}, {"customer_phone", "0700_5"}}));
    // Takes INV-00002 but must not appear in any result below, not even when the filter asks for
    // Deleted.
    shop.createDocument(invoice({line("A", 1, 1)}, {{"customer_name", "Gone"}, {"status", "Deleted"}}));
    shop.createDocument(invoice({line("A", 1, 1)}, {{"customer_name", "Cy"}}));
    struct Case {
        std::string query;
        std::vector<std::string> numbers;
    };
    // The type is read as on create, so Quote finds quotations, while a status has to match
    // exactly and "sent" finds nothing. "All Types", "All Status" and a blank search filter
    // nothing. The search ignores case and looks at customer name, number and phone. "%25" arrives
    // as "%", which matches everything, and "c_" finds both "Cy" and the "ch" in Achieng.
    const Case cases[] = {
        {"", {"INV-00003", "QUO-00001", "INV-00001"}},
        {"?type=Quote", {"QUO-00001"}},
        {"?type=invoice&status=Sent", {"INV-00001"}},
        {"?type=All%20Types&status=All%20Status", {"INV-00003", "QUO-00001", "INV-00001"}},
        {"?status=sent", {}},
        {"?status=Deleted", {}},
        {"?search=achi", {"INV-00001"}},
        {"?search=quo-", {"QUO-00001"}},
        {"?search=0700", {"QUO-00001"}},
        {"?search=%25", {"INV-00003", "QUO-00001", "INV-00001"}},
        {"?search=c_", {"INV-00003", "INV-00001"}}, // "_" matches any one character
        {"?search=%20", {"INV-00003", "QUO-00001", "INV-00001"}},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.get("/api/documents" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(numbersOf(r), c.numbers) << c.query;
    }
    // The one sent document has a single line with quantity 2, so the list adds up quantities
    // although it leaves the lines out.
    EXPECT_EQ(num(shop.get("/api/documents?status=Sent").json().at("documents").at(0).at("item_count")), 2);
}

TEST_F(DocumentsTest, AnotherBusinessesRecordsAreOutOfReach) {
    Shop mine(server());
    Shop theirs(server());
    const std::string theirDocument = idOf(theirs.createDocument(invoice({line("A", 1, 1)})));
    const std::string theirCustomer = idOf(theirs.createCustomer({{"name", "B"}, {"phone", "1"}}));
    const std::string theirItem = theirs.addStockItem("Their phone");
    // Reading, updating and deleting a foreign document answer exactly like an unknown id, so the
    // caller does not learn that it exists.
    for (const HttpResponse& r : {mine.get("/api/documents/" + theirDocument),
                                  mine.patch("/api/documents/" + theirDocument, invoice({line("A", 1, 1)})),
                                  mine.del("/api/documents/" + theirDocument)}) {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "document_not_found");
    }
    EXPECT_EQ(mine.get("/api/documents").body, R"({"documents":[]})");

    const std::string mineId = idOf(mine.createDocument(invoice({line("A", 1, 1)})));
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    struct Case {
        json::Object body;
        const char* reason;
    };
    // A foreign customer and an unknown one give the same reason. In the third row the first line
    // has an item of the caller's own, so the check must go on to the second line. The last row
    // breaks both links and shows that the customer is checked before the stock items.
    const Case cases[] = {
        {invoice({line("A", 1, 1)}, {{"customer_id", theirCustomer}}), "customer not found"},
        {invoice({line("A", 1, 1)}, {{"customer_id", unknown}}), "customer not found"},
        {invoice({line("A", 1, 1, mine.addStockItem("Mine")), line("B", 1, 1, theirItem)}), "stock item not found"},
        {invoice({line("A", 1, 1, unknown)}, {{"customer_id", theirCustomer}}), "customer not found"},
    };
    for (const Case& c : cases) {
        // Create and update have to apply the same link rules, so each body is sent both ways.
        for (const HttpResponse& r : {mine.post("/api/documents", c.body), mine.patch("/api/documents/" + mineId, c.body)}) {
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(errorOf(r).at("message"), json::Value("invalid document input: " + std::string(c.reason)));
        }
    }
    EXPECT_EQ(mine.document(mineId).at("document_number"), "INV-00001");
    // An archived customer of one's own business may still be named.
    const std::string archived = idOf(mine.createCustomer({{"name", "Old"}, {"phone", "1"}, {"status", "Archived"}}));
    // Getting INV-00002 also shows that the four refused creates above used no number.
    EXPECT_EQ(mine.createDocument(invoice({line("A", 1, 1)}, {{"customer_id", archived}})).at("document_number"),
              "INV-00002");
}

// Three users share one business: the owner, an editor without the delete right and a remover who
// has it. Setting the status to Deleted must need the same right as the DELETE route.
TEST_F(DocumentsTest, DeletingByStatusNeedsTheDeleteRight) {
    Shop owner(server());
    const std::string id = idOf(owner.createDocument(invoice({line("A", 1, 1)})));
    Shop editor(server(), owner.businessId(), "staff", {"documents.view", "documents.create", "documents.edit"});
    Shop remover(server(), owner.businessId(), "staff", {"documents.create", "documents.edit", "documents.delete"});
    // The leading space in " Deleted" must not get past the check. Creating a document that is
    // deleted from the start needs the right too.
    for (const HttpResponse& r : {editor.patch("/api/documents/" + id, invoice({line("A", 1, 1)}, {{"status", " Deleted"}})),
                                  editor.post("/api/documents", invoice({line("A", 1, 1)}, {{"status", "Deleted"}})),
                                  editor.del("/api/documents/" + id)}) {
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "permission_denied");
    }
    // Lower-case "deleted" is not the removal status, so the editor may set it, and the document
    // stays readable for the owner.
    EXPECT_EQ(editor.patch("/api/documents/" + id, invoice({line("A", 1, 1)}, {{"status", "deleted"}})).status, 200);
    EXPECT_EQ(owner.get("/api/documents/" + id).status, 200);
    // With the right, the update goes through, and afterwards the document is as unreachable as
    // after a DELETE.
    EXPECT_EQ(remover.patch("/api/documents/" + id, invoice({line("A", 1, 1)}, {{"status", "Deleted"}})).status, 200);
    EXPECT_EQ(owner.get("/api/documents/" + id).status, 404);
}

} // namespace
} // namespace veltmark::doctest
