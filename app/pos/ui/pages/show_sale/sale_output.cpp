/*
 * Turns a sale into the data of a PDF invoice and fetches the two records this needs, the sale and
 * the business settings. A failed request comes back as a value: fetchSale() returns the error's
 * text, settingsOrNone() an empty optional, which invoiceOf() accepts and hands on to the
 * letterhead. The caller can therefore go on to its output without the settings.
 */
#include "app/pos/ui/pages/show_sale/sale_output.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/invoice_letterhead.hpp"

namespace sales {

namespace {

/// The payments in the sale's order, each dated by its own time as the
/// ledger of the detail page dates it, or by the sale's when it has none.
QList<QVariantMap> paymentsOf(const PosSaleRecord& sale) {
    // Worked out once as the fallback date. A sale without a time gives "-", so its undated
    // payments show "-" too.
    const QString saleDate = sale.createdAt ? DateFormatter::formatWithOrdinal(*sale.createdAt) : QStringLiteral("-");
    QList<QVariantMap> payments;
    for (const PosSalePaymentRecord& payment : sale.payments) {
        payments.append({{QStringLiteral("method"), payment.method},
                         {QStringLiteral("date"),
                          payment.createdAt ? DateFormatter::formatWithOrdinal(*payment.createdAt) : saleDate},
                         {QStringLiteral("amount"), payment.amount}});
    }
    return payments;
}

} // namespace

PdfInvoiceData invoiceOf(const PosSaleRecord& sale, const std::optional<BusinessSettingsRecord>& settings,
                         const InvoiceParty& party) {
    PdfInvoiceData data;
    data.customerAddress = party.address;
    ui::fillLetterhead(data, settings);
    data.balanceDue = balanceDue(sale);
    data.amountPaid = sale.amountPaid;
    data.subtotal = sale.subtotal;
    data.customerName = party.name;
    data.customerPhone = party.phone;
    for (const PosSaleItemRecord& item : sale.items) {
        data.items.append({{QStringLiteral("name"), item.itemName},
                           {QStringLiteral("qty"), item.quantity},
                           {QStringLiteral("price"), item.unitPrice},
                           {QStringLiteral("total"), item.lineTotal}});
    }
    data.documentNumber = sale.receiptNumber;
    data.discountAmount = sale.discountAmount;
    data.taxAmount = sale.taxAmount;
    data.totalAmount = sale.totalAmount;
    // With nothing paid the document keeps its own status and lists no payment.
    if (sale.amountPaid > 0) {
        data.status = displayStatus(sale);
        data.payments = paymentsOf(sale);
    }
    return data;
}

// The strings are taken by value, so the coroutine owns its copies while the page may change its
// own during the request. After a std::exception sale stays empty; callers should test sale and
// not failure, since an error's text can be empty.
QCoro::Task<SaleAnswer> fetchSale(const AppClients& clients, QString token, QString businessId, QString saleId) {
    SaleAnswer answer;
    try {
        answer.sale = co_await clients.pos.getSale(token, businessId, saleId);
    } catch (const std::exception& error) {
        answer.failure = errorText(error);
    }
    co_return answer;
}

QCoro::Task<std::optional<BusinessSettingsRecord>> settingsOrNone(const AppClients& clients, QString token,
                                                                  QString businessId) {
    if (token.isEmpty() || businessId.isEmpty()) {
        co_return std::nullopt;
    }
    try {
        co_return co_await clients.settings.getSettings(token, businessId);
    } catch (...) {
        // Whatever was thrown counts as "no settings", so a failed settings request does not stop
        // a receipt or an invoice.
        co_return std::nullopt;
    }
}

} // namespace sales
