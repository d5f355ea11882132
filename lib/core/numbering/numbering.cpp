/*
 * Ties each record kind to its settings columns, default prefix and counter SQL through one table.
 * The lookups all go through entry(), and numberedInsert() joins the step it finds to the
 * creator's statement. Nothing here talks to the database; callers run the SQL.
 */
#include "lib/core/numbering/numbering.hpp"

#include <array>
#include <stdexcept>

namespace veltmark::numbering {

namespace {

struct KindEntry {
    KindColumns columns;
    std::string_view counterStep;
};

// Rows stand in the order of Kind's enumerators, because entry() indexes by enumerator value; a
// row out of place would number records from another kind's counter.
const std::array<KindEntry, 8> kKinds{{
    {{"receipt_prefix", "next_receipt_number", "SAL"}, kReceiptCounterStep},
    {{"invoice_prefix", "next_invoice_number", "INV"}, kInvoiceCounterStep},
    {{"quotation_prefix", "next_quotation_number", "QUO"}, kQuotationCounterStep},
    {{"purchase_prefix", "next_purchase_number", "PO"}, kPurchaseCounterStep},
    {{"customer_prefix", "next_customer_number", "CUS"}, kCustomerCounterStep},
    {{"supplier_prefix", "next_supplier_number", "SUP"}, kSupplierCounterStep},
    {{"employee_prefix", "next_employee_number", "EMP"}, kEmployeeCounterStep},
    {{"item_prefix", "next_item_number", "ITM"}, kItemCounterStep},
}};

const KindEntry& entry(Kind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // A negative value cast into Kind becomes a huge index here, so it throws too.
    if (index >= kKinds.size()) {
        throw std::invalid_argument("unknown record kind");
    }
    return kKinds[index];
}

} // namespace

const KindColumns& columns(Kind kind) {
    return entry(kind).columns;
}

Kind documentKind(std::string_view documentType) {
    return documentType == "quotation" ? Kind::Quotation : Kind::Invoice;
}

std::string format(std::string_view prefix, std::int64_t n) {
    // The same text as the counter steps' lpad(n::text, GREATEST(5, length), '0').
    std::string digits = std::to_string(n);
    // For 42, three zeros go in front, giving "00042".
    if (digits.size() < 5) {
        digits.insert(0, 5 - digits.size(), '0');
    }
    std::string code;
    code.reserve(prefix.size() + 1 + digits.size());
    code.append(prefix).append("-").append(digits);
    return code;
}

std::string_view counterStep(Kind kind) {
    return entry(kind).counterStep;
}

std::string numberedInsert(Kind kind, std::string_view statement) {
    std::string sql(counterStep(kind));
    sql.append("\n");
    sql.append(statement);
    return sql;
}

} // namespace veltmark::numbering
