// Guarantees every route under /api/customers on a real database: the
// answers and their codes, the order of the input checks, the customer codes
// and their counter, the list's filters, repeated writes, the confinement to
// the caller's business and the delete right needed to archive by status.

#include "lib/documents/api/testing/harness.hpp"

#include "lib/core/support/timefmt.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace veltmark::doctest {
namespace {

// Adds nothing to its base except a suite name of its own.
class CustomersTest : public CustomersDocumentsTest {};

// Name and phone are the two fields a body can't do without, so the result passes the input checks
// unless `extra` spoils it. `extra` is written last: a "name" or "phone" in it replaces the
// argument.
json::Object customer(const std::string& name, const std::string& phone, const json::Object& extra = {}) {
    json::Object body{{"name", name}, {"phone", phone}};
    for (const auto& kv : extra) {
        body[kv.key()] = kv.value();
    }
    return body;
}

// Keeps the order of the answer, so comparing the result with a list checks the sorting as well as
// the content.
std::vector<std::string> namesOf(const HttpResponse& r) {
    std::vector<std::string> names;
    // Held in a local because the loop walks references into it; a temporary could be gone before
    // the first step.
    const json::Value body = r.json();
    for (const json::Value& c : body.at("customers").as_array()) {
        names.push_back(text(c.at("name")));
    }
    return names;
}

// Follows one customer from creation to archiving, then looks at what the list and the sources
// show without it.
TEST_F(CustomersTest, CreateReadUpdateArchive) {
    Shop shop(server());
    // The blanks around the texts must be gone in the answer. A customer type of blanks and an
    // empty status count as not given and become "Retail" and "Active", and 1500.505 is kept with
    // two decimals as 1500.51.
    json::Object created = shop.createCustomer(
        customer("  Ann Achieng ", " 0700 111 ", {{"email", " ann@example.com "}, {"company", "Acme"},
                                                  {"source", " Referral "}, {"customer_since", " 2025-02-03 "},
                                                  {"credit_limit", 1500.505}, {"opening_balance", 20},
                                                  {"customer_type", "   "}, {"status", ""}, {"notes", " vip "}}));
    const std::string id = idOf(created);
    EXPECT_EQ(created.at("customer_code"), "CUS-00001");
    EXPECT_EQ(created.at("business_id"), json::Value(shop.businessId()));
    EXPECT_EQ(created.at("name"), "Ann Achieng");
    EXPECT_EQ(created.at("phone"), "0700 111");
    EXPECT_EQ(created.at("email"), "ann@example.com");
    EXPECT_EQ(created.at("source"), "Referral");
    EXPECT_EQ(created.at("notes"), "vip");
    EXPECT_EQ(created.at("customer_since"), "2025-02-03T00:00:00Z");
    EXPECT_EQ(created.at("customer_type"), "Retail");
    EXPECT_EQ(created.at("status"), "Active");
    EXPECT_EQ(num(created.at("credit_limit")), 1500.51);
    EXPECT_EQ(num(created.at("opening_balance")), 20);
    EXPECT_EQ(num(created.at("total_spend")), 0);
    EXPECT_EQ(created.at("last_purchase"), "No purchases");

    // The read must equal the create answer in full, timestamps included, so both have to come
    // from the same stored row.
    HttpResponse read = shop.get("/api/customers/" + id);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json(), json::Value(created));

    // An empty date is today's; the code never changes.
    HttpResponse updated = shop.patch("/api/customers/" + id,
                                      customer("Ann A.", "0700 222", {{"customer_type", "Wholesale"},
                                                                      {"status", "VIP"}, {"source", "Walk-in"}}));
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(updated.json().at("customer_code"), "CUS-00001");
    EXPECT_EQ(updated.json().at("name"), "Ann A.");
    EXPECT_EQ(updated.json().at("status"), "VIP");
    EXPECT_EQ(updated.json().at("customer_type"), "Wholesale");
    EXPECT_EQ(text(updated.json().at("customer_since")), timefmt::localDate(timefmt::now()) + "T00:00:00Z");
    // An update replaces the whole record. The body has no credit_limit, which reads as 0 and
    // overwrites the earlier 1500.51.
    EXPECT_EQ(num(updated.json().at("credit_limit")), 0);

