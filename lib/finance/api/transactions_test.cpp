// Guarantees the finance transaction routes over HTTP on a real database:
// signs and normalised fields as stored, the order of the checks, the "FIN-"
// numbering shared with the ledger writer, the list's filters, idempotent
// replays, events, the guards and the failure log line.

#include "lib/finance/api/testing/finance_harness.hpp"
#include "lib/pos/api/testing/pos_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltmark::financetest {
namespace {

// Exercises the ledger routes as a client would: each test signs in a `Shop`, sends a body built
// from `manual()` and altered with `with`, and checks the answer. Where the answer alone proves
// too little, the test reads the tables through `pool()`, the ledger rows, the sequence row or the
// raised events. A new `Shop` brings a business of its own, so numbering starts afresh for it and
// its rows stay apart from other shops' rows. States that the routes would not produce, such as
// gaps in the numbering or rows of the sales module, are inserted with SQL before the request
// under test.
class FinanceTransactionsTest : public FinanceTest {};

// Copies the text out, because callers pass temporaries such as `idOf(shop.create(body))` and a
// view into one would dangle once the statement ends.
std::string idOf(const json::Value& o) {
    return std::string(o.at("id").as_string());
}

std::string text(const json::Value& o, std::string_view key) {
    return std::string(o.at(key).as_string());
}

// Takes the body by value, so the caller's object keeps its old value and calls can be nested to
// change two keys. A key that is absent is added, one that is present is replaced.
json::Object with(json::Object body, std::string_view key, json::Value value) {
    body[key] = std::move(value);
    return body;
}

// Sends positive amounts only; the type decides the stored sign, so Expense and Payable come back
// negative while Income and Receivable stay positive.
TEST_F(FinanceTransactionsTest, CreateStoresNormalisedFieldsWithTheSignOfTheType) {
    Shop shop(server());
    struct Case {
        const char* type;
        double amount;
        const char* status;
        const char* storedType;
        double storedAmount;
        const char* storedStatus;
    };
    // Type and status match in any letter case and are stored in one spelling: "  expense "
    // becomes "Expense", "OVERDUE" becomes "Overdue". A status that is not recognised is no error:
    // "paid" and the empty text both become "Pending". The last row shows that one cent is still
    // accepted.
    const Case cases[] = {
        {"  expense ", 100, "paid", "Expense", -100, "Pending"},
        {"Payable", 20.5, "OVERDUE", "Payable", -20.5, "Overdue"},
        {"receivable", 7, "cleared", "Receivable", 7, "Cleared"},
        {"INCOME", 0.01, "", "Income", 0.01, "Pending"},
    };
    for (const Case& c : cases) {
        json::Object body = manual(c.amount, c.type);
        body["status"] = c.status;
        body["category"] = "  Rent ";
        body["counterparty"] = " Landlord ";
        body["notes"] = " March ";
        json::Object t = shop.create(body);
        EXPECT_EQ(text(t, "type"), c.storedType);
        // Compares the doubles exactly, so a Payable of 20.5 has to read back as -20.5 without any
        // drift from storing it.
        EXPECT_EQ(t.at("amount").to_number<double>(), c.storedAmount) << c.type;
        EXPECT_EQ(text(t, "status"), c.storedStatus);
        EXPECT_EQ(text(t, "category"), "Rent");
        EXPECT_EQ(text(t, "counterparty"), "Landlord");
        EXPECT_EQ(text(t, "notes"), "March");
        EXPECT_EQ(text(t, "source"), "manual");
        // The loop sets no date, so this day comes from `manual()`. A plain day is answered as
        // midnight with a Z suffix.
        EXPECT_EQ(text(t, "transaction_date"), "2025-03-04T00:00:00Z");
        EXPECT_EQ(text(t, "business_id"), shop.businessId());
        // Compares the whole object, so a key that the create answer and the read route render
        // differently fails here even if no line above names it.
        EXPECT_EQ(shop.get("/api/finance/transactions/" + idOf(t)).json().as_object(), t);
    }
    // The answers are not checked for the creator, so the column is counted directly: four cases,
    // four rows, each with the signed-in user.
    db::Result createdBy = pool().exec(
        "SELECT count(*) FROM finance_transactions WHERE business_id = $1 AND created_by = $2", {shop.businessId(), shop.userId()});
    EXPECT_EQ(createdBy[0].get<std::int64_t>(0), 4);
}

TEST_F(FinanceTransactionsTest, ChecksRunInOrderAndWriteNothing) {
    Shop shop(server());
    const std::string prefix = "invalid finance transaction input: ";
    struct Case {
        const char* name;
        json::Object body;
        std::string reason;
    };
    // Bodies with two faults fix the order of the checks: with a wrong type and a blank category
    // the answer names the type, with category and account both blank it names the category. The
    // other bodies break one key of a valid body. An amount of 0.004 is above zero as sent, yet
    // gets the same refusal as 0. Dates must be real days in the full YYYY-MM-DD form, with
    // nothing after the day.
    const Case cases[] = {
        {"empty object", json::Object{}, "type must be Income, Expense, Payable, or Receivable"},
        {"type before category", with(with(manual(), "type", "Transfer"), "category", ""),
         "type must be Income, Expense, Payable, or Receivable"},
        {"category before account", with(with(manual(), "category", " "), "account", ""), "category is required"},
        {"account", with(manual(), "account", ""), "account is required"},
        {"description", with(manual(), "description", "  "), "description is required"},
        {"zero amount", with(manual(), "amount", 0), "amount must be greater than zero"},
        {"negative amount", with(manual(), "amount", -5), "amount must be greater than zero"},
        {"amount under a cent", with(manual(), "amount", 0.004), "amount must be greater than zero"},
        {"no such day", with(manual(), "transaction_date", "2025-02-30"), "date is invalid"},
        {"digits missing", with(manual(), "transaction_date", "2025-1-5"), "date is invalid"},
        {"time after the date", with(manual(), "transaction_date", "2025-01-05T10:00:00Z"), "date is invalid"},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.post("/api/finance/transactions", c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        // Held in a non-const object because `operator[]` may insert: a missing key then reads as
        // null and fails the comparison instead of throwing.
        json::Object error = errorOf(r);
        EXPECT_EQ(error["code"], "invalid_input") << c.name;
        EXPECT_EQ(error["message"], json::Value(prefix + c.reason)) << c.name;
    }
    // These fail while the body is being read, before the field checks, hence the other error
    // code. `{"category": 5}` also lacks a type, but the wrong JSON kind is reported first. An
    // amount sent as the text "100" is not converted.
    const char* unreadable[] = {"", "not json", "[]", R"({"amount": "100"})", R"({"category": 5})"};
    for (const char* body : unreadable) {
        // Uses `send` with a raw text and an explicit content type, since `post` is given JSON
        // values elsewhere and could not carry a broken body.
        HttpResponse r = shop.send("POST", "/api/finance/transactions", body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r)["code"], "invalid_request") << body;
        EXPECT_EQ(errorOf(r)["message"], "Request body is invalid.") << body;
    }
    // All 16 refused requests, eleven invalid and five unreadable, went to this one shop, so a
    // single check covers them. The -1 below means that no sequence row exists, so a refused
    // request does not use up a number either.
    EXPECT_TRUE(ledgerRows(pool(), shop.businessId()).empty());
    EXPECT_EQ(nextNumber(pool(), shop.businessId()), -1);
}

// The number handed out is the larger of two candidates: one past the highest stored number, and
// the sequence row's next number. The sequence row is then left one past the number given.
TEST_F(FinanceTransactionsTest, NumbersFollowTheHighestNumberAndTheSequenceRow) {
    struct Case {
        const char* name;
        std::vector<std::string> existing; // transaction numbers already stored
        long long sequence;                // -1: no sequence row
        std::string expected;
        long long nextAfter;
    };
    // Worked through: stored 7 and 3 without a sequence row give 8 and leave 9; stored 12 with the
    // row at 5 gives 13, so a row that lags is overtaken; stored 2 with the row at 40 gives 40, so
    // a gap is kept. Five digits are a minimum width, not a limit, as FIN-100000 shows. "OPENING"
    // holds no digits and counts as no number at all.
    const Case cases[] = {
        {"first row", {}, -1, "FIN-00001", 2},
        {"no sequence row", {"FIN-00007", "FIN-00003"}, -1, "FIN-00008", 9},
        {"sequence behind", {"FIN-00012"}, 5, "FIN-00013", 14},
        {"sequence ahead", {"FIN-00002"}, 40, "FIN-00040", 41},
        {"past 99999", {"FIN-99999"}, 100000, "FIN-100000", 100001},
        {"texts without digits ignored", {"OPENING"}, -1, "FIN-00001", 2},
    };
    for (const Case& c : cases) {
        // A new shop for each case, as numbers are kept per business and an earlier case would
        // otherwise shift the next one.
        Shop shop(server());
        for (const std::string& no : c.existing) {
            // Inserted with SQL because the create route would pick its own number and move the
            // sequence row that the case wants to set up.
            pool().exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, "
                        "account, description, amount) VALUES ($1, $2, 'Income', 'Old', 'Cash', 'Old', 1)",
                        {shop.businessId(), no});
        }
        if (c.sequence >= 0) {
            pool().exec("INSERT INTO finance_transaction_sequences (business_id, next_number) VALUES ($1, $2)",
                        {shop.businessId(), c.sequence});
        }
        EXPECT_EQ(text(shop.create(manual()), "transaction_no"), c.expected) << c.name;
        EXPECT_EQ(nextNumber(pool(), shop.businessId()), c.nextAfter) << c.name;
    }
}

