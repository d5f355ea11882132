#pragma once

// The finance ledger writer: the rows of `finance_transactions` that other
// modules' records (a sale's payments, a purchase's payments, opening stock
// and restocks) stand for. Everything runs on the caller's open transaction,
// so ledger rows commit or roll back with the record behind them. Every row
// takes the business's next "FIN-" number in its own insert statement; the
// finance module's manual rows are numbered by the same statement
// (`insertNumbered`), so a business has one series and no number repeats.
//
// Numbering locks the business's `finance_transaction_sequences` row until
// the transaction ends: the last lock of the order documented in
// lib/core/idempotency/idempotency.hpp.

#include "lib/core/database/database.hpp"
#include "lib/core/support/timefmt.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace veltmark::finance::ledger {

/// One ledger row written on behalf of another module.
struct Entry {
    timefmt::TimePoint TransactionDate{}; // only its local date is stored; zero means now
    std::string Type{}; // "Income", "Expense", "Payable", "Receivable"
    std::string Category{};
    std::string Counterparty{};
    std::string Account{};
    std::string Reference{};
    std::string Description{};
    double Amount = 0; // the sign is set by the type
    std::string Status{}; // "Cleared", "Overdue", else "Pending"
    std::string Notes{};
    std::string Source{}; // "pos", "purchasing", "stock"
    std::string SourceRecordID{};
    std::string SourcePaymentID{};
};

/// "Income", "Expense", "Payable" or "Receivable" for those words in any case
/// and with blanks around; anything else trimmed as given.
std::string normalizeType(std::string_view type);
/// "Cleared" or "Overdue" for those words in any case; anything else "Pending".
std::string normalizeStatus(std::string_view status);
/// The entry as stored: a zero date becomes now, type and status canonical,
/// texts trimmed, the amount positive for income and receivables and negative
/// for expenses and payables.
Entry normalizeEntry(Entry entry);

/// Writes one row unless the normalised amount is 0. Throws
/// "insert finance entry: ...".
void InsertEntry(db::Tx& tx, std::string_view businessId, const Entry& entry);

/// Writes the entries (those of amount 0 skipped), numbered in list order,
/// sending them to the database in pipelined batches; gives how many rows it
/// wrote. Throws "insert finance entry: ...".
std::size_t InsertEntries(db::Tx& tx, std::string_view businessId, const std::vector<Entry>& entries);

/// Replaces every row of (business, source, source record) by the given
/// entries (those of amount 0 skipped), numbered in list order. An empty list
/// only deletes. Throws "delete finance source entries: ..." or
/// "insert finance entry: ...".
void ReplaceSourceEntries(db::Tx& tx, std::string_view businessId, std::string_view source,
                          std::string_view sourceRecordId, const std::vector<Entry>& entries);

/// Deletes every row of (business, source, source record); none is no error.
/// Throws "delete finance source entries: ...".
void DeleteSourceEntries(db::Tx& tx, std::string_view businessId, std::string_view source,
                         std::string_view sourceRecordId);

/// A row exactly as it is to be stored (nothing is normalised): the finance
/// module's own writes.
struct NumberedRow {
    std::string businessId{};
    std::string createdBy{}; // empty: NULL
    std::string transactionDate{}; // "YYYY-MM-DD"
    std::string type{};
    std::string category{};
    std::string counterparty{};
    std::string account{};
    std::string reference{};
    std::string description{};
    double amount = 0;
    std::string status{};
    std::string notes{};
    std::string source{};
    std::string sourceRecordId{};
    std::string sourcePaymentId{};
};

/// The number a business's next ledger row gets is the larger of its sequence
/// row and the highest number already used plus one; it is written as "FIN-"
/// and at least five digits. Inserts the row with that number and returns it
/// as one row with the columns id, business_id, transaction_no,
/// transaction_date, transaction_type, category, counterparty, account,
/// reference, description, amount, status, notes, source, source_record_id,
/// source_payment_id, created_at, updated_at (and created_by). Throws the
/// database's error unwrapped.
db::Result insertNumbered(db::Tx& tx, const NumberedRow& row);

} // namespace veltmark::finance::ledger