    // Ann's source became "Walk-in" in the update, so Ben repeats it. The answer below must hold
    // it once, sorted after "Ads", and no longer hold "Referral", which no customer uses now.
    shop.createCustomer(customer("Ben", "0711", {{"source", "Walk-in"}}));
    shop.createCustomer(customer("Cy", "0722", {{"source", "Ads"}}));
    HttpResponse sources = shop.get("/api/customers/sources");
    ASSERT_EQ(sources.status, 200);
    EXPECT_EQ(sources.json(), json::parse(R"({"sources":["Ads","Walk-in"]})"));

    HttpResponse archived = shop.del("/api/customers/" + id);
    EXPECT_EQ(archived.status, 204);
    EXPECT_TRUE(archived.body.empty());
    // The three requests are sent in this order before the first check runs. An archived customer
    // must look like a missing one to a read, a second archive and an update alike.
    for (const HttpResponse& gone : {shop.get("/api/customers/" + id), shop.del("/api/customers/" + id),
                                     shop.patch("/api/customers/" + id, customer("X", "1"))}) {
        EXPECT_EQ(gone.status, 404) << gone.body;
        EXPECT_EQ(errorOf(gone).at("code"), "customer_not_found");
        EXPECT_EQ(errorOf(gone).at("message"), "Customer not found.");
    }
    // Latest first: Cy was created after Ben, and Ann has left the list.
    EXPECT_EQ(namesOf(shop.get("/api/customers")), (std::vector<std::string>{"Cy", "Ben"}));

    // A business without customers.
    Shop empty(server());
    EXPECT_EQ(empty.get("/api/customers").body, R"({"customers":[]})");
    EXPECT_EQ(empty.get("/api/customers/sources").body, R"({"sources":[]})");
}

