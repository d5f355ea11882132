#pragma once

// The SQL layer of the finance module. Reads run as single statements on the
// pool; writes run on the caller's transaction. Every statement is confined
// to the business it is given; an id that is not a uuid fails in the
// database like any other statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/finance/api/ledger/ledger.hpp"
#include "lib/finance/api/models.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::finance::repository {

/// Fills a transaction from the eighteen transaction columns of a row.
Transaction readTransaction(const db::Row& row);

struct ListFilter {
    std::string search; // number, category, counterparty, reference or description contains it, any case
    std::string type;   // exact; empty or "All Types" filters nothing
    std::string status; // exact; empty or "All Status" filters nothing
};

/// An assembled statement with its parameters.
struct Query {
    std::string sql;
    db::Params params;
};

/// The list's statement for the filter (only placeholder numbers formatted in).
Query listQuery(std::string_view businessId, const ListFilter& filter);

/// Writes the business's transactions that are not deleted into the answer
/// as their rows come, latest date first, then latest created first.
void listTransactions(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out);
std::optional<Transaction> findTransaction(db::Pool& pool, std::string_view businessId, std::string_view id);

/// Numbers and inserts a manual row exactly as given.
Transaction insertTransaction(db::Tx& tx, const ledger::NumberedRow& row);

/// The editable fields of a row, as they are to be stored.
struct Edit {
    std::string transactionDate; // "YYYY-MM-DD"
    std::string type;
    std::string category;
    std::string counterparty;
    std::string account;
    std::string reference;
    std::string description;
    double amount = 0;
    std::string status;
    std::string notes;
};
/// Nothing when the business has no such row that is not deleted.
std::optional<Transaction> updateTransaction(db::Tx& tx, std::string_view businessId, std::string_view id,
                                             const Edit& edit);
/// Marks the row "Deleted"; nothing when there was no such row to delete.
std::optional<Transaction> archiveTransaction(db::Tx& tx, std::string_view businessId, std::string_view id);

// ---- backfill --------------------------------------------------------------------

/// Waits for, then holds until the transaction ends, the business's backfill
/// lock.
void lockBackfill(db::Tx& tx, std::string_view businessId);

/// The missing ledger entries of each source, in the order they are to be
/// numbered. Each locks the records it reads (FOR SHARE).
std::vector<ledger::Entry> missingPosEntries(db::Tx& tx, std::string_view businessId);
std::vector<ledger::Entry> missingPurchasingEntries(db::Tx& tx, std::string_view businessId);
std::vector<ledger::Entry> missingStockEntries(db::Tx& tx, std::string_view businessId);

} // namespace veltmark::finance::repository
