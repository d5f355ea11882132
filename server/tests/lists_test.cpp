// Guarantees that every list answer is, byte for byte, the text its records
// give when each is read into its module's record and written by the
// module's `toJson` (the shape of the record's own answers): on a fixture of
// awkward values (unicode, quotes, control characters, empty and null
// columns, very large and very small amounts, fractions of seconds) with
// enough rows that the long lists are written in many pieces, each in its
// list's order (unique to a row). Also that a failure in a list's first
// piece answers the usual error, and one after its first piece went out ends
// the answer broken, never as a whole one.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/database/conditions.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/testing/server_suite.hpp"
#include "lib/customers/api/repository.hpp"
#include "lib/documents/api/repository.hpp"
#include "lib/employee/api/repository.hpp"
#include "lib/finance/api/repository.hpp"
#include "lib/pos/api/repository.hpp"
#include "lib/pos/api/sql.hpp"
#include "lib/purchasing/api/repository.hpp"
#include "lib/purchasing/api/sql.hpp"
#include "lib/settings/api/repository.hpp"
#include "lib/settings/api/sql.hpp"
#include "lib/stock/api/repository.hpp"
#include "lib/stock/api/sql.hpp"
#include "lib/suppliers/api/repository.hpp"
#include "lib/suppliers/api/sql.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace veltmark;
namespace vt = veltmark::testing;