// Many bodies break several rules at once, and the reason in the answer shows which check ran
// first. The order is the id in the path, the date, the name, the phone, the credit limit and the
// opening balance. A blank name sent with a credit limit of -1, for example, is answered as a
// missing name.
TEST_F(CustomersTest, ChecksInputInOrder) {
    Shop shop(server());
    // A customer that exists, so the PATCH cases on it can fail only because of their bodies.
    const std::string id = idOf(shop.createCustomer(customer("Ann", "0700")));
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        const char* reason; // the text after "invalid customer input: "
    };
    const std::string one = "/api/customers/" + id;
    // The path part %20%20 decodes to two blanks, which count as no id. The amount
    // 999999999999.995 rounds to 1000000000000.00, thirteen digits before the point where
    // numeric(14, 2) holds twelve, so it is refused although it looks smaller than the limit.
    const Case cases[] = {
        {"POST", "/api/customers", "{}", "customer name is required"},
        {"POST", "/api/customers", R"({"customer_since":"2025-2-01"})", "customer since must be YYYY-MM-DD"},
        {"POST", "/api/customers", R"({"customer_since":"2025-02-30","name":"A","phone":"1"})",
         "customer since must be YYYY-MM-DD"},
        {"POST", "/api/customers", R"({"customer_since":"2025-02-01T00:00:00Z","name":"A","phone":"1"})",
         "customer since must be YYYY-MM-DD"},
        // The database has no year 0.
        {"POST", "/api/customers", R"({"customer_since":"0000-01-01","name":"A","phone":"1"})",
         "customer since must be YYYY-MM-DD"},
        {"PATCH", one, R"({"customer_since":"0000-12-31","name":"A","phone":"1"})", "customer since must be YYYY-MM-DD"},
        {"POST", "/api/customers", R"({"name":" ","credit_limit":-1})", "customer name is required"},
        {"POST", "/api/customers", R"({"name":"A","phone":"  ","credit_limit":-1})", "phone number is required"},
        {"POST", "/api/customers", R"({"name":"A","phone":"1","credit_limit":-0.01,"opening_balance":-1})",
         "credit limit cannot be negative"},
        {"POST", "/api/customers", R"({"name":"A","phone":"1","opening_balance":-0.01})",
         "opening balance cannot be negative"},
        // Amounts past numeric(14, 2), judged as stored.
        {"POST", "/api/customers", R"({"name":"A","phone":"1","credit_limit":1e15})", "credit limit is too large"},
        {"PATCH", one, R"({"name":"A","phone":"1","credit_limit":999999999999.995})", "credit limit is too large"},
        {"POST", "/api/customers", R"({"name":"A","phone":"1","opening_balance":1e13})",
         "opening balance is too large"},
        {"PATCH", one, R"({"customer_since":"01/02/2025","name":""})", "customer since must be YYYY-MM-DD"},
        {"PATCH", "/api/customers/%20%20", R"({"customer_since":"bad"})", "customer id is required"},
        {"GET", "/api/customers/%20%20", "", "customer id is required"},
        {"DELETE", "/api/customers/%20%20", "", "customer id is required"},
    };
    // Collects the log from here until finish() is called below, which covers the cases, the
    // unreadable bodies and the id that is no uuid.
    StderrCapture log;
    for (const Case& c : cases) {
        HttpResponse r = shop.send(c.method, c.path, c.body);
        // Status and code are the same for all the cases; only the message tells them apart.
        EXPECT_EQ(r.status, 400) << c.method << " " << c.body << ": " << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_input") << c.body;
        EXPECT_EQ(errorOf(r).at("message"), json::Value("invalid customer input: " + std::string(c.reason))) << c.body;
    }
    // Unreadable bodies are answered before any check and not logged.
    for (const char* body : {"", "not json", R"({"credit_limit":"5"})", R"({"name":5})", "[1]"}) {
        // The bodies range from nothing at all to valid JSON of the wrong shape: text where a
        // number belongs, a number where text belongs, and an array instead of an object.
        HttpResponse r = shop.send("POST", "/api/customers", body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(errorOf(r).at("code"), "invalid_request") << body;
        EXPECT_EQ(errorOf(r).at("message"), "Request body is invalid.");
    }
    // An id that is no uuid names no customer.
    for (const HttpResponse& r : {shop.get("/api/customers/not-a-uuid")}) {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "customer_not_found");
        EXPECT_EQ(errorOf(r).at("message"), "Customer not found.");
    }
    // Ends the capture; the lines are searched only after the last request has been answered.
    std::string lines = log.finish();
    // The log line names the operation given to serve, not the route, and carries the full text of
    // the error.
    EXPECT_NE(lines.find("customers create_customer failed status=400 method=POST path=/api/customers client=127.0.0.1 "
                         "error=invalid customer input: customer name is required"),
              std::string::npos)
        << lines;
    // A missing customer is logged as well, with the path as it was asked for.
    EXPECT_NE(lines.find("customers get_customer failed status=404 method=GET path=/api/customers/not-a-uuid"),
              std::string::npos);
    // An unreadable body never gets past bindBody in the handler, so serve and customerError,
    // which lead to these lines, aren't reached.
    EXPECT_EQ(lines.find("invalid_request"), std::string::npos);

    // Zero amounts and a date with blanks around it pass, and so do the first
    // and the last day of a four-digit year.
    shop.createCustomer(customer("Zed", "1", {{"credit_limit", 0}, {"customer_since", " 2024-02-29 "}}));
    for (const char* day : {"0001-01-01", "9999-12-31"}) {
        EXPECT_EQ(shop.createCustomer(customer("Edge", "1", {{"customer_since", day}})).at("customer_since"),
                  json::Value(std::string(day) + "T00:00:00Z"));
    }
}

