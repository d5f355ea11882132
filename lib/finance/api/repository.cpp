/*
 * Runs the finance module's queries and maps their rows to transactions, or to ledger entries for
 * a backfill. Single-row reads and writes share one column order, which readTransaction and the
 * list's field table both rely on by position. The backfill functions work on the caller's
 * transaction and hand back entries without writing them, so numbering and signs are left to the
 * ledger writer. Database calls run inside step, which names the failed action.
 */
#include "lib/finance/api/repository.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/finance/api/sql.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace veltmark::finance::repository {

namespace {

// No row becomes an empty optional, which is how get, update and archive report that nothing
// matched. Rows after the first are ignored.
std::optional<Transaction> firstRow(const db::Result& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    return readTransaction(rows[0]);
}

using lists::Kind;

/// A list row as `toJson(const Transaction&)` writes the transaction.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"business_id", 1, Kind::TextUnlessEmpty},
    {"transaction_no", 2},
    {"transaction_date", 3, Kind::DayOrEmpty},
    {"type", 4},
    {"category", 5},
    {"counterparty", 6},
    {"account", 7},
    {"reference", 8},
    {"description", 9},
    {"amount", 10, Kind::Number},
    {"status", 11},
    {"notes", 12},
    {"source", 13},
    {"source_record_id", 14},
    {"source_payment_id", 15},
    {"created_at", 16, Kind::Time},
    {"updated_at", 17, Kind::Time},
};

/// The list's order, unique to a row: the latest first.
constexpr lists::Key kListKeys[] = {
    {"finance_transactions.transaction_date", 3},
    {"finance_transactions.created_at", 16},
    {"finance_transactions.id", 0},
};

} // namespace

// Reads by position, so the SQL behind get, update and archive, the RETURNING list of the numbered
// insert and kListFields must all keep this order. That insert also returns created_by at position
// 18, which is not read.
Transaction readTransaction(const db::Row& row) {
    Transaction t;
    t.id = row.get<std::string>(0);
    t.businessId = row.get<std::string>(1);
    t.transactionNo = row.get<std::string>(2);
    t.transactionDate = row.get<std::string>(3);
    t.type = row.get<std::string>(4);
    t.category = row.get<std::string>(5);
    t.counterparty = row.get<std::string>(6);
    t.account = row.get<std::string>(7);
    t.reference = row.get<std::string>(8);
    t.description = row.get<std::string>(9);
    t.amount = row.get<double>(10);
    t.status = row.get<std::string>(11);
    t.notes = row.get<std::string>(12);
    t.source = row.get<std::string>(13);
    t.sourceRecordId = row.get<std::string>(14);
    t.sourcePaymentId = row.get<std::string>(15);
    t.createdAt = row.get<timefmt::TimePoint>(16);
    t.updatedAt = row.get<timefmt::TimePoint>(17);
    return t;
}

// The business is parameter 1. Each filter adds its value first and then formats its condition
// with the new parameter count, so the placeholder number is that of the value just added: type
// and search without a status give 2 and 3. Formatting before adding would point one place too
// low.
Query listQuery(std::string_view businessId, const ListFilter& filter) {
    Query q{std::string(sql::kListHead), {businessId}};
    std::string type = text::trimmed(filter.type);
    // "All Types" and, below, "All Status" mean no filter, just like an empty text; the comparison
    // is exact, including case.
    if (!type.empty() && type != "All Types") {
        q.params.emplace_back(type);
        q.sql += fmt::format(fmt::runtime(sql::kListTypeCondition), q.params.size());
    }
    std::string status = text::trimmed(filter.status);
    if (!status.empty() && status != "All Status") {
        q.params.emplace_back(status);
        q.sql += fmt::format(fmt::runtime(sql::kListStatusCondition), q.params.size());
    }
    std::string search = text::trimmed(filter.search);
    if (!search.empty()) {
        // Percent signs on both sides let the text match anywhere in a value: "cash" is bound as
        // "%cash%".
        q.params.emplace_back("%" + search + "%");
        q.sql += fmt::format(fmt::runtime(sql::kListSearchCondition), q.params.size());
    }
    return q;
}

