#pragma once

// What the purchase order list and detail page hand to the PDF document and
// the badges' colours they share.

#include "app/purchasing/api/purchasing_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"

#include <QColor>

#include <functional>
#include <optional>

namespace purchasing_ui {

/// The purchase order as a PDF document: the business from the settings
/// ("Veltmark" and empty fields without settings), the supplier with
/// "Ref: <reference>" as its address line, the lines and payments in order
/// (payment dates written by `paymentDate`), and the order's own totals.
PdfInvoiceData purchasePdfData(const PurchaseOrderRecord& order, const std::optional<BusinessSettingsRecord>& settings,
                               const std::function<QString(const std::optional<QDateTime>&)>& paymentDate);

/// The order can be edited (neither "Received" nor "Deleted", case counts).
bool canEdit(const QString& status);
/// The order can be received (none of "Received", "Deleted", "Cancelled").
bool canReceive(const QString& status);

} // namespace purchasing_ui