// Covers the two ways a number can go out of use: deletion through the route, and removal of the
// row from the table.
TEST_F(FinanceTransactionsTest, DeletedAndRemovedNumbersAreNotHandedOutAgain) {
    Shop shop(server());
    json::Object first = shop.create(manual());
    json::Object second = shop.create(manual());
    EXPECT_EQ(shop.del("/api/finance/transactions/" + idOf(second)).status, 204);
    EXPECT_EQ(text(shop.create(manual()), "transaction_no"), "FIN-00003");
    // Removed for good (as the ledger writer removes a deleted sale's rows).
    pool().exec("DELETE FROM finance_transactions WHERE business_id = $1 AND transaction_no = 'FIN-00003'",
                {shop.businessId()});
    // The highest number left in the table is now at most 2, so only the sequence row, standing at
    // 4, keeps FIN-00003 from being given out twice.
    EXPECT_EQ(text(shop.create(manual()), "transaction_no"), "FIN-00004");
    EXPECT_EQ(text(first, "transaction_no"), "FIN-00001");
}

TEST_F(FinanceTransactionsTest, ListFiltersAndOrder) {
    Shop shop(server());
    Shop other(server());
    // A row of another business, which would raise the counts below if the list were not limited
    // to the caller's business.
    other.create(manual());
    std::vector<std::string> ids;
    // Row i gets number i + 1. Expenses are i = 0, 3, 6, 9; even rows are Cleared; the first six
    // lie in January and the rest in February. The counts in the case table follow from this
    // layout, so a change here changes them too.
    for (int i = 0; i < 12; ++i) {
        json::Object body = manual(10 + i, i % 3 == 0 ? "Expense" : "Income");
        body["transaction_date"] = i < 6 ? "2025-01-01" : "2025-02-01";
        body["status"] = i % 2 == 0 ? "Cleared" : "Pending";
        body["description"] = i == 5 ? "50% off_sale" : i == 7 ? "Élan rent" : "Item " + std::to_string(i);
        ids.push_back(idOf(shop.create(body)));
    }
    // Takes away FIN-00012, an Income row that is Pending and in February, which leaves 11 rows: 4
    // Expense and 7 Income.
    shop.del("/api/finance/transactions/" + ids[11]);

    // Returns the transaction numbers in the order of the answer, so the same helper serves the
    // check of the order and the counts.
    auto list = [&](const std::string& query) {
        HttpResponse r = shop.get("/api/finance/transactions" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        std::vector<std::string> found;
        // Kept in a named variable because the loop walks an array inside it; looping straight
        // over `r.json()` would leave the array's owner destroyed.
        json::Value body = r.json();
        for (const auto& t : body.at("transactions").as_array()) {
            found.push_back(text(t, "transaction_no"));
        }
        return found;
    };
    // Later dates first; on one date later-created rows first; deleted rows left out.
    EXPECT_EQ(list(""), (std::vector<std::string>{"FIN-00011", "FIN-00010", "FIN-00009", "FIN-00008", "FIN-00007",
                                                  "FIN-00006", "FIN-00005", "FIN-00004", "FIN-00003", "FIN-00002",
                                                  "FIN-00001"}));
    // For types and statuses: "All Types" and "All Status" switch the filter off only in that
    // exact spelling, so "all types" is looked up as a type and finds nothing. Types are trimmed
    // and match in any letter case, statuses match exactly. Income and Cleared together leave rows
    // 2, 4, 8 and 10. When a parameter is repeated the first value counts: Expense gives 4, where
    // Income would give 7.
    struct Case {
        std::string query;
        std::size_t count;
    };
    // For searches: "fin-0001" finds FIN-00010 and FIN-00011, as FIN-00012 is deleted. "%25" is an
    // encoded percent sign, and alone it finds all 11 rows although a single description contains
    // one. Letter case is ignored but accents are not, so "éLAN" finds "Élan rent" and "ELAN" does
    // not.
    const Case cases[] = {
        {"?type=All%20Types&status=All%20Status", 11},
        {"?type=all%20types", 0},
        {"?type=expense", 4},
        {"?type=%20Expense%20", 4},
        {"?status=cleared", 0},
        {"?status=Cleared", 6},
        {"?type=Income&status=Cleared", 4},
        {"?search=fin-0001", 2},
        {"?search=%25", 11},
        {"?search=%25%20off", 1},
        {"?search=OFF_SALE", 1},
        {"?search=%C3%A9LAN", 1}, // "éLAN": letter case folds beyond ASCII, as the database folds it
        {"?search=ELAN", 0},
        {"?search=nothing-like-this", 0},
        {"?type=Expense&type=Income", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list(c.query).size(), c.count) << c.query;
    }
    // Compares the raw body, because an empty result has to be an empty array rather than null or
    // a missing key.
    EXPECT_EQ(shop.get("/api/finance/transactions?search=zzz").body, R"({"transactions":[]})");
}

TEST_F(FinanceTransactionsTest, UpdateReplacesEditableFieldsAndKeepsTheRest) {
    Shop shop(server());
    json::Object body = manual(100, "Income");
    body["notes"] = "keep?";
    body["reference"] = "R-1";
    json::Object created = shop.create(body);
    std::string path = "/api/finance/transactions/" + idOf(created);

    // This edit omits the date and carries neither the notes nor the reference set above, to show
    // what a PATCH does with absent keys.
    json::Object edit = manual(40, "expense");
    edit.erase("transaction_date");
    HttpResponse r = shop.patch(path, edit);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object updated = r.json().as_object();
    EXPECT_EQ(updated["amount"].to_number<double>(), -40);
    // An absent key clears the field instead of keeping the old value, so a client must send the
    // full set of editable fields with each edit.
    EXPECT_EQ(updated["notes"], "");
    EXPECT_EQ(updated["reference"], "");
    EXPECT_EQ(updated["status"], "Pending");
    // Without a date the row moves to the current local day; it does not keep the day it was
    // created with.
    EXPECT_EQ(text(updated, "transaction_date"), timefmt::localDate(timefmt::now()) + "T00:00:00Z");
    EXPECT_EQ(updated["transaction_no"], created["transaction_no"]);
    EXPECT_EQ(updated["created_at"], created["created_at"]);

    // Rows of the sales module are editable and keep their source and ids.
    pool().exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_type, category, account, "
                "description, amount, source, source_record_id, source_payment_id) VALUES "
                "($1, 'FIN-00050', 'Income', 'Sales Revenue', 'Cash', 'POS sale', 5, 'pos', 'sale-1', 'pay-1')",
                {shop.businessId()});
    // The insert let the database choose the id, so it is read back, as text, to build the path.
    std::string posId = pool().exec("SELECT id::text FROM finance_transactions WHERE business_id = $1 AND source = 'pos'",
                                    {shop.businessId()})[0].get<std::string>(0);
    // The edit goes through the same route as for a manual row. Source, record id and payment id
    // must survive it, since they tie the ledger row to its sale.
    json::Object pos = shop.patch("/api/finance/transactions/" + posId, manual(9)).json().as_object();
    EXPECT_EQ(pos["source"], "pos");
    EXPECT_EQ(pos["source_record_id"], "sale-1");
    EXPECT_EQ(pos["source_payment_id"], "pay-1");
    EXPECT_EQ(pos["transaction_no"], "FIN-00050");
    EXPECT_EQ(pos["amount"].to_number<double>(), 9);
}

