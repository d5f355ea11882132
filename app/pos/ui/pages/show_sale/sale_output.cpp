#include "app/pos/ui/pages/show_sale/sale_output.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/utils/invoice_letterhead.hpp"

namespace sales {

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
    return data;
}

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
        co_return std::nullopt;
    }
}

} // namespace sales
