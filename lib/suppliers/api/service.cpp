/*
 * Checks supplier requests, passes them to the repository and turns its empty results into
 * `kSupplierNotFound`. Reads go straight to the pool. Create, update and archive share one path:
 * check the input, open a transaction, claim the request id, write, store the answer in the claim
 * and commit. The checks come before the transaction, so refused input opens none. A throw between
 * claim and commit leaves before `commitTx` is reached.
 */
#include "lib/suppliers/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/database/tx_steps.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/suppliers/api/repository.hpp"

#include <utility>

namespace veltmark::suppliers {

namespace {

// Each write claims under its own scope. The text is stored with the claim, so renaming one would
// cut repeated requests off from the answers kept under the old name.
constexpr std::string_view kScopeCreate = "suppliers.supplier.create";
constexpr std::string_view kScopeUpdate = "suppliers.supplier.update";
constexpr std::string_view kScopeArchive = "suppliers.supplier.archive";
constexpr std::string_view kEntitySupplier = "supplier";

[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidSupplierInput, reason);
}

// Trimming serves just the blank test; the id goes on as it came in.
std::string requireSupplierId(std::string_view supplierId) {
    if (text::trimmed(supplierId).empty()) {
        refuse("supplier id is required");
    }
    return std::string(supplierId);
}

using db::beginTx;
using db::commitTx;

} // namespace

SupplierRequest normalizeRequest(SupplierRequest r) {
    // Names every text field of the request; `openingBalance` is the one field left out. A text
    // field added to `SupplierRequest` has to be added here, or it would be stored untrimmed.
    for (std::string* field : {&r.requestId, &r.deviceId, &r.supplierSince, &r.supplierType, &r.name,
                               &r.contactPerson, &r.phone, &r.email, &r.category, &r.address, &r.taxId,
                               &r.paymentTerms, &r.notes, &r.status}) {
        *field = text::trimmed(*field);
    }
    // Comes after the trimming, so a type of "  " also becomes "Local".
    if (r.supplierType.empty()) {
        r.supplierType = "Local";
    }
    if (r.status.empty()) {
        r.status = "Active";
    }
    return r;
}

// Expects trimmed text: a date of blanks counts as empty, and so as today, because
// `normalizeRequest` ran before.
std::string parseSupplierSince(std::string_view value) {
    if (value.empty()) {
        return timefmt::localDate(timefmt::now());
    }
    if (!timefmt::isDate(value)) {
        refuse("supplier since must be YYYY-MM-DD");
    }
    return std::string(value);
}

void validateSupplier(const SupplierRequest& r) {
    if (r.name.empty()) {
        refuse("supplier business name is required");
    }
    if (r.phone.empty()) {
        refuse("phone number is required");
    }
    if (r.openingBalance < 0) {
        refuse("opening payable balance cannot be negative");
    }
    // Runs after the sign check, so a negative balance is refused with its own message before its
    // size is looked at.
    if (!amounts::fitsMoney(r.openingBalance)) {
        refuse("opening payable balance is too large");
    }
}

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

void Service::listSuppliers(std::string_view businessId, std::string_view search, std::string_view status,
                            std::string_view category, lists::ListAnswer& out) {
    repository::listSuppliers(*m_pool, businessId, search, status, category, out);
}

Supplier Service::getSupplier(std::string_view businessId, std::string_view supplierId) {
    // The id's temporary string lives until the end of this statement, so the view of it stays
    // valid throughout the query.
    auto supplier = repository::getSupplier(*m_pool, businessId, requireSupplierId(supplierId));
    if (!supplier) {
        throw Error(kSupplierNotFound);
    }
    // `*supplier` is not a plain local, so without the move the return would copy every string.
    return std::move(*supplier);
}

Supplier Service::createSupplier(std::string_view businessId, SupplierRequest request) {
    SupplierRequest r = normalizeRequest(std::move(request));
    std::string since = parseSupplierSince(r.supplierSince);
    validateSupplier(r);

    db::Tx tx = beginTx(*m_pool, "begin create supplier");
    auto claim = idempotency::Begin<Supplier>(tx, businessId, r.deviceId, r.requestId, kScopeCreate);
    // A repeated request gets the stored answer, even if its body has changed since. Nothing is
    // written, so there is nothing to commit.
    if (claim.Found) {
        return claim.Value;
    }
    Supplier supplier = repository::insertSupplier(tx, businessId, since, r);
    // Stored in the same transaction as the insert, so supplier and answer are committed together.
    // Storing it after the commit could leave a supplier whose repeated request finds no answer
    // and inserts a second one.
    idempotency::completeInTx(tx, claim.claim, kEntitySupplier, supplier.id, supplier);
    commitTx(tx, "commit create supplier");
    return supplier;
}

Supplier Service::updateSupplier(std::string_view businessId, std::string_view supplierId,
                                 SupplierRequest request) {
    std::string id = requireSupplierId(supplierId);
    SupplierRequest r = normalizeRequest(std::move(request));
    std::string since = parseSupplierSince(r.supplierSince);
    validateSupplier(r);

    db::Tx tx = beginTx(*m_pool, "begin update supplier");
    auto claim = idempotency::Begin<Supplier>(tx, businessId, r.deviceId, r.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    auto supplier = repository::updateSupplier(tx, businessId, id, since, r);
    // Leaves before `completeInTx`, so no answer is stored for a request that found no supplier.
    if (!supplier) {
        throw Error(kSupplierNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntitySupplier, supplier->id, *supplier);
    commitTx(tx, "commit update supplier");
    return std::move(*supplier);
}

Supplier Service::archiveSupplier(std::string_view businessId, std::string_view supplierId,
                                  std::string_view requestId, std::string_view deviceId) {
    // These ids come as arguments and not in a `SupplierRequest`, so they are trimmed here;
    // otherwise " s-3" and "s-3" would be claimed as different requests.
    std::string request = text::trimmed(requestId);
    std::string device = text::trimmed(deviceId);
    std::string id = requireSupplierId(supplierId);

    db::Tx tx = beginTx(*m_pool, "begin archive supplier");
    // The claim has to come before the archive: on a repeat the row no longer matches
    // `kArchiveSupplier`, and the request would end as not found instead of giving its first
    // answer.
    auto claim = idempotency::Begin<Supplier>(tx, businessId, device, request, kScopeArchive);
    if (claim.Found) {
        return claim.Value;
    }
    auto supplier = repository::archiveSupplier(tx, businessId, id);
    if (!supplier) {
        throw Error(kSupplierNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntitySupplier, supplier->id, *supplier);
    commitTx(tx, "commit archive supplier");
    return std::move(*supplier);
}

std::vector<std::string> Service::listCategories(std::string_view businessId) {
    return repository::listDistinct(*m_pool, businessId, repository::Suggestion::Category);
}

std::vector<std::string> Service::listPaymentTerms(std::string_view businessId) {
    return repository::listDistinct(*m_pool, businessId, repository::Suggestion::PaymentTerms);
}

} // namespace veltmark::suppliers