TEST_F(FinanceTransactionsTest, MissingForeignDeletedAndMalformedIds) {
    Shop shop(server());
    Shop other(server());
    std::string foreign = idOf(other.create(manual()));
    std::string deleted = idOf(shop.create(manual()));
    ASSERT_EQ(shop.del("/api/finance/transactions/" + deleted).status, 204);
    // Starts before the requests so that their failure lines are caught; `finish` hands over the
    // text checked at the end.
    StderrCapture log;
    for (const std::string& id : {foreign, deleted}) {
        std::string path = "/api/finance/transactions/" + id;
        // A braced list is evaluated from left to right, so the read, the edit and the delete run
        // in that order for each id. A foreign row and a deleted one give the same answer, which
        // does not reveal that the foreign row exists.
        for (const HttpResponse& r : {shop.get(path), shop.patch(path, manual()), shop.del(path)}) {
            EXPECT_EQ(r.status, 404) << r.body;
            EXPECT_EQ(errorOf(r)["code"], "transaction_not_found");
            EXPECT_EQ(errorOf(r)["message"], "Transaction not found.");
        }
    }
    // "%20" decodes to a space, so the id is blank after trimming and is refused as input. An id
    // that is merely no uuid is answered like an unknown one, and only the log line tells the two
    // apart.
    HttpResponse blank = shop.get("/api/finance/transactions/%20");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank)["message"], "invalid finance transaction input: transaction is required");
    HttpResponse malformed = shop.get("/api/finance/transactions/not-a-uuid");
    EXPECT_EQ(malformed.status, 404);
    EXPECT_EQ(errorOf(malformed)["code"], "transaction_not_found");
    EXPECT_EQ(errorOf(malformed)["message"], "Transaction not found.");
    std::string lines = log.finish();
    EXPECT_NE(lines.find("finance get_transaction failed status=404 method=GET path=/api/finance/transactions/" + foreign),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("finance archive_transaction failed status=404 method=DELETE"), std::string::npos);
    EXPECT_NE(lines.find("finance get_transaction failed status=404 method=GET path=/api/finance/transactions/"
                         "not-a-uuid client=127.0.0.1 error=transaction not found: id is not a uuid"),
              std::string::npos)
        << lines;
    // The other business's row is untouched.
    EXPECT_EQ(other.get("/api/finance/transactions/" + foreign).status, 200);
}