// Covers a business without settings, a write that fails after it took its number, and settings
// that already hold a prefix and a number.
TEST_F(CustomersTest, CodesComeFromTheBusinessCounter) {
    // No settings row: the first code is 1 and the row is created at 2.
    Shop fresh(server());
    EXPECT_EQ(fresh.createCustomer(customer("A", "1")).at("customer_code"), "CUS-00001");
    // Reads the number the next customer will get, not the last one given out.
    auto counter = [&](const Shop& shop) {
        return pool().exec("SELECT next_customer_number FROM business_settings WHERE business_id = $1",
                           {shop.businessId()})[0].get<int>(0);
    };
    EXPECT_EQ(counter(fresh), 2);
    // A write the database refuses gives its number back.
    pool().exec("CREATE OR REPLACE FUNCTION refuse_customer_boom() RETURNS trigger AS $$ BEGIN "
                "IF NEW.name = 'Boom' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    // Fires on each insert but refuses only the name "Boom", so other customers pass even though
    // the trigger is not dropped afterwards. OR REPLACE in both statements lets them run again on
    // a database that has them already.
    pool().exec("CREATE OR REPLACE TRIGGER refuse_customer_boom BEFORE INSERT ON customers FOR EACH ROW "
                "EXECUTE FUNCTION refuse_customer_boom()");
    // The database's refusal matches none of the module's error values, so mapError falls through
    // to the server error.
    EXPECT_EQ(fresh.post("/api/customers", customer("Boom", "1")).status, 500);
    // "Boom" had taken number 2. Its rollback returned it, so the next customer gets 2 and the
    // codes show no gap.
    EXPECT_EQ(fresh.createCustomer(customer("C", "1")).at("customer_code"), "CUS-00002");

    struct Case {
        const char* prefix;
        int next;
        const char* code;
    };
    // An empty prefix falls back to "CUS", while " VIP " keeps its blanks. The number is filled
    // with zeros to five digits, 7 giving 00007, and a longer one such as 123456 is not cut.
    for (const Case& c : {Case{"", 7, "CUS-00007"}, Case{" VIP ", 42, " VIP -00042"}, Case{"C", 123456, "C-123456"}}) {
        // Each case needs a business of its own, since it inserts that business's settings row
        // itself.
        Shop shop(server());
        pool().exec("INSERT INTO business_settings (business_id, customer_prefix, next_customer_number) "
                    "VALUES ($1, $2, $3)",
                    {shop.businessId(), c.prefix, c.next});
        EXPECT_EQ(shop.createCustomer(customer("A", "1")).at("customer_code"), c.code);
        // One creation moves the counter by one: 7 to 8, 42 to 43, 123456 to 123457.
        EXPECT_EQ(counter(shop), c.next + 1);
    }
}

// The customers are created in the order Ann, Ben, Cy, Gone, so their codes end in 1 to 4 and the
// expected lists run backwards.
TEST_F(CustomersTest, ListFilters) {
    Shop shop(server());
    shop.createCustomer(customer("Ann Achieng", "0700", {{"email", "ann@mail.test"}, {"source", "Ads"}}));
    shop.createCustomer(customer("Ben", "0711", {{"company", "Big_Co"}, {"status", "Lead"}, {"source", "Ads"}}));
    shop.createCustomer(customer("Cy", "0722 50%", {{"source", "Walk-in"}}));
    // Created as archived, so it must stay out of each list below, even the one that asks for
    // status=Archived.
    shop.createCustomer(customer("Gone", "0733", {{"status", "Archived"}}));
    struct Case {
        std::string query;
        std::vector<std::string> names;
    };
    // Search ignores case and looks into name, email, company, code and phone; the status filter
    // wants the exact spelling. "All Status" and "All Sources" switch their filters off. In the
    // last case source=Ads leaves Ben and Ann, and status=Active then drops Ben, who is a lead.
    // Were "%" taken literally, only Cy with "50%" would match it.
    const Case cases[] = {
        {"", {"Cy", "Ben", "Ann Achieng"}},
        {"?search=%20%20", {"Cy", "Ben", "Ann Achieng"}},
        {"?search=ACHI", {"Ann Achieng"}},
        {"?search=MAIL.TEST", {"Ann Achieng"}},
        {"?search=big", {"Ben"}},
        {"?search=cus-00002", {"Ben"}},
        {"?search=0722", {"Cy"}},
        {"?search=%25", {"Cy", "Ben", "Ann Achieng"}}, // "%" matches everything
        {"?search=g_co", {"Ben"}},                      // "_" matches any one character
        {"?status=Lead", {"Ben"}},
        {"?status=lead", {}},
        {"?status=All%20Status&source=All%20Sources", {"Cy", "Ben", "Ann Achieng"}},
        {"?status=Archived", {}},
        {"?source=Ads", {"Ben", "Ann Achieng"}},
        {"?source=Ads&status=Active&search=a", {"Ann Achieng"}},
    };
    for (const Case& c : cases) {
        HttpResponse r = shop.get("/api/customers" + c.query);
        // Stops the test on a failed answer, because namesOf needs the "customers" array of a good
        // one.
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(namesOf(r), c.names) << c.query;
    }
}

// A write is recognised by its request id together with its device id. Sent again, it must return
// the first answer and change nothing.
TEST_F(CustomersTest, RepeatedWritesRunOnce) {
    Shop shop(server());
    json::Object body = customer("Ann", "0700", {{"request_id", "req-c1"}, {"device_id", "dev-1"}});
    // Sized beforehand, so each call writes to its own slot and no slot moves while the calls run.
    std::vector<HttpResponse> answers(3);
    runTogether(3, [&](int i) { answers[i] = shop.post("/api/customers", body); });
    // A fourth sending, after the first three have been answered, must be treated like those that
    // ran together.
    answers.push_back(shop.post("/api/customers", body));
    for (const HttpResponse& r : answers) {
        // The repeats get 201 as well; none of them may be answered with the 409 for a request
        // still in progress.
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.json(), answers[0].json());
    }
    EXPECT_EQ(answers[0].json().at("customer_code"), "CUS-00001");
    const std::string id = idOf(answers[0].json());

    json::Object edit = customer("Ann B", "0700", {{"request_id", "req-c2"}, {"device_id", "dev-1"}});
    EXPECT_EQ(shop.patch("/api/customers/" + id, edit).status, 200);
    // This write without an identity is what makes the replay visible. Without it the name would
    // be "Ann B" whether the second sending of `edit` had been written or not.
    shop.patch("/api/customers/" + id, customer("Ann C", "0700"));
    HttpResponse replay = shop.patch("/api/customers/" + id, edit);
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.json().at("name"), "Ann B"); // the stored answer, nothing written
    EXPECT_EQ(shop.get("/api/customers/" + id).json().at("name"), "Ann C");

    // A DELETE here has no body, so its identity travels in headers.
    Headers identity{{"X-Request-ID", "req-c3"}, {"X-Device-ID", "dev-1"}};
    EXPECT_EQ(shop.del("/api/customers/" + id, identity).status, 204);
    HttpResponse again = shop.del("/api/customers/" + id, identity);
    EXPECT_EQ(again.status, 204);
    EXPECT_TRUE(again.body.empty());
    // Without the identity the same request is a new one and finds the customer already archived.
    EXPECT_EQ(shop.del("/api/customers/" + id).status, 404);
    // Counts exactly one row: the repeated creates inserted one customer, and archiving kept its
    // row in the table.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM customers WHERE business_id = $1", {shop.businessId()})[0].get<int>(0),
              1);
}