void listTransactions(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out) {
    Query q = listQuery(businessId, filter);
    // The parameters are moved out, so q is used up after this call. The rows go straight into the
    // answer through the field table, without building Transaction records.
    step("list finance transactions", [&] { out.rows(pool, q.sql, std::move(q.params), kListKeys, kListFields); });
}

// The id is bound before the business, the reverse of the argument order; update and archive do
// the same.
std::optional<Transaction> findTransaction(db::Pool& pool, std::string_view businessId, std::string_view id) {
    return step("get finance transaction", [&] { return firstRow(pool.exec(sql::kGetTransaction, {id, businessId})); });
}

Transaction insertTransaction(db::Tx& tx, const ledger::NumberedRow& row) {
    // Taking the first row needs no check, because the numbered insert returns exactly one row or
    // throws. It throws the database's error unwrapped, so the context is added here.
    return step("insert finance transaction", [&] { return readTransaction(ledger::insertNumbered(tx, row)[0]); });
}

// Only the editable values are bound after the id and business. The number, source and source ids
// are not passed, so an edit can't supply new ones.
std::optional<Transaction> updateTransaction(db::Tx& tx, std::string_view businessId, std::string_view id,
                                             const Edit& e) {
    return step("update finance transaction", [&] {
        return firstRow(tx.exec(sql::kUpdateTransaction,
                                {id, businessId, e.transactionDate, e.type, e.category, e.counterparty, e.account,
                                 e.reference, e.description, e.amount, e.status, e.notes}));
    });
}

std::optional<Transaction> archiveTransaction(db::Tx& tx, std::string_view businessId, std::string_view id) {
    return step("archive finance transaction",
                [&] { return firstRow(tx.exec(sql::kArchiveTransaction, {id, businessId})); });
}

// ---- backfill --------------------------------------------------------------------

void lockBackfill(db::Tx& tx, std::string_view businessId) {
    // Takes the caller's open transaction, not the pool, so the statement runs on the same
    // connection as the candidate queries that are given that transaction.
    step("lock finance backfill", [&] { tx.exec(sql::kLockBackfill, {businessId}); });
}

namespace {

// Fills in what all rows of one source have in common. The date stays zero, which the ledger would
// store as today, so each mapper has to set it along with the amount.
ledger::Entry cleared(std::string_view type, std::string_view category, std::string_view source) {
    ledger::Entry e;
    e.Type = std::string(type);
    e.Category = std::string(category);
    e.Status = "Cleared";
    e.Source = std::string(source);
    return e;
}

/// Runs a candidate query and maps every row, wrapping failures with the
/// source's words ("query pos finance backfill: ...").
template <typename Map>
std::vector<ledger::Entry> candidates(db::Tx& tx, std::string_view source, std::string_view statement,
                                      std::string_view businessId, Map map) {
    // Query and mapping are wrapped separately, so a column that can't be read is reported as
    // "scan pos finance backfill" and not as a failed query.
    db::Result rows = step(fmt::format("query {} finance backfill", source),
                           [&] { return tx.exec(statement, {businessId}); });
    std::vector<ledger::Entry> entries;
    entries.reserve(rows.size());
    for (const db::Row row : rows) {
        entries.push_back(step(fmt::format("scan {} finance backfill", source), [&] { return map(row); }));
    }
    return entries;
}

} // namespace

std::vector<ledger::Entry> missingPosEntries(db::Tx& tx, std::string_view businessId) {
    // The mapper follows the column order of the candidate query. A payment without its own
    // reference takes the receipt number: receipt "R-17" gives reference "R-17" and description
    // "POS sale R-17".
    return candidates(tx, kSourcePos, sql::kPosBackfillCandidates, businessId, [](const db::Row& row) {
        ledger::Entry e = cleared("Income", "Sales Revenue", kSourcePos);
        std::string receipt = row.get<std::string>(1);
        std::string customer = row.get<std::string>(2);
        std::string reference = row.get<std::string>(5);
        e.SourceRecordID = row.get<std::string>(0);
        e.Counterparty = customer.empty() ? "Walk-in Customer" : customer;
        e.SourcePaymentID = row.get<std::string>(3);
        e.Account = row.get<std::string>(4);
        e.Reference = reference.empty() ? receipt : reference;
        e.Description = "POS sale " + receipt;
        e.Amount = row.get<double>(6);
        e.TransactionDate = row.get<timefmt::TimePoint>(7);
        return e;
    });
}

