/*
 * Stands between callers and the SQL layer and decides what input may reach it. Reads go straight
 * to the pool, while create and update tidy the request, settle the date and check the fields
 * before any transaction opens, so refused input starts none. Each write then claims its request,
 * changes the row and stores the resulting customer on the same transaction. A claim that is
 * already answered ends the method early with the stored customer, and the row is not written
 * again.
 */
#include "lib/customers/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/database/tx_steps.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"

#include <utility>

namespace veltmark::customers {

namespace {

// Idempotency scopes and the entity type stored with the answers.
constexpr std::string_view kScopeCreate = "customers.customer.create";
constexpr std::string_view kScopeUpdate = "customers.customer.update";
constexpr std::string_view kScopeArchive = "customers.customer.archive";
constexpr std::string_view kEntityCustomer = "customer";

[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidCustomerInput, reason);
}

// Trimming serves only this test: " 7 " passes and reaches the repository with its spaces.
void requireCustomerId(std::string_view customerId) {
    if (text::trim(customerId).empty()) {
        refuse("customer id is required");
    }
}

// Blank text counts as no choice: "  " gives the fallback, " VIP " gives "VIP". Other text is kept
// in its own letter case.
std::string normalizeChoice(std::string_view value, std::string_view fallback) {
    std::string v = text::trimmed(value);
    return v.empty() ? std::string(fallback) : v;
}

using db::beginTx;
using db::commitTx;

} // namespace

// Works on its own copy and leaves the two amounts as they came; `validateCustomer` judges those.
// An absent date stays empty here, for `parseCustomerSince` to fill.
CustomerRequest normalizeRequest(CustomerRequest r) {
    r.identity.requestId = text::trimmed(r.identity.requestId);
    r.identity.deviceId = text::trimmed(r.identity.deviceId);
    r.customerSince = text::trimmed(r.customerSince);
    r.customerType = normalizeChoice(r.customerType, "Retail");
    r.name = text::trimmed(r.name);
    r.phone = text::trimmed(r.phone);
    r.email = text::trimmed(r.email);
    r.company = text::trimmed(r.company);
    r.source = text::trimmed(r.source);
    r.address = text::trimmed(r.address);
    r.notes = text::trimmed(r.notes);
    r.status = normalizeChoice(r.status, "Active");
    return r;
}

std::string parseCustomerSince(std::string_view value) {
    std::string_view v = text::trim(value);
    if (v.empty()) {
        return timefmt::localDate(timefmt::now());
    }
    if (v.size() != 10 || !timefmt::isDate(v)) {
        refuse("customer since must be YYYY-MM-DD");
    }
    return std::string(v);
}

// Stops at the first failed check, so the order decides which reason the client sees. The negative
// tests come before the size tests, which gives -1 its own message; 0 passes as an amount.
void validateCustomer(const CustomerRequest& r) {
    if (text::trim(r.name).empty()) {
        refuse("customer name is required");
    }
    if (text::trim(r.phone).empty()) {
        refuse("phone number is required");
    }
    if (r.creditLimit < 0) {
        refuse("credit limit cannot be negative");
    }
    if (r.openingBalance < 0) {
        refuse("opening balance cannot be negative");
    }
    if (!amounts::fitsMoney(r.creditLimit)) {
        refuse("credit limit is too large");
    }
    if (!amounts::fitsMoney(r.openingBalance)) {
        refuse("opening balance is too large");
    }
}

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

void Service::listCustomers(std::string_view businessId, const repository::ListFilter& filter,
                            lists::ListAnswer& out) {
    repository::listCustomers(*m_pool, businessId, filter, out);
}

std::vector<std::string> Service::listSources(std::string_view businessId) {
    return repository::listSources(*m_pool, businessId);
}

Customer Service::getCustomer(std::string_view businessId, std::string_view customerId) {
    requireCustomerId(customerId);
    auto customer = repository::findCustomer(*m_pool, businessId, customerId);
    if (!customer) {
        throw Error(kCustomerNotFound);
    }
    return std::move(*customer);
}

Customer Service::createCustomer(std::string_view businessId, CreateCustomerRequest request) {
    CustomerRequest r = normalizeRequest(std::move(request));
    std::string since = parseCustomerSince(r.customerSince);
    validateCustomer(r);

    // Everything above needs no database. The date is parsed before the fields are checked, so a
    // request with a bad date and no name is refused for its date.
    db::Tx tx = beginTx(*m_pool, "begin create customer");
    auto claim = idempotency::Begin<Customer>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeCreate);
    if (claim.Found) {
        return claim.Value;
    }
    Customer customer = repository::insertCustomer(tx, businessId, r, since);
    // The answer is stored on the transaction that inserted the row, so both are committed
    // together or not at all. A repeat can then never find an answer whose customer was not saved.
    idempotency::completeInTx(tx, claim.claim, kEntityCustomer, customer.id, customer);
    commitTx(tx, "commit create customer");
    return customer;
}

Customer Service::updateCustomer(std::string_view businessId, std::string_view customerId,
                                 UpdateCustomerRequest request) {
    requireCustomerId(customerId);
    CustomerRequest r = normalizeRequest(std::move(request));
    std::string since = parseCustomerSince(r.customerSince);
    validateCustomer(r);

    db::Tx tx = beginTx(*m_pool, "begin update customer");
    auto claim = idempotency::Begin<Customer>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    auto customer = repository::updateCustomer(tx, businessId, customerId, r, since);
    if (!customer) {
        // Thrown before the answer is stored and before the commit, so a missing customer leaves
        // no answer behind for this request.
        throw Error(kCustomerNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntityCustomer, customer->id, *customer);
    commitTx(tx, "commit update customer");
    return std::move(*customer);
}

// Repeating an archive with the same request identity returns the stored customer. With a new
// identity it ends in `kCustomerNotFound`, since the statement skips rows already archived.
Customer Service::archiveCustomer(std::string_view businessId, std::string_view customerId, WriteIdentity identity) {
    identity.requestId = text::trimmed(identity.requestId);
    identity.deviceId = text::trimmed(identity.deviceId);
    requireCustomerId(customerId);

    db::Tx tx = beginTx(*m_pool, "begin archive customer");
    auto claim = idempotency::Begin<Customer>(tx, businessId, identity.deviceId, identity.requestId, kScopeArchive);
    if (claim.Found) {
        return claim.Value;
    }
    auto customer = repository::archiveCustomer(tx, businessId, customerId);
    if (!customer) {
        throw Error(kCustomerNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntityCustomer, customer->id, *customer);
    commitTx(tx, "commit archive customer");
    return std::move(*customer);
}

} // namespace veltmark::customers
