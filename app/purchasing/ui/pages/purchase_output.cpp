/*
 * Maps a purchase order onto the shared invoice document and holds the status rules that decide
 * whether an order may be edited or received. The mapping takes the order's stored amounts as they
 * are, leaves the wording of payment dates to the caller's function and the business's own details
 * to the letterhead helper. The receive rule builds on the edit rule, so a status that bars
 * editing bars receiving too.
 */
#include "app/shared/utils/invoice_letterhead.hpp"
#include "app/purchasing/ui/pages/purchase_output.hpp"


namespace purchasing_ui {

PdfInvoiceData purchasePdfData(const PurchaseOrderRecord& order, const std::optional<BusinessSettingsRecord>& settings,
                               const std::function<QString(const std::optional<QDateTime>&)>& paymentDate) {
    PdfInvoiceData data;
    data.documentType = QStringLiteral("Purchase Order");
    data.documentNumber = order.displayId();
    data.status = order.status;
    data.issueDate = order.createdAt;
    data.dueDate = order.expectedDate;
    data.customerName = order.supplierName;
    // Without a reference the line stays empty instead of showing a bare "Ref: ".
    data.customerAddress = order.reference.isEmpty() ? QString() : QStringLiteral("Ref: ") + order.reference;
    data.customerPhone = QString();
    for (const PurchaseItemRecord& item : order.items) {
        data.items.append({{QStringLiteral("name"), item.itemName},
                           {QStringLiteral("qty"), item.quantity},
                           {QStringLiteral("price"), item.unitCost},
                           {QStringLiteral("total"), item.lineTotal}});
    }
    for (const PurchasePaymentRecord& payment : order.payments) {
        data.payments.append({{QStringLiteral("method"), payment.method},
                              {QStringLiteral("date"), paymentDate(payment.paymentDate)},
                              {QStringLiteral("amount"), payment.amount}});
    }
    data.subtotal = order.subtotal;
    data.deliveryFee = order.deliveryFee;
    // No discount or tax is passed on; the total below is the order's own and is not summed here.
    data.discountAmount = 0;
    data.taxAmount = 0;
    data.totalAmount = order.total;
    data.amountPaid = order.amountPaid;
    data.balanceDue = order.balanceDue;
    ui::fillLetterhead(data, settings);
    return data;
}

bool canEdit(const QString& status) {
    return status != QLatin1String("Received") && status != QLatin1String("Deleted");
}

bool canReceive(const QString& status) {
    // "Cancelled" has to be named here because canEdit lets it pass.
    return canEdit(status) && status != QLatin1String("Cancelled");
}

} // namespace purchasing_ui