std::vector<ledger::Entry> missingPurchasingEntries(db::Tx& tx, std::string_view businessId) {
    auto read = [](const db::Row& row) {
        ledger::Entry e = cleared("Expense", "Inventory Purchase", kSourcePurchasing);
        e.SourceRecordID = row.get<std::string>(0);
        std::string orderReference = row.get<std::string>(1);
        // An order without a reference is known by its record id instead. This must come before
        // the payment's reference and the description are set, since both draw on the result.
        if (orderReference.empty()) {
            orderReference = e.SourceRecordID;
        }
        e.Counterparty = row.get<std::string>(2);
        e.SourcePaymentID = row.get<std::string>(3);
        // Optional because the column may be NULL. It is read as text, a plain day without a time,
        // and has to be turned into a time point for the entry.
        auto paymentDate = row.get<std::optional<std::string>>(4);
        // A payment without a date is dated with the day its order was made.
        e.TransactionDate = paymentDate ? timefmt::localNoon(*paymentDate) : row.get<timefmt::TimePoint>(5);
        e.Account = row.get<std::string>(6);
        std::string reference = row.get<std::string>(7);
        e.Reference = reference.empty() ? orderReference : reference;
        e.Description = "Purchase order " + orderReference;
        // Passed on as read; the type Expense makes it negative when the ledger normalises the
        // entry.
        e.Amount = row.get<double>(8);
        return e;
    };
    std::vector<ledger::Entry> entries =
        candidates(tx, kSourcePurchasing, sql::kPurchasingBackfillCandidates, businessId, read);
    // By the day each row is booked on, the same local day that the ledger
    // writer stores, then by payment (the rows came ordered by payment).
    std::vector<std::pair<std::string, ledger::Entry>> dated;
    dated.reserve(entries.size());
    for (ledger::Entry& e : entries) {
        // The move is only a cast until the pair is built, and by then localDate has already read
        // the entry's date.
        dated.emplace_back(timefmt::localDate(e.TransactionDate), std::move(e));
    }
    // Days written as "YYYY-MM-DD" sort by date as plain text, and the stable sort keeps payment
    // order within a day. The order matters because InsertEntries numbers in list order: payments
    // dated the 3rd, 1st and 3rd come out as second, first, third.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.clear();
    for (auto& [day, e] : dated) {
        entries.push_back(std::move(e));
    }
    return entries;
}

// A stock movement has no separate payment, so its id serves as reference, source record id and
// source payment id alike. The item name stands in as counterparty.
std::vector<ledger::Entry> missingStockEntries(db::Tx& tx, std::string_view businessId) {
    return candidates(tx, kSourceStock, sql::kStockBackfillCandidates, businessId, [](const db::Row& row) {
        ledger::Entry e = cleared("Expense", "Inventory Adjustment", kSourceStock);
        std::string movementId = row.get<std::string>(0);
        std::string itemName = row.get<std::string>(1);
        e.Counterparty = itemName;
        e.Account = "Stock";
        e.Reference = movementId;
        // Only the kind "initial" counts as opening stock; any other value the query returns is
        // described as a restock.
        e.Description = (row.get<std::string>(2) == "initial" ? "Opening stock: " : "Stock restock: ") + itemName;
        e.Amount = row.get<double>(3);
        e.Notes = row.get<std::string>(4);
        e.TransactionDate = row.get<timefmt::TimePoint>(5);
        e.SourceRecordID = movementId;
        e.SourcePaymentID = movementId;
        return e;
    });
}

} // namespace veltmark::finance::repository