namespace {

// A text with what JSON must escape or keep: quotes, backslash, control
// characters, HTML-sensitive signs, multi-byte characters, U+2028, an emoji.
// `{0}` is the row number.
constexpr const char* kAwkward =
    "E'Ñandú \"' || {0} || E'\" \\\\ <b>&amp; tab\\there\\nline \u2028 日本語 😀 ' || repeat('x', {0} % 7)";

// Amounts from the smallest to the largest a column holds, negative ones
// and ones with no exact binary form.
constexpr const char* kAmount =
    "(ARRAY[0, 0.01, 0.1, 0.07, -0.5, 100.10, 1128.11, 99999999999.99, -123456789.99, 33.33])[1 + {0} % 10]";

// The result is an SQL expression to paste into a statement, not the text itself: every {0}
// becomes the given row expression. Escapes pass two readers, so four backslashes in the C++
// source are two in the SQL and one in the stored text, and \\t is stored as a tab. The repeat at
// the end adds 0 to 6 letters, one for row 8, so the rows differ in length and the pieces of a
// long answer are cut at varying places within a record.
std::string awkward(const std::string& row) {
    return fmt::format(fmt::runtime(kAwkward), row);
}

// PostgreSQL arrays start at 1, hence the 1 + in the index: row 7 takes the eighth amount,
// 99999999999.99, and row 10 comes round to the first, 0. Any ten successive rows cover all the
// amounts. Keep the modulus equal to the array's length, as an index past its end gives NULL.
std::string amount(const std::string& row) {
    return fmt::format(fmt::runtime(kAmount), row);
}

/// The business's rows: enough of the long lists to span many 64 KB pieces.
void fillShop(db::Pool& pool, const authtest::SignedInOwner& owner) {
    const std::string& b = owner.businessId;
    // Times with fractions of a second, some whole.
    const std::string at = "now() - g * interval '1.234567 second'";
    // In the formatted statements {0} is the awkward text, {1} the amount and {2} the time, while
    // $1 and $2 are bound by the database. now() is fixed for a statement, so each higher g is a
    // little older and row 1 comes first in a list ordered by newest. created_at and updated_at
    // are equal within a row.
    pool.exec(fmt::format("INSERT INTO customers (business_id, customer_code, customer_since, customer_type, name, "
                          "phone, email, company, source, address, credit_limit, opening_balance, notes, status, "
                          "created_at, updated_at) "
                          "SELECT $1, 'CUS-' || g, DATE '2020-02-29' + g, 'Retail', {0}, '07' || g, '', {0}, 'Walk-in', "
                          "{0}, {1}, {1}, {0}, 'Active', {2}, {2} FROM generate_series(1, 700) g",
                          awkward("g"), amount("g"), at),
              {b});
    pool.exec(fmt::format("INSERT INTO suppliers (business_id, supplier_code, name, phone, contact_person, category, "
                          "payment_terms, opening_balance, notes, created_at, updated_at) "
                          "SELECT $1, 'SUP-' || g, {0}, '07' || g, {0}, 'Parts', 'Net 30', {1}, {0}, {2}, {2} "
                          "FROM generate_series(1, 400) g",
                          awkward("g"), amount("g"), at),
              {b});
    // Every third document is a quotation, and the odd rows have no due date, so the list meets
    // both a date and a null in that column.
    pool.exec(fmt::format("INSERT INTO documents (business_id, customer_name, customer_phone, document_type, "
                          "document_number, issue_date, due_date, subtotal, total_amount, amount_paid, balance_due, "
                          "payment_status, status, notes, prices_include_tax, created_at, updated_at) "
                          "SELECT $1, {0}, '07' || g, CASE WHEN g % 3 = 0 THEN 'quotation' ELSE 'invoice' END, "
                          "'INV-' || g, DATE '2024-01-01' + g, CASE WHEN g % 2 = 0 THEN DATE '2024-06-01' + g END, "
                          "{1}, {1}, 0, {1}, 'Unpaid', 'Sent', {0}, g % 2 = 0, {2}, {2} "
                          "FROM generate_series(1, 400) g",
                          awkward("g"), amount("g"), at),
              {b});
    // The lines take their document ids from the rows just inserted, so this has to follow them.
    // Each document gets one line, 1.5 at 10.5, which makes 15.75.
    pool.exec("INSERT INTO document_items (business_id, document_id, item_name, quantity, unit_price, line_total, "
              "position) SELECT $1, d.id, 'Item', 1.5, 10.5, 15.75, 0 FROM documents d WHERE d.business_id = $1",
              {b});
    pool.exec(fmt::format("INSERT INTO purchase_orders (business_id, order_number, supplier_name, reference, "
                          "expected_date, delivery_fee, notes, status, payment_status, received_at, created_at, "
                          "updated_at) "
                          "SELECT $1, 'PO-' || g, {0}, {0}, CASE WHEN g % 2 = 0 THEN DATE '2025-01-01' + g END, {1}, "
                          "{0}, 'Draft', 'Unpaid', CASE WHEN g % 3 = 0 THEN {2} END, {2}, {2} "
                          "FROM generate_series(1, 400) g",
                          awkward("g"), amount("g"), at),
              {b});
    // Lines go to the orders whose number ends in 1 and payments, below, to those ending in 2: 40
    // of the 400 each. The other orders have neither, so the summary is also built from nothing.
    // Three at 0.1 adds a sum with no exact binary form.
    pool.exec("INSERT INTO purchase_order_items (business_id, purchase_order_id, item_name, brand, category, "
              "tracking_type, quantity, unit_cost, position) "
              "SELECT o.business_id, o.id, 'Part', 'Brand', 'Parts', 'bulk', 3, 0.1, 0 FROM purchase_orders o "
              "WHERE o.business_id = $1 AND o.order_number LIKE '%1'",
              {b});
    pool.exec("INSERT INTO purchase_order_payments (business_id, purchase_order_id, payment_date, method, amount, "
              "position) SELECT o.business_id, o.id, current_date, 'Cash', 0.2, 0 FROM purchase_orders o "
              "WHERE o.business_id = $1 AND o.order_number LIKE '%2'",
              {b});
    pool.exec(fmt::format("INSERT INTO employees (business_id, employee_code, full_name, phone, email, address, role, "
                          "department, salary, notes, can_login, created_at, updated_at) "
                          "SELECT $1, 'EMP-' || g, {0}, '07' || g, '', {0}, 'Clerk', {0}, {1}, {0}, g % 2 = 0, {2}, {2} "
                          "FROM generate_series(1, 300) g",
                          awkward("g"), amount("g"), at),
              {b});
    // One employee is the owner, whose permissions come with the row.
    pool.exec("UPDATE employees SET user_id = $2 WHERE business_id = $1 AND employee_code = 'EMP-7'",
              {b, owner.user.id});
    // The second permission has quotes and accents in its names, so the permissions inside the
    // employee's record are tested for escaping as well.
    pool.exec("INSERT INTO business_membership_permissions (user_id, business_id, module, action) VALUES "
              "($2, $1, 'stock', 'view'), ($2, $1, 'ventes \"é\"', 'créer')",
              {b, owner.user.id});
    // The dates repeat after 1095 days: rows 1 and 1096 both fall on 2024-01-02. Rows of one date
    // then have to be told apart by created_at, the next key of the ledger's order.
    pool.exec(fmt::format("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, "
                          "transaction_type, category, counterparty, account, reference, description, amount, status, "
                          "notes, source, created_at, updated_at) "
                          "SELECT $1, 'FIN-' || g, DATE '2024-01-01' + (g % 1095), 'Income', {0}, {0}, 'Cash', "
                          "'REF-' || g, {0}, {1}, 'Pending', {0}, 'manual', {2}, {2} "
                          "FROM generate_series(1, 1500) g",
                          awkward("g"), amount("g"), at),
              {b});
    pool.exec(fmt::format("INSERT INTO sales (business_id, receipt_number, customer_name, customer_phone, subtotal, "
                          "discount_amount, tax_amount, total_amount, amount_paid, change_due, notes, "
                          "shipping_address, channel, prices_include_tax, created_at, updated_at) "
                          "SELECT $1, 'RCP-' || g, {0}, '07' || g, {1}, 0.05, {1}, {1}, {1}, 0, {0}, {0}, "
                          "CASE WHEN g % 4 = 0 THEN 'storefront' ELSE 'pos' END, g % 2 = 0, {2}, {2} "
                          "FROM generate_series(1, 300) g",
                          awkward("g"), amount("g"), at),
              {b});
    pool.exec("INSERT INTO sale_items (business_id, sale_id, item_name, quantity, unit_price, line_total) "
              "SELECT s.business_id, s.id, 'Thing', 3, 1.5, 4.5 FROM sales s WHERE s.business_id = $1",
              {b});
    // The join with two methods gives two payments to each sale whose receipt number ends in 3 and
    // none to the rest, so the list's payment method is worked out both from several payments and
    // from none.
    pool.exec("INSERT INTO sale_payments (business_id, sale_id, method, amount) "
              "SELECT s.business_id, s.id, m, 1 FROM sales s, unnest(ARRAY['Cash', 'Mobile Money']) m "
              "WHERE s.business_id = $1 AND s.receipt_number LIKE '%3'",
              {b});
    // Only the code and the name are given, so this item shows how the columns' defaults are
    // written. The test finds it by its code, and the codes generated below start with ITM-X or
    // are empty, so none of them equals it.
    pool.exec("INSERT INTO stock_items (business_id, item_code, name) VALUES ($1, 'ITM-1', 'Widget')", {b});
    pool.exec(fmt::format("INSERT INTO stock_items (business_id, item_code, name, brand, category, cost_price, "
                          "selling_price, quantity, low_stock_threshold, image_name, image_data, notes, created_at, "
                          "updated_at) "
                          "SELECT $1, CASE WHEN g % 5 = 0 THEN '' ELSE 'ITM-X' || g END, {0}, {0}, {0}, {1}, {1}, "
                          "g % 7, 3, 'p.png', 'data', {0}, {2}, {2} FROM generate_series(1, 500) g",
                          awkward("g"), amount("g"), at),
              {b});
    // The join gives every item of the business 700 movements: with the 501 items that is 350700
    // rows, of which the list of one item must return its own 700. Raising either number
    // multiplies the work. The doubled braces are fmt's escape: '{{}}' reaches PostgreSQL as '{}',
    // an empty array, and the second serial as 'ü,{}', whose comma and braces are special in the
    // text form of an array. Odd rows have no creator.
    pool.exec(fmt::format("INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, "
                          "quantity_delta, cost_price, selling_price, serials, notes, created_at) "
                          "SELECT $1, i.id, CASE WHEN g % 2 = 0 THEN $2::uuid END, 'restock', {1}, {1}, 0.3, "
                          "CASE WHEN g % 3 = 0 THEN ARRAY['SN \"' || g || '\"', 'ü,{{}}'] ELSE '{{}}' END, {0}, {2} "
                          "FROM stock_items i, generate_series(1, 700) g WHERE i.business_id = $1",
                          awkward("g"), amount("g"), at),
              {b, owner.user.id});
    // The second field of each template has a number as its type and a key that the first lacks,
    // so the fields inside one list differ in shape. With 30 rows this list stays far shorter than
    // the others.
    pool.exec(fmt::format("INSERT INTO pos_templates (business_id, name, icon, fields, is_standard, created_at, "
                          "updated_at) "
                          "SELECT $1, {0}, 'icon', jsonb_build_array(jsonb_build_object('label', {0}, 'type', 'text'), "
                          "jsonb_build_object('type', 'number', 'label', 'n', 'extra', 1)), g % 2 = 0, {2}, {2} "
                          "FROM generate_series(1, 30) g",
                          awkward("g"), amount("g"), at),
              {b});
}

/// `{"<key>":[...]}` with each record written by its `toJson`, as a list of
/// records is answered.
template <typename Read>
std::string recordsAnswer(std::string_view key, const db::Result& rows, Read read) {
    // The writer appends to this string, so the string is declared first and returned once the
    // object is closed. No rows give an empty list under the key, as in {"customers":[]}.
    std::string out;
    json::Writer w(out);
    w.beginObject();
    w.key(key);
    w.beginArray();
    for (const db::Row row : rows) {
        // The call is unqualified, so the record type that read returns selects the module's own
        // toJson. A new list needs no change here as long as its record has one.
        w.value(toJson(read(row)));
    }
    w.endArray();
    w.endObject();
    return out;
}

/// " ORDER BY t.a DESC, t.b DESC" for `t` and "a DESC, b DESC": each list's
/// order, by its stored columns, unique to a row.
std::string ordered(std::string_view table, std::string_view keys) {
    // Traced with table t and "a DESC, b DESC": the comma is found at 6, giving "t.a DESC", and
    // the search goes on at 8. No further comma is found, so the rest gives "t.b DESC" and the
    // loop ends. Keys must be parted by exactly a comma and one space, and there must be at least
    // one, or the clause would be left empty.
    std::string out = " ORDER BY ";
    std::size_t from = 0;
    while (from < keys.size()) {
        const std::size_t comma = keys.find(", ", from);
        const std::string_view key = keys.substr(from, comma == std::string_view::npos ? keys.npos : comma - from);
        // The table name matters: PostgreSQL takes a bare name in ORDER BY as the output column of
        // that name if there is one, and a list may select a column already turned into text. With
        // the prefix it sorts by the stored value.
        out += (from == 0 ? "" : ", ") + std::string(table) + "." + std::string(key);
        from = comma == std::string_view::npos ? keys.size() : comma + 2;
    }
    return out;
}

// expected is a function and not a ready text because it must run after the fixture is filled. The
// path may contain {item}, which the test replaces by an item's id; of the functions, only the one
// for stock movements uses its item argument.
struct ListCase {
    std::string name;
    std::string path;
    /// The answer built from the records of the list's own statement.
    std::function<std::string(db::Pool&, const std::string& business, const std::string& item)> expected;
};

// Each case runs the module's own statement, adds the order, and reads all the rows at once
// through the module's reader. The table names given to ordered() are the names or aliases used
// inside those statements, so renaming one there breaks the case here. The statements must also
// end where an ORDER BY can follow.
std::vector<ListCase> listCases() {
    using db::filterParam;
    using db::searchParam;
    return {
        {"customers", "/api/customers",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             // Empty filters match the path, which carries no query parameters.
             auto q = customers::repository::customerListQuery(b, {});
             return recordsAnswer("customers",
                                  pool.exec(q.sql + ordered("customers", "updated_at DESC, created_at DESC, id DESC"),
                                            q.params),
                                  customers::repository::readCustomer);
         }},
        {"documents", "/api/documents",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             auto q = documents::repository::documentListQuery(b, {});
             return recordsAnswer("documents", pool.exec(q.sql + ordered("d", "created_at DESC, id DESC"), q.params),
                                  documents::repository::readDocument);
         }},
        {"purchase orders", "/api/purchasing",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             // The parameters follow the statement's placeholders by position: the business, the
             // search text, then the two filters. Empty values stand for a request without a
             // search or filters. The suppliers below are built in the same way.
             return recordsAnswer("purchases",
                                  pool.exec(std::string(purchasing::sql::kListPurchases) +
                                                ordered("o", "updated_at DESC, created_at DESC, id DESC"),
                                            {b, searchParam(""), filterParam("", "All Status"),
                                             filterParam("", "All Suppliers")}),
                                  purchasing::repository::readOrderSummary);
         }},
        {"suppliers", "/api/suppliers",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             return recordsAnswer("suppliers",
                                  pool.exec(std::string(suppliers::sql::kListSuppliers) +
                                                ordered("suppliers", "updated_at DESC, created_at DESC, id DESC"),
                                            {b, searchParam(""), filterParam("", "All Status"),
                                             filterParam("", "All Categories")}),
                                  suppliers::repository::readSupplier);
         }},
        {"employees", "/api/employee",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             auto q = employee::repository::listQuery(b, {});
             return recordsAnswer("employees",
                                  pool.exec(q.sql + ordered("e", "updated_at DESC, created_at DESC, id DESC"), q.params),
                                  employee::repository::readListed);
         }},
        {"sales", "/api/pos/sales",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             return recordsAnswer(
                 "sales", pool.exec(std::string(pos::sql::kListSales) + ordered("r", "created_at DESC, sale_uuid DESC"), {b}),
                 [](const db::Row& row) {
                 // The item count and the payment method are set here from columns 21 and 22,
                 // after readSale has made the rest. They are read by position, so a column added
                 // before them in kListSales means changing these numbers too.
                 pos::Sale sale = pos::repository::readSale(row, 1);
                 sale.itemCount = row.get<double>(21);
                 sale.paymentMethod = row.get<std::string>(22);
                 return sale;
             });
         }},
        {"ledger", "/api/finance/transactions",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             auto q = finance::repository::listQuery(b, {});
             return recordsAnswer(
                 "transactions",
                 pool.exec(q.sql + ordered("finance_transactions", "transaction_date DESC, created_at DESC, id DESC"),
                           q.params),
                 finance::repository::readTransaction);
         }},
        {"stock movements", "/api/stock/items/{item}/movements",
         [](db::Pool& pool, const std::string& b, const std::string& item) {
             return recordsAnswer("movements",
                                  pool.exec(std::string(stock::sql::kListMovements) +
                                                ordered("stock_movements", "created_at DESC, id DESC"),
                                            {b, item}),
                                  stock::repository::readMovement);
         }},
        {"stock list", "/api/stock/items",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             auto q = stock::repository::itemListQuery(b, {});
             return recordsAnswer(
                 "items",
                 pool.exec(q.sql + ordered("stock_items", "updated_at DESC, created_at DESC, id DESC"), q.params),
                 stock::repository::readItem);
         }},
        {"till templates", "/api/settings/pos-templates",
         [](db::Pool& pool, const std::string& b, const std::string&) {
             return recordsAnswer("templates",
                                  pool.exec(std::string(settings::sql::kListTemplates) +
                                                ordered("pos_templates", "updated_at DESC, created_at DESC, id DESC"),
                                            {b}),
                                  settings::repository::readTemplate);
         }},
    };
}