TEST_F(FinanceTransactionsTest, RepeatedWritesReplayTheStoredAnswer) {
    Shop shop(server());
    // Needed first, because an event whose rule the business has not enabled is dropped and the
    // event checks below would find nothing.
    postest::enableEvents(pool(), shop.businessId(),
                          {"finance.transaction_created", "finance.transaction_edited", "finance.transaction_deleted"});
    json::Object body = with(manual(), "request_id", "req-1");
    body["device_id"] = "device-a";
    json::Object first = shop.create(body);
    // Equal objects mean equal ids and numbers, so the second call has returned the first row
    // rather than added another.
    json::Object again = shop.create(body);
    EXPECT_EQ(first, again);
    // Another device's request id is another write.
    EXPECT_NE(idOf(shop.create(with(body, "device_id", "device-b"))), idOf(first));

    std::string path = "/api/finance/transactions/" + idOf(first);
    json::Object edit = with(manual(75), "request_id", "req-2");
    HttpResponse e1 = shop.patch(path, edit);
    // The changed amount shows that a replay is recognised by its request id and not by its
    // content: the answer is still the one for 75.
    HttpResponse e2 = shop.patch(path, with(edit, "amount", 99));
    EXPECT_EQ(e2.status, 200);
    EXPECT_EQ(e1.body, e2.body);

    // A delete sends no body, so its request id travels in a header. The repeat is answered 204
    // from the stored answer, while the same delete without an id looks for the row and finds it
    // gone.
    EXPECT_EQ(shop.del(path, {{"X-Request-ID", "req-3"}}).status, 204);
    EXPECT_EQ(shop.del(path, {{"X-Request-ID", "req-3"}}).status, 204);
    EXPECT_EQ(shop.del(path).status, 404);

    // Three creates were sent but two events are expected, one for each device: a replay raises no
    // second event. The single edited and deleted events below rest on the same rule.
    auto created = postest::eventsOf(pool(), shop.businessId(), "finance.transaction_created", 2);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].title, "Finance transaction added");
    EXPECT_EQ(created[0].body, "FIN-00001 was added to the ledger.");
    EXPECT_EQ(created[0].route, "finance:transaction:" + idOf(first));
    EXPECT_EQ(created[0].module, "finance");
    EXPECT_EQ(created[0].actor, shop.userId());
    EXPECT_EQ(created[0].payload.at("amount").to_number<double>(), 100);
    EXPECT_EQ(created[0].payload.at("type"), "Income");
    EXPECT_EQ(created[0].payload.at("transaction_no"), "FIN-00001");
    auto edited = postest::eventsOf(pool(), shop.businessId(), "finance.transaction_edited");
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].body, "FIN-00001 was updated.");
    auto deleted = postest::eventsOf(pool(), shop.businessId(), "finance.transaction_deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].title, "Finance transaction deleted");
    EXPECT_EQ(deleted[0].body, "FIN-00001 was deleted.");
    EXPECT_EQ(deleted[0].route, "finance");
    EXPECT_EQ(deleted[0].payload.as_object().size(), 2u);
}