// Twenty distinct codes with 00001 as the lowest and 00020 as the highest leave no room for a gap.
TEST_F(CustomersTest, TwentyConcurrentCreatesTakeDistinctCodesWithoutGaps) {
    Shop shop(server());
    std::vector<HttpResponse> answers(20);
    runTogether(20, [&](int i) { answers[i] = shop.post("/api/customers", customer("C" + std::to_string(i), "1")); });
    std::set<std::string> codes;
    for (const HttpResponse& r : answers) {
        ASSERT_EQ(r.status, 201) << r.body;
        codes.insert(text(r.json().at("customer_code")));
    }
    // Stops here on a mismatch, since begin() and rbegin() must not be dereferenced on an empty
    // set.
    ASSERT_EQ(codes.size(), 20u);
    // The set sorts as text; the zeros in front make that the order of the numbers too.
    EXPECT_EQ(*codes.begin(), "CUS-00001");
    EXPECT_EQ(*codes.rbegin(), "CUS-00020");
}

// A customer of another business gets the same 404 as an id that doesn't exist, not a 403.
TEST_F(CustomersTest, AnotherBusinessesCustomersAreNotFound) {
    Shop mine(server());
    Shop theirs(server());
    const std::string id = idOf(theirs.createCustomer(customer("Theirs", "1", {{"source", "Secret"}})));
    for (const HttpResponse& r : {mine.get("/api/customers/" + id), mine.patch("/api/customers/" + id, customer("X", "1")),
                                  mine.del("/api/customers/" + id)}) {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "customer_not_found");
    }
    // The search text fits the other business's customer, so only the business condition can keep
    // it out.
    EXPECT_EQ(mine.get("/api/customers?search=Theirs").body, R"({"customers":[]})");
    EXPECT_EQ(mine.get("/api/customers/sources").body, R"({"sources":[]})");
    // Shows that the refused PATCH and DELETE left the row alone: the name is still "Theirs", not
    // "X".
    EXPECT_EQ(theirs.get("/api/customers/" + id).json().at("name"), "Theirs");
}

