#pragma once

// What the sales pages hand the output layer: a sale's PDF invoice and its
// receipt with the business settings, which may be missing.

#include "app/pos/api/pos_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

struct AppClients;

namespace sales {

/// The customer block of an invoice as the calling page shows it.
struct InvoiceParty {
    QString name;
    QString phone;
    QString address = QStringLiteral("-");
};

/// The invoice of a sale: the lines, its discount, tax and total, the
/// balance due and the paid amount; once something is paid, the status the
/// sale is shown by and its payments (method, date, amount) as it holds
/// them; the letterhead from the settings, or empty fields and "Veltmark"
/// without them. `sale` must be read whole (`getSale`): a list's record
/// holds no payments.
PdfInvoiceData invoiceOf(const PosSaleRecord& sale, const std::optional<BusinessSettingsRecord>& settings,
                         const InvoiceParty& party);

/// A sale read for a page: the record, or the failure's text.
struct SaleAnswer {
    std::optional<PosSaleRecord> sale;
    QString failure;
};
QCoro::Task<SaleAnswer> fetchSale(const AppClients& clients, QString token, QString businessId, QString saleId);

/// The business settings, or none without a token and business or when
/// they cannot be read.
QCoro::Task<std::optional<BusinessSettingsRecord>> settingsOrNone(const AppClients& clients, QString token,
                                                                  QString businessId);

} // namespace sales