// The staff callers hold one permission each in the owner's business, so a refusal can only come
// from the permission that is missing.
TEST_F(FinanceTransactionsTest, EachRouteChecksItsPermission) {
    Shop owner(server());
    std::string id = idOf(owner.create(manual()));
    Shop viewer(server(), owner.businessId(), "staff", {"finance.view"});
    Shop clerk(server(), owner.businessId(), "staff", {"finance.create"});
    std::string path = "/api/finance/transactions/" + id;
    EXPECT_EQ(viewer.get("/api/finance/transactions").status, 200);
    EXPECT_EQ(viewer.get(path).status, 200);
    // The path names an existing row, so a 403 cannot be mistaken for a missing one. Backfill is
    // refused to the viewer and allowed to the clerk, so it goes by the create permission, and
    // that permission does not include reading the list.
    for (const HttpResponse& r : {viewer.post("/api/finance/transactions", manual()), viewer.patch(path, manual()),
                                  viewer.del(path), viewer.post("/api/finance/backfill", json::Object{}),
                                  clerk.get("/api/finance/transactions")}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(errorOf(r)["code"], "permission_denied");
        EXPECT_EQ(errorOf(r)["message"], "You do not have permission to perform this action.");
    }
    EXPECT_EQ(clerk.post("/api/finance/transactions", manual()).status, 201);
    EXPECT_EQ(clerk.post("/api/finance/backfill", json::Object{}).status, 200);

    // Valid sign-in headers that name a business the owner does not belong to: this is refused for
    // the business, with its own code, and not for a permission.
    Headers foreign = owner.headers();
    foreign["X-Business-ID"] = Shop(server()).businessId();
    HttpResponse other = testing::request("GET", server().url("/api/finance/transactions"), {}, foreign);
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(errorOf(other)["code"], "business_forbidden");
    HttpResponse anonymous = testing::request("GET", server().url("/api/finance/transactions"), {}, {});
    EXPECT_EQ(anonymous.status, 401);
}

} // namespace
} // namespace veltmark::financetest