// The server is started once for the suite. Both tests create owners under their own emails, so
// the large fixture of one does not appear in the lists of the other.
class ListsTest : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() { startServer({{"APP_ENV", "production"}}); }
    static vt::HttpResponse get(const authtest::SignedInOwner& owner, const std::string& path) {
        return vt::request("GET", url(path), {}, owner.headers());
    }
};

// For each list the expected text is made directly from the database and compared with the
// server's answer. The whole fixture is written before the first comparison and nothing is changed
// afterwards, so both sides read the same rows.
TEST_F(ListsTest, EveryListAnswersExactlyItsRecordsText) {
    auto owner = authtest::createOwner(pool(), "lists@example.com", "Lists \"Shop\"");
    fillShop(pool(), owner);
    const std::string item =
        pool().exec("SELECT id::text FROM stock_items WHERE business_id = $1 AND item_code = 'ITM-1'", {owner.businessId})[0]
            .get<std::string>(0);
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(c.name);
        std::string path = c.path;
        if (auto at = path.find("{item}"); at != std::string::npos) {
            // 6 is the length of "{item}".
            path.replace(at, 6, item);
        }
        const std::string expected = c.expected(pool(), owner.businessId, item);
        vt::HttpResponse answer = get(owner, path);
        // ASSERT leaves the whole test, so the lists after a failed request are not tried. A
        // difference in the text is recorded below without leaving, and the loop goes on.
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
        EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
        // A byte-exact comparison; on a difference, the first place it shows.
        if (answer.body != expected) {
            // Printing two whole answers would be unreadable, so the first differing byte is
            // searched for. If one text is the beginning of the other, the search stops at the end
            // of the shorter one.
            std::size_t at = 0;
            while (at < answer.body.size() && at < expected.size() && answer.body[at] == expected[at]) {
                ++at;
            }
            // The excerpt starts 200 bytes before the difference: at byte 1000 it shows 800 to
            // 1199. Near the beginning it starts at 0, as subtracting from a smaller unsigned
            // number would wrap round to a huge one.
            const std::size_t from = at < 200 ? 0 : at - 200;
            ADD_FAILURE() << "answers differ at byte " << at << " of " << expected.size() << "\n  answer:   "
                          << answer.body.substr(from, 400) << "\n  expected: " << expected.substr(from, 400);
        }
        // The long lists really went out in pieces, the short ones whole.
        const bool long_ = expected.size() > lists::ListAnswer::kPieceBytes;
        EXPECT_EQ(answer.header("transfer-encoding") == "chunked", long_) << expected.size() << " bytes";
        EXPECT_EQ(answer.header("content-length").empty(), long_);
    }
}

