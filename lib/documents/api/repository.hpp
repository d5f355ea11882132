#pragma once

// The SQL layer of the documents module. Reads run on the pool and see only
// live (not deleted) documents of the calling business; writes run on the
// caller's transaction. A failure is wrapped with the words of its step
// ("insert document: ..."); an id that is not a uuid fails in the database
// like any other statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/documents/api/models.hpp"
#include "lib/documents/api/totals.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::documents::repository {

/// Fills a document from the twenty-two document columns of a row.
Document readDocument(const db::Row& row);

struct ListFilter {
    std::string search; // number, customer name or phone contains it, any case; "%" and "_" act as wildcards
    std::string type;   // exact; "All Types" filters nothing
    std::string status; // exact; "All Status" filters nothing
};

/// An assembled statement with its parameters.
struct Query {
    std::string sql;
    db::Params params;
};

/// The list's statement: the fixed conditions that the filter asks for, with
/// only placeholder numbers formatted in.
Query documentListQuery(std::string_view businessId, const ListFilter& filter);

/// Writes the documents into the answer as their rows come: newest first,
/// each with its item count and without lines or payments.
void listDocuments(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out);
/// The document with its lines and payments, all read from one snapshot.
std::optional<Document> findDocument(db::Pool& pool, std::string_view businessId, std::string_view documentId);

/// What a write's links name that the business does not have.
struct MissingReferences {
    bool customer = false;
    bool stockItem = false;
};
/// Checks that the customer (empty: none) and the lines' stock items belong
/// to the business; archived ones count.
MissingReferences checkReferences(db::Tx& tx, std::string_view businessId, std::string_view customerId,
                                  const std::vector<DocumentItemRequest>& items);

/// Inserts the document with its type's next number (locking the business's
/// settings row until the transaction ends). Dates are "YYYY-MM-DD".
Document insertDocument(db::Tx& tx, std::string_view businessId, std::string_view userId,
                        const DocumentRequest& request, std::string_view issueDate,
                        const std::optional<std::string>& dueDate, const DocumentTotals& totals);
/// Nothing when the business has no such live document.
std::optional<Document> updateDocument(db::Tx& tx, std::string_view businessId, std::string_view documentId,
                                       const DocumentRequest& request, std::string_view issueDate,
                                       const std::optional<std::string>& dueDate, const DocumentTotals& totals);
std::optional<Document> archiveDocument(db::Tx& tx, std::string_view businessId, std::string_view documentId);

/// Writes the lines and payments in request order, in one exchange; with
/// `replace` the document's earlier lines and payments go first. Fills the
/// document's lines, payments and item count.
void writeItemsAndPayments(db::Tx& tx, std::string_view businessId, Document& document,
                           const DocumentRequest& request, const DocumentTotals& totals, bool replace);

} // namespace veltmark::documents::repository