TEST_F(CustomersTest, ArchivingByStatusNeedsTheDeleteRight) {
    Shop owner(server());
    const std::string id = idOf(owner.createCustomer(customer("Ann", "1")));
    // Both staff users belong to the owner's business. The editor may do everything but delete;
    // the remover may create, edit and delete but not view.
    Shop editor(server(), owner.businessId(), "staff", {"customers.view", "customers.create", "customers.edit"});
    Shop remover(server(), owner.businessId(), "staff", {"customers.create", "customers.edit", "customers.delete"});

    // The first two are stopped by the extra guard on create and update, the DELETE by its own
    // permission check. The blanks in " Archived " must not get the status past the guard.
    for (const HttpResponse& r : {editor.patch("/api/customers/" + id, customer("Ann", "1", {{"status", " Archived "}})),
                                  editor.post("/api/customers", customer("Bo", "1", {{"status", "Archived"}})),
                                  editor.del("/api/customers/" + id)}) {
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "permission_denied");
    }
    // Other statuses, in any other spelling, are ordinary edits.
    EXPECT_EQ(editor.patch("/api/customers/" + id, customer("Ann", "1", {{"status", "archived"}})).status, 200);
    // Still readable, so "archived" in lower case was stored as an ordinary status and did not
    // remove the customer.
    EXPECT_EQ(owner.get("/api/customers/" + id).status, 200);

    // Holding the edit and the delete right is enough; the missing view right doesn't matter to an
    // update.
    EXPECT_EQ(remover.patch("/api/customers/" + id, customer("Ann", "1", {{"status", "Archived"}})).status, 200);
    EXPECT_EQ(owner.get("/api/customers/" + id).status, 404);
    // A customer may be created as archived by someone with the delete right, and the answer is an
    // ordinary 201.
    EXPECT_EQ(owner.post("/api/customers", customer("Bo", "1", {{"status", "Archived"}})).status, 201);
}

} // namespace
} // namespace veltmark::doctest
