/*
 * Converts customers to JSON and back and reads the body of a write. The answer to a write is
 * stored as toJson writes it and rebuilt by customerFromJson when the write is repeated, so a
 * field added to one must be added to the other, or the repeat would differ from the first answer.
 * The list rows in the repository follow the same keys.
 */
#include "lib/customers/api/models.hpp"

#include "lib/core/json/times.hpp"

namespace veltmark::customers {

namespace {

// Added to the plain date without any zone conversion: "2025-02-03" becomes
// "2025-02-03T00:00:00Z".
constexpr std::string_view kMidnightUtc = "T00:00:00Z";

} // namespace

json::Value toJson(const Customer& c) {
    json::Object o;
    o["id"] = c.id;
    o["customer_code"] = c.customerCode;
    // The one key that is left out when empty; the others are written even then.
    if (!c.businessId.empty()) {
        o["business_id"] = c.businessId;
    }
    o["customer_since"] = c.customerSince + std::string(kMidnightUtc);
    o["customer_type"] = c.customerType;
    o["name"] = c.name;
    o["phone"] = c.phone;
    o["email"] = c.email;
    o["company"] = c.company;
    o["source"] = c.source;
    o["address"] = c.address;
    o["credit_limit"] = c.creditLimit;
    o["opening_balance"] = c.openingBalance;
    o["notes"] = c.notes;
    o["status"] = c.status;
    o["total_spend"] = c.totalSpend;
    o["last_purchase"] = c.lastPurchase;
    o["created_at"] = timefmt::rfc3339(c.createdAt);
    o["updated_at"] = timefmt::rfc3339(c.updatedAt);
    return o;
}

Customer customerFromJson(const json::Value& value) {
    json::Reader r(value);
    Customer c;
    c.id = r.string("id");
    c.customerCode = r.string("customer_code");
    c.businessId = r.string("business_id");
    // Cuts the time off again, since toJson would otherwise append it a second time. A shorter or
    // empty text passes through unchanged.
    c.customerSince = r.string("customer_since").substr(0, 10);
    c.customerType = r.string("customer_type");
    c.name = r.string("name");
    c.phone = r.string("phone");
    c.email = r.string("email");
    c.company = r.string("company");
    c.source = r.string("source");
    c.address = r.string("address");
    c.creditLimit = r.number("credit_limit");
    c.openingBalance = r.number("opening_balance");
    c.notes = r.string("notes");
    c.status = r.string("status");
    c.totalSpend = r.number("total_spend");
    c.lastPurchase = r.string("last_purchase");
    c.createdAt = json::time(r, "created_at");
    c.updatedAt = json::time(r, "updated_at");
    return c;
}

// Boost.JSON finds these overloads through the namespace of Customer, so they have to stay in it.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Customer& customer) {
    out = toJson(customer);
}

Customer tag_invoke(boost::json::value_to_tag<Customer>, const json::Value& value) {
    return customerFromJson(value);
}

// Takes the values as sent, without trimming, defaults or checks. An absent amount reads as 0, so
// an update can't tell a missing amount from a zero.
CustomerRequest readCustomerRequest(const json::Reader& body) {
    CustomerRequest r;
    r.identity = idempotency::readWriteIdentity(body);
    r.customerSince = body.string("customer_since");
    r.customerType = body.string("customer_type");
    r.name = body.string("name");
    r.phone = body.string("phone");
    r.email = body.string("email");
    r.company = body.string("company");
    r.source = body.string("source");
    r.address = body.string("address");
    r.creditLimit = body.number("credit_limit");
    r.openingBalance = body.number("opening_balance");
    r.notes = body.string("notes");
    r.status = body.string("status");
    return r;
}

} // namespace veltmark::customers
