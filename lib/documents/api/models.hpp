#pragma once

// The records of the documents module (quotations and invoices with their
// lines and payments) and the error values it answers with.

#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::documents {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidDocumentInput{"invalid document input"};
inline constexpr ErrorKind kDocumentNotFound{"document not found"};

// Document types.
inline constexpr std::string_view kTypeQuotation = "quotation";
inline constexpr std::string_view kTypeInvoice = "invoice";

/// The status that removes a document: deleted documents leave the lists and
/// reads and can no longer be changed.
inline constexpr std::string_view kStatusDeleted = "Deleted";

/// A stored line.
struct DocumentItem {
    std::string id;
    std::string stockItemId; // empty when the line names no stock item
    std::string itemName;
    double quantity = 0;
    double unitPrice = 0;
    double lineTotal = 0;
};

/// A stored payment.
struct DocumentPayment {
    std::string id;
    std::string method;
    double amount = 0;
    std::string reference;
    timefmt::TimePoint createdAt{};
};

/// One quotation or invoice as every document route answers it.
struct Document {
    std::string id;
    std::string businessId;
    std::string customerId; // empty when no customer is linked
    std::string customerName;
    std::string customerPhone;
    std::string documentType;
    std::string documentNumber;
    std::string issueDate;              // "YYYY-MM-DD"; answered as midnight UTC of that day
    std::optional<std::string> dueDate; // the same; left out of the answer when none
    double subtotal = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    double totalAmount = 0;
    double amountPaid = 0;
    double balanceDue = 0;
    std::string paymentStatus;
    std::string status;
    std::string notes;
    double itemCount = 0; // the sum of the lines' quantities
    std::vector<DocumentItem> items;
    std::vector<DocumentPayment> payments;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

using idempotency::WriteIdentity;

/// A line as the client sends it.
struct DocumentItemRequest {
    std::string stockItemId;
    std::string itemName;
    double quantity = 0;
    double unitPrice = 0;
};

/// A payment as the client sends it; without a time it is dated when written.
struct DocumentPaymentRequest {
    std::string method;
    double amount = 0;
    std::string reference;
    std::optional<timefmt::TimePoint> createdAt;
};

/// The body of a create and of an update (which ignores the type: a
/// document's type never changes).
struct DocumentRequest {
    WriteIdentity identity;
    std::string customerId;
    std::string customerName;
    std::string customerPhone;
    std::string documentType;
    std::string issueDate;
    std::string dueDate;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    std::string status;
    std::string notes;
    std::vector<DocumentItemRequest> items;
    std::vector<DocumentPaymentRequest> payments;
};
using CreateDocumentRequest = DocumentRequest;
using UpdateDocumentRequest = DocumentRequest;

json::Value toJson(const Document& document);
/// A stored answer read back for a repeated write; throws `json::BindError`.
Document documentFromJson(const json::Value& value);

// Boost.JSON conversions, through which the idempotency store keeps answers.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Document& document);
Document tag_invoke(boost::json::value_to_tag<Document>, const json::Value& value);

// Request bodies; absent keys and nulls leave their fields empty, a value of
// the wrong type or a payment time that is not RFC 3339 throws
// `json::BindError`.
CreateDocumentRequest readCreateDocumentRequest(const json::Reader& body);
UpdateDocumentRequest readUpdateDocumentRequest(const json::Reader& body);

} // namespace veltmark::documents
