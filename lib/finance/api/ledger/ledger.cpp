/*
 * Writes and removes ledger rows inside the caller's transaction, which is neither committed nor
 * rolled back here. Entries pass through normalizeEntry before they are stored, either singly
 * through InsertEntry or in blocks through InsertEntries, and those whose amount is zero are left
 * out. insertNumbered is the lower step: it stores a prepared row as it stands, without
 * normalising it. ReplaceSourceEntries joins deletion and block insertion to rewrite the rows of
 * one source record.
 */
#include "lib/finance/api/ledger/ledger.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/finance/api/ledger/sql.hpp"

#include <cmath>

namespace veltmark::finance::ledger {

// Case and outer spaces do not matter for the four known types: " INCOME " becomes "Income". Any
// other text is kept, trimmed, with its own case, so this does not reject unknown types.
std::string normalizeType(std::string_view type) {
    std::string trimmed = text::trimmed(type);
    std::string lower = text::toLower(trimmed);
    if (lower == "income") {
        return "Income";
    }
    if (lower == "expense") {
        return "Expense";
    }
    if (lower == "payable") {
        return "Payable";
    }
    if (lower == "receivable") {
        return "Receivable";
    }
    return trimmed;
}

// Unlike the type, an unknown or empty status is not kept but becomes "Pending".
std::string normalizeStatus(std::string_view status) {
    std::string lower = text::toLower(text::trim(status));
    if (lower == "cleared") {
        return "Cleared";
    }
    if (lower == "overdue") {
        return "Overdue";
    }
    return "Pending";
}

Entry normalizeEntry(Entry entry) {
    // A default time point stands for "no date given" and is replaced by the current time.
    if (entry.TransactionDate == timefmt::TimePoint{}) {
        entry.TransactionDate = timefmt::now();
    }
    entry.Type = normalizeType(entry.Type);
    entry.Status = normalizeStatus(entry.Status);
    for (std::string* field : {&entry.Category, &entry.Counterparty, &entry.Account, &entry.Reference,
                               &entry.Description, &entry.Notes, &entry.Source, &entry.SourceRecordID,
                               &entry.SourcePaymentID}) {
        *field = text::trimmed(*field);
    }
    // The sign follows from the type alone, so the caller's sign is dropped first: 20 and -20 both
    // become -20 for an Expense and 20 for an Income. This relies on the type having been
    // normalised above, since the comparison is case-sensitive.
    entry.Amount = std::fabs(entry.Amount);
    if (entry.Type == "Expense" || entry.Type == "Payable") {
        entry.Amount = -entry.Amount;
    }
    return entry;
}

namespace {

// The values are positional, so their order must stay in step with the placeholders of
// kInsertNumbered.
db::Params numberedParams(const NumberedRow& row) {
    return {row.businessId, row.createdBy,   row.transactionDate, row.type,   row.category,
            row.counterparty, row.account,   row.reference,       row.description, row.amount,
            row.status,       row.notes,     row.source,          row.sourceRecordId, row.sourcePaymentId};
}

// A normalised entry as the row it becomes.
NumberedRow storedRow(std::string_view businessId, const Entry& e) {
    // The empty second value is createdBy: an Entry written this way names no user.
    return NumberedRow{std::string(businessId), {}, timefmt::localDate(e.TransactionDate), e.Type, e.Category,
                       e.Counterparty, e.Account, e.Reference, e.Description, e.Amount, e.Status, e.Notes,
                       e.Source, e.SourceRecordID, e.SourcePaymentID};
}

} // namespace

db::Result insertNumbered(db::Tx& tx, const NumberedRow& row) {
    return tx.one(sql::kInsertNumbered, numberedParams(row));
}

void InsertEntry(db::Tx& tx, std::string_view businessId, const Entry& entry) {
    Entry normalized = normalizeEntry(entry);
    // A zero amount returns before the insert, so it runs no statement.
    if (normalized.Amount == 0) {
        return;
    }
    try {
        insertNumbered(tx, storedRow(businessId, normalized));
    } catch (...) {
        rethrowWrapped("insert finance entry");
    }
}

void DeleteSourceEntries(db::Tx& tx, std::string_view businessId, std::string_view source,
                         std::string_view sourceRecordId) {
    try {
        tx.exec(sql::kDeleteSourceEntries, {businessId, source, sourceRecordId});
    } catch (...) {
        rethrowWrapped("delete finance source entries");
    }
}

std::size_t InsertEntries(db::Tx& tx, std::string_view businessId, const std::vector<Entry>& entries) {
    // Blocks bound the size of one statement; each takes its numbers at once.
    constexpr std::size_t kBlock = 2000;
    // One column per value in the array below, in the same order as numberedParams but without the
    // business id and createdBy.
    std::vector<std::vector<std::string>> columns(13);
    std::size_t written = 0;
    auto flush = [&] {
        std::size_t count = columns[0].size();
        if (count == 0) {
            return;
        }
        // The row count goes ahead of the columns, which must all have equal length. Clearing them
        // readies the next block.
        db::Params params{businessId, static_cast<long long>(count)};
        for (auto& column : columns) {
            params.emplace_back(column);
            column.clear();
        }
        try {
            tx.exec(sql::kInsertNumberedBlock, params);
        } catch (...) {
            rethrowWrapped("insert finance entry");
        }
        // Added after the statement succeeds, so skipped zero entries are not counted.
        written += count;
    };
    for (const Entry& entry : entries) {
        Entry e = normalizeEntry(entry);
        if (e.Amount == 0) {
            continue;
        }
        const std::string values[] = {timefmt::localDate(e.TransactionDate), e.Type, e.Category, e.Counterparty,
                                      e.Account, e.Reference, e.Description, text::number(e.Amount), e.Status,
                                      e.Notes, e.Source, e.SourceRecordID, e.SourcePaymentID};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            columns[i].push_back(values[i]);
        }
        // Counts kept entries only: 4500 of them go out as 2000, 2000 and 500.
        if (columns[0].size() == kBlock) {
            flush();
        }
    }
    // Sends the last partial block; after exactly 4000 kept entries it finds empty columns and
    // does nothing.
    flush();
    return written;
}

void ReplaceSourceEntries(db::Tx& tx, std::string_view businessId, std::string_view source,
                          std::string_view sourceRecordId, const std::vector<Entry>& entries) {
    // Deletion comes first so that it cannot remove the new rows. With no entries, only the
    // deletion takes effect.
    DeleteSourceEntries(tx, businessId, source, sourceRecordId);
    InsertEntries(tx, businessId, entries);
}

} // namespace veltmark::finance::ledger
