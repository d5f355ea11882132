#pragma once

// The document service: trims and normalises what the client sent, checks it,
// and runs each write in one transaction in the shared order: claim the
// request; take the business's settings row (numbering, creates only); then
// the document's row with its lines and payments; store the answer in the
// claim row; commit. A refused or failed write gives its number back.
//
// Refused input throws `kInvalidDocumentInput` with a reason; a document that
// is missing, deleted or of another business `kDocumentNotFound`; anything
// else carries the words of the step that failed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/documents/api/models.hpp"
#include "lib/documents/api/repository.hpp"
#include "lib/documents/api/totals.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::documents {

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    /// A type filter other than "All Types" is normalised first ("Quote" lists
    /// quotations).
    void listDocuments(std::string_view businessId, repository::ListFilter filter, lists::ListAnswer& out);
    Document getDocument(std::string_view businessId, std::string_view documentId);
    /// The new document with its type's next number.
    Document createDocument(std::string_view businessId, std::string_view userId, CreateDocumentRequest request);
    /// Rewrites everything but the type and the number, and replaces every
    /// line and payment.
    Document updateDocument(std::string_view businessId, std::string_view documentId, UpdateDocumentRequest request);
    /// Marks the document "Deleted"; its lines and payments stay.
    Document archiveDocument(std::string_view businessId, std::string_view documentId, WriteIdentity identity);

private:
    std::shared_ptr<db::Pool> m_pool;
};

/// Trimmed and lower-cased; "quote" becomes "quotation".
std::string normalizeType(std::string_view type);
/// Trimmed; "Draft" when empty.
std::string normalizeStatus(std::string_view status);

struct DocumentDates {
    std::string issueDate;              // "YYYY-MM-DD"
    std::optional<std::string> dueDate; // none when not given
};

/// Trims the customer fields and the texts of every line and payment, and
/// checks in order: at least one line, discount and tax not below 0, the
/// dates, each line (name, quantity above 0, price not below 0), then each
/// payment (method, amount above 0); every amount, quantity and line total
/// must fit its column. Gives the dates; an empty issue date is today's local
/// date.
DocumentDates validateDocumentInput(DocumentRequest& request);
/// Refuses totals that their columns cannot hold.
void checkTotalsFit(const DocumentTotals& totals);

} // namespace veltmark::documents
