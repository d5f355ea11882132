/*
 * Runs the supplier statements and turns their rows into `Supplier` values or list answers. The
 * statements that give back a supplier share one column list, so `readSupplier` and `kListFields`
 * address the same positions 0 to 20. Reads go through the pool, while insert, update and archive
 * run in the caller's transaction and leave the commit to it. Get, update and archive answer
 * nullopt when no row matches, and the caller decides what that means.
 */
#include "lib/suppliers/api/repository.hpp"

#include "lib/core/database/conditions.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/suppliers/api/sql.hpp"

namespace veltmark::suppliers::repository {

namespace {

using db::filterParam;

} // namespace

// The positions follow `VELTMARK_SUPPLIER_COLUMNS` in sql.hpp: a column added or moved there has
// to move here and in `kListFields` too. Position 16 selects the opening balance a second time, so
// `outstanding` equals `openingBalance`.
Supplier readSupplier(const db::Row& row) {
    Supplier s;
    s.id = row.get<std::string>(0);
    s.supplierCode = row.get<std::string>(1);
    s.businessId = row.get<std::string>(2);
    s.supplierSince = row.get<std::string>(3);
    s.supplierType = row.get<std::string>(4);
    s.name = row.get<std::string>(5);
    s.contactPerson = row.get<std::string>(6);
    s.phone = row.get<std::string>(7);
    s.email = row.get<std::string>(8);
    s.category = row.get<std::string>(9);
    s.address = row.get<std::string>(10);
    s.taxId = row.get<std::string>(11);
    s.paymentTerms = row.get<std::string>(12);
    s.openingBalance = row.get<double>(13);
    s.notes = row.get<std::string>(14);
    s.status = row.get<std::string>(15);
    s.outstanding = row.get<double>(16);
    s.lastSupply = row.get<std::string>(17);
    s.totalPurchases = row.get<double>(18);
    s.createdAt = row.get<timefmt::TimePoint>(19);
    s.updatedAt = row.get<timefmt::TimePoint>(20);
    return s;
}

namespace {

// For update and archive the rows come from RETURNING, so an empty result means the WHERE matched
// nothing: an unknown id, another business's supplier or an archived one.
std::optional<Supplier> firstSupplier(const db::Result& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    return readSupplier(rows[0]);
}

// The order is that of `kInsertSupplier`: $1 business, $2 since, $3 type, up to $14 status. The
// date comes from `since`, the checked text, and not from `r.supplierSince`, which may still be
// empty.
db::Params writeParams(std::string_view businessId, std::string_view since, const SupplierRequest& r) {
    return {businessId, since,       r.supplierType, r.name,         r.contactPerson,  r.phone, r.email,
            r.category, r.address,   r.taxId,        r.paymentTerms, r.openingBalance, r.notes, r.status};
}

using lists::Kind;

/// A list row as `toJson(const Supplier&)` writes the supplier.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"supplier_code", 1},
    {"business_id", 2, Kind::TextUnlessEmpty},
    {"supplier_since", 3, Kind::Day},
    {"supplier_type", 4},
    {"name", 5},
    {"contact_person", 6},
    {"phone", 7},
    {"email", 8},
    {"category", 9},
    {"address", 10},
    {"tax_id", 11},
    {"payment_terms", 12},
    {"opening_balance", 13, Kind::Number},
    {"notes", 14},
    {"status", 15},
    {"outstanding", 16, Kind::Number},
    {"last_supply", 17},
    {"total_purchases", 18, Kind::Number},
    {"created_at", 19, Kind::Time},
    {"updated_at", 20, Kind::Time},
};

/// The list's order, unique to a row: the latest first.
constexpr lists::Key kListKeys[] = {
    {"suppliers.updated_at", 20},
    {"suppliers.created_at", 19},
    {"suppliers.id", 0},
};

} // namespace

void listSuppliers(db::Pool& pool, std::string_view businessId, std::string_view search, std::string_view status,
                   std::string_view category, lists::ListAnswer& out) {
    db::Param pattern = db::searchParam(search);
    step("list suppliers", [&] {
        // `kListSuppliers` has no ORDER BY; the order is handed over in `kListKeys`, whose last
        // key, the id, settles rows with equal times.
        out.rows(pool, sql::kListSuppliers,
                 {businessId, pattern, filterParam(status, "All Status"), filterParam(category, "All Categories")},
                 kListKeys, kListFields);
    });
}

std::optional<Supplier> getSupplier(db::Pool& pool, std::string_view businessId, std::string_view supplierId) {
    return step("get supplier",
                [&] { return firstSupplier(pool.exec(sql::kGetSupplier, {businessId, supplierId})); });
}

Supplier insertSupplier(db::Tx& tx, std::string_view businessId, std::string_view since, const SupplierRequest& r) {
    // The row is read inside the step, so a column that fails to read is reported under the same
    // words as a failed insert.
    return step("create supplier",
                [&] { return readSupplier(tx.one(sql::kInsertSupplier, writeParams(businessId, since, r))[0]); });
}

std::optional<Supplier> updateSupplier(db::Tx& tx, std::string_view businessId, std::string_view supplierId,
                                       std::string_view since, const SupplierRequest& r) {
    db::Params params = writeParams(businessId, since, r);
    // Makes room for the supplier id as $2: {business, since, type, ...} becomes {business, id,
    // since, type, ...}, which moves since to $3 and status to $15, as `kUpdateSupplier` expects.
    params.insert(params.begin() + 1, db::Param(supplierId));
    return step("update supplier", [&] { return firstSupplier(tx.exec(sql::kUpdateSupplier, params)); });
}

std::optional<Supplier> archiveSupplier(db::Tx& tx, std::string_view businessId, std::string_view supplierId) {
    return step("archive supplier",
                [&] { return firstSupplier(tx.exec(sql::kArchiveSupplier, {businessId, supplierId})); });
}

std::vector<std::string> listDistinct(db::Pool& pool, std::string_view businessId, Suggestion column) {
    const bool category = column == Suggestion::Category;
    // Serves the step's words; the SQL itself is picked from two fixed statements, not built from
    // this name.
    const std::string_view name = category ? "category" : "payment_terms";
    db::Result rows = step(std::string("list supplier ") + std::string(name), [&] {
        return pool.exec(category ? sql::kListCategories : sql::kListPaymentTerms, {businessId});
    });
    std::vector<std::string> values;
    for (const db::Row row : rows) {
        values.push_back(row.get<std::string>(0));
    }
    return values;
}

} // namespace veltmark::suppliers::repository