// The difference between the two cases is what has already been sent when the bad row is read:
// before the first piece the status can still be chosen, afterwards it cannot.
TEST_F(ListsTest, AFailureInAListsFirstPieceAnswersTheUsualErrorAndOneAfterEndsItBroken) {
    // Fields that are not a list cannot be read: the row fails, first or
    // last of a long list.
    struct Case {
        // Each turn creates its own owner, so the emails must differ. The second member is a LIKE
        // pattern for the name of the row to spoil.
        const char* email;
        const char* failing;
    };
    // The y after the number belongs to the pattern's purpose: without it, "Template 1%" would
    // also match 10 to 19 and 100 to 199. Row 1 is the newest and so comes first in the list, row
    // 200 the oldest and last.
    for (const Case& c : {Case{"early@example.com", "Template 1y%"}, Case{"late@example.com", "Template 200y%"}}) {
        SCOPED_TRACE(c.failing);
        auto owner = authtest::createOwner(pool(), c.email, "Failing");
        // The 2000 letters in each name make the list more than 400000 bytes long, many pieces, so
        // by the time row 200 is reached the earlier ones have gone out.
        pool().exec("INSERT INTO pos_templates (business_id, name, created_at, updated_at) "
                    "SELECT $1, 'Template ' || g || repeat('y', 2000), now() - g * interval '1 second', "
                    "now() - g * interval '1 second' FROM generate_series(1, 200) g",
                    {owner.businessId});
        // An object is valid JSON, so the database accepts the update and the failure comes when
        // the row is read for the list.
        pool().exec("UPDATE pos_templates SET fields = '{\"not\": \"a list\"}' WHERE business_id = $1 AND name LIKE $2",
                    {owner.businessId, c.failing});
        // The pattern is compared as a string_view because == between two char pointers would
        // compare addresses.
        if (std::string_view(c.failing) == "Template 1y%") {
            // Nothing has been sent when the first row fails, so the server can still answer with
            // a 500 and the usual error envelope.
            vt::HttpResponse failed = get(owner, "/api/settings/pos-templates");
            EXPECT_EQ(failed.status, 500);
            EXPECT_EQ(failed.json().at("error").at("code"), "server_error") << failed.body.substr(0, 300);
        } else {
            // Its header went with its first pieces: the answer ends without
            // its closing chunk, and the client sees it broken.
            try {
                // The request is expected to throw. If it returns, the client took the cut-off
                // answer for a complete one, and that is the failure reported on the next line.
                const vt::HttpResponse broken = get(owner, "/api/settings/pos-templates");
                ADD_FAILURE() << "a list that failed after its first piece came whole: " << broken.status;
            } catch (const std::exception& e) {
                // The exception's text must speak of a partial answer, so a refused connection or
                // a timeout does not count as the expected break. The word comes from the client's
                // message and has to be kept in step with it.
                EXPECT_NE(std::string(e.what()).find("partial"), std::string::npos) << e.what();
            }
        }
        // The server goes on serving.
        EXPECT_EQ(get(owner, "/api/customers").status, 200);
    }
}

} // namespace
