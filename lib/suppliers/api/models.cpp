/*
 * Converts suppliers to and from JSON and reads the body of create and update requests. toJson and
 * supplierFromJson use the same keys, so a change to one needs the same change in the other, and
 * the tag_invoke overloads offer both to Boost.JSON's value_from and value_to. readSupplierRequest
 * takes a smaller set: it ignores the id, code, business, outstanding amount, totals and
 * timestamps, so a client cannot set them through a request.
 */
#include "lib/suppliers/api/models.hpp"

#include "lib/core/json/times.hpp"

namespace veltmark::suppliers {

namespace {

// Throws instead of returning a default time: "yesterday" under created_at gives "created_at is
// not an RFC 3339 time".
timefmt::TimePoint timeOf(const json::Reader& r, std::string_view key) {
    auto t = timefmt::parseRfc3339(r.string(key));
    if (!t) {
        throw json::BindError(std::string(key) + " is not an RFC 3339 time");
    }
    return *t;
}

} // namespace

json::Value toJson(const Supplier& s) {
    json::Object o;
    o["id"] = s.id;
    o["supplier_code"] = s.supplierCode;
    // business_id is the one key left out when empty; the other texts are written even when blank.
    if (!s.businessId.empty()) {
        o["business_id"] = s.businessId;
    }
    // This is a day and not a moment, so it goes through the day helpers both ways, unlike the
    // timestamps at the end.
    o["supplier_since"] = json::dayAtMidnight(s.supplierSince);
    o["supplier_type"] = s.supplierType;
    o["name"] = s.name;
    o["contact_person"] = s.contactPerson;
    o["phone"] = s.phone;
    o["email"] = s.email;
    o["category"] = s.category;
    o["address"] = s.address;
    o["tax_id"] = s.taxId;
    o["payment_terms"] = s.paymentTerms;
    o["opening_balance"] = s.openingBalance;
    o["notes"] = s.notes;
    o["status"] = s.status;
    o["outstanding"] = s.outstanding;
    o["last_supply"] = s.lastSupply;
    o["total_purchases"] = s.totalPurchases;
    o["created_at"] = timefmt::rfc3339(s.createdAt);
    o["updated_at"] = timefmt::rfc3339(s.updatedAt);
    return o;
}

Supplier supplierFromJson(const json::Value& value) {
    json::Reader r(value);
    Supplier s;
    s.id = r.string("id");
    s.supplierCode = r.string("supplier_code");
    s.businessId = r.string("business_id");
    s.supplierSince = json::day(r, "supplier_since");
    s.supplierType = r.string("supplier_type");
    s.name = r.string("name");
    s.contactPerson = r.string("contact_person");
    s.phone = r.string("phone");
    s.email = r.string("email");
    s.category = r.string("category");
    s.address = r.string("address");
    s.taxId = r.string("tax_id");
    s.paymentTerms = r.string("payment_terms");
    s.openingBalance = r.number("opening_balance");
    s.notes = r.string("notes");
    s.status = r.string("status");
    s.outstanding = r.number("outstanding");
    s.lastSupply = r.string("last_supply");
    s.totalPurchases = r.number("total_purchases");
    s.createdAt = timeOf(r, "created_at");
    s.updatedAt = timeOf(r, "updated_at");
    return s;
}

// Boost.JSON finds this overload through the namespace of Supplier, so it has to stay in that
// namespace.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Supplier& supplier) {
    out = toJson(supplier);
}

Supplier tag_invoke(boost::json::value_to_tag<Supplier>, const json::Value& value) {
    return supplierFromJson(value);
}

SupplierRequest readSupplierRequest(const json::Reader& body) {
    SupplierRequest r;
    r.requestId = body.string("request_id");
    r.deviceId = body.string("device_id");
    // Stays text here, where supplierFromJson reads a day, so this reader does not reject a
    // malformed date.
    r.supplierSince = body.string("supplier_since");
    r.supplierType = body.string("supplier_type");
    r.name = body.string("name");
    r.contactPerson = body.string("contact_person");
    r.phone = body.string("phone");
    r.email = body.string("email");
    r.category = body.string("category");
    r.address = body.string("address");
    r.taxId = body.string("tax_id");
    r.paymentTerms = body.string("payment_terms");
    r.openingBalance = body.number("opening_balance");
    r.notes = body.string("notes");
    r.status = body.string("status");
    return r;
}

} // namespace veltmark::suppliers
