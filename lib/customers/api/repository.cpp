/*
 * Runs the customer statements and turns their rows into records or list output. Reads take the
 * pool, while writes take the caller's transaction and so commit or roll back with it. Single
 * customers are read by readCustomer and list rows are described by kListFields; both count on the
 * same order of columns, 0 to 18. A missing customer is an empty optional here, not an error.
 */
#include "lib/customers/api/repository.hpp"

#include "lib/core/database/conditions.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/customers/api/sql.hpp"

#include <fmt/format.h>

#include <utility>

namespace veltmark::customers::repository {

namespace {

// Shared by the lookup, the update and the archiving, for which no row means that no customer
// matched.
std::optional<Customer> firstCustomer(const db::Result& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    return readCustomer(rows[0]);
}

using lists::Kind;

/// A list row as `toJson(const Customer&)` writes the customer.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"customer_code", 1},
    {"business_id", 2, Kind::TextUnlessEmpty},
    {"customer_since", 3, Kind::Day},
    {"customer_type", 4},
    {"name", 5},
    {"phone", 6},
    {"email", 7},
    {"company", 8},
    {"source", 9},
    {"address", 10},
    {"credit_limit", 11, Kind::Number},
    {"opening_balance", 12, Kind::Number},
    {"notes", 13},
    {"status", 14},
    {"total_spend", 15, Kind::Number},
    {"last_purchase", 16},
    {"created_at", 17, Kind::Time},
    {"updated_at", 18, Kind::Time},
};

/// The list's order, unique to a row: the latest first.
constexpr lists::Key kListKeys[] = {
    {"customers.updated_at", 18},
    {"customers.created_at", 17},
    {"customers.id", 0},
};

} // namespace

// Reads by position, so the statements behind the lookup, insert, update and archiving must return
// their columns in exactly this order. Swapping 11 and 12, for instance, would exchange credit
// limit and opening balance without an error.
Customer readCustomer(const db::Row& row) {
    Customer c;
    c.id = row.get<std::string>(0);
    c.customerCode = row.get<std::string>(1);
    c.businessId = row.get<std::string>(2);
    c.customerSince = row.get<std::string>(3);
    c.customerType = row.get<std::string>(4);
    c.name = row.get<std::string>(5);
    c.phone = row.get<std::string>(6);
    c.email = row.get<std::string>(7);
    c.company = row.get<std::string>(8);
    c.source = row.get<std::string>(9);
    c.address = row.get<std::string>(10);
    c.creditLimit = row.get<double>(11);
    c.openingBalance = row.get<double>(12);
    c.notes = row.get<std::string>(13);
    c.status = row.get<std::string>(14);
    c.totalSpend = row.get<double>(15);
    c.lastPurchase = row.get<std::string>(16);
    c.createdAt = row.get<timefmt::TimePoint>(17);
    c.updatedAt = row.get<timefmt::TimePoint>(18);
    return c;
}

// Gathers the conditions and their parameters side by side, starting with the business, so no
// filter can widen the list beyond it.
Query customerListQuery(std::string_view businessId, const ListFilter& filter) {
    db::Conditions where(sql::kCondBusinessLive, businessId);
    where.addSearch(sql::kCondSearch, filter.search);
    where.addFilter(sql::kCondStatus, filter.status, "All Status");
    where.addFilter(sql::kCondSource, filter.source, "All Sources");
    // A braced list is evaluated from left to right, so the text is complete before the parameters
    // are moved out.
    return {fmt::format("{}{}", sql::kListCustomers, where.where()), std::move(where.params())};
}

void listCustomers(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out) {
    Query query = customerListQuery(businessId, filter);
    // kListKeys and kListFields refer to this query's columns by number and must change along with
    // it.
    step("list customers", [&] { out.rows(pool, query.sql, std::move(query.params), kListKeys, kListFields); });
}

std::optional<Customer> findCustomer(db::Pool& pool, std::string_view businessId, std::string_view customerId) {
    // The customer id is the first parameter and the business id the second, as in the update and
    // the archiving; the insert starts with the business id.
    return firstCustomer(pool.exec(sql::kGetCustomer, {customerId, businessId}));
}

std::vector<std::string> listSources(db::Pool& pool, std::string_view businessId) {
    // Nothing here sorts or removes duplicates; that is left to the statement.
    db::Result rows = step("list customer sources", [&] { return pool.exec(sql::kListSources, {businessId}); });
    std::vector<std::string> sources;
    sources.reserve(rows.size());
    for (const db::Row row : rows) {
        sources.push_back(step("scan customer source", [&] { return row.get<std::string>(0); }));
    }
    return sources;
}

// `customerSince` is the date to store, while r.customerSince is the client's text and may be
// empty. No customer code is passed in.
Customer insertCustomer(db::Tx& tx, std::string_view businessId, const CustomerRequest& r,
                        std::string_view customerSince) {
    return step("create customer", [&] {
        // rows[0] is read without a test for emptiness, so this needs a call that delivers a row.
        db::Result rows = tx.one(sql::kInsertCustomer,
                                 {businessId, customerSince, r.customerType, r.name, r.phone, r.email, r.company,
                                  r.source, r.address, r.creditLimit, r.openingBalance, r.notes, r.status});
        return readCustomer(rows[0]);
    });
}

// Sends each field of the request, empty ones included, so an absent field overwrites the stored
// value. The customer id comes in front here, which makes the status the 14th parameter and not
// the 13th as in the insert.
std::optional<Customer> updateCustomer(db::Tx& tx, std::string_view businessId, std::string_view customerId,
                                       const CustomerRequest& r, std::string_view customerSince) {
    return firstCustomer(tx.exec(sql::kUpdateCustomer,
                                 {customerId, businessId, customerSince, r.customerType, r.name, r.phone, r.email,
                                  r.company, r.source, r.address, r.creditLimit, r.openingBalance, r.notes,
                                  r.status}));
}

// Returns the row as archived, or nothing if the customer was already archived.
std::optional<Customer> archiveCustomer(db::Tx& tx, std::string_view businessId, std::string_view customerId) {
    return step("archive customer", [&] { return firstCustomer(tx.exec(sql::kArchiveCustomer, {customerId, businessId})); });
}

} // namespace veltmark::customers::repository
