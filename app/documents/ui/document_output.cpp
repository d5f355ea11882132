/*
 * Builds the data a PDF is drawn from out of a document and the business settings. The letterhead
 * is filled first, then the document's sums, customer, lines and payments are copied over.
 * Customer, type, status and payment dates depend on whether the caller wants the stored values or
 * the texts shown on screen.
 */
#include "app/documents/ui/document_output.hpp"

#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/invoice_letterhead.hpp"
#include "app/shared/utils/page_format.hpp"

namespace documents_ui {

QString typeLabel(const QString& type) {
    return type.toLower() == QLatin1String("invoice") ? QStringLiteral("Invoice") : QStringLiteral("Quotation");
}

PdfInvoiceData invoiceData(const DocumentRecord& d, const std::optional<BusinessSettingsRecord>& settings,
                           PdfTexts texts) {
    const bool shown = texts == PdfTexts::shown;
    PdfInvoiceData data;
    // The record has no address field, so both modes start from this dash.
    data.customerAddress = QStringLiteral("-");
    ui::fillLetterhead(data, settings);
    data.balanceDue = d.balanceDue;
    data.amountPaid = d.amountPaid;
    data.subtotal = d.subtotal;
    const QString name = d.customerName.trimmed();
    // A name of blanks only counts as empty when shown; the stored mode passes it on untrimmed.
    data.customerName = shown ? (name.isEmpty() ? QStringLiteral("Walk-in") : name) : d.customerName;
    data.customerPhone = shown ? ui::_emptyDash(d.customerPhone) : d.customerPhone;
    data.documentNumber = d.documentNumber;
    for (const DocumentItemRecord& item : d.items) {
        data.items.append({{QStringLiteral("name"), item.itemName},
                           {QStringLiteral("qty"), item.quantity},
                           {QStringLiteral("price"), item.unitPrice},
                           {QStringLiteral("total"), item.lineTotal}});
    }
    data.documentType = shown ? typeLabel(d.documentType) : d.documentType;
    const QString status = d.status.trimmed();
    data.status = shown ? (status.isEmpty() ? QStringLiteral("Draft") : status) : d.status;
    data.issueDate = d.issueDate;
    data.dueDate = d.dueDate;
    for (const DocumentPaymentRecord& p : d.payments) {
        QString date;
        if (shown) {
            date = ui::_dateText(p.createdAt);
        } else {
            // In the stored mode a payment without a time gets the current date.
            date = DateFormatter::formatWithOrdinal(p.createdAt.value_or(QDateTime::currentDateTime()));
        }
        data.payments.append({{QStringLiteral("method"), p.method},
                              {QStringLiteral("date"), date},
                              {QStringLiteral("amount"), p.amount}});
    }
    data.discountAmount = d.discountAmount;
    data.taxAmount = d.taxAmount;
    data.totalAmount = d.totalAmount;
    return data;
}

} // namespace documents_ui
