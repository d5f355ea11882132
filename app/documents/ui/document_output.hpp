#pragma once

// Printing a document on the business's receipt printer and sharing it as a
// PDF, as the documents list and the detail page do, with the texts each of
// them hands the PDF.

#include "app/documents/api/documents_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"

#include <optional>

namespace documents_ui {

/// "Invoice" when the type in lower case is "invoice", else "Quotation".
QString typeLabel(const QString& type);

/// How the PDF names the document: the list passes the stored values as
/// they are, the detail page its shown texts ("Walk-in", "-", "Draft").
enum class PdfTexts { stored, shown };

/// The PDF's fields for a document and the settings (none: empty letterhead).
PdfInvoiceData invoiceData(const DocumentRecord& d, const std::optional<BusinessSettingsRecord>& settings,
                           PdfTexts texts);

} // namespace documents_ui
