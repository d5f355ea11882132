#pragma once

// Records that the page-wide tests make through the real server before they
// open their detail pages: one supplier, one income, an invoice and a
// quotation, filled in as a shop fills them in.

#include "app/documents/api/documents_models.hpp"
#include "app/finance/api/finance_models.hpp"
#include "app/suppliers/api/supplier_models.hpp"

#include <QDateTime>

inline SupplierDraft sampleSupplier() {
    SupplierDraft supplier;
    supplier.name = QStringLiteral("Lakeside Tool Wholesalers");
    supplier.contactPerson = QStringLiteral("Sarah Namutebi");
    supplier.phone = QStringLiteral("+256 772 104 233");
    supplier.email = QStringLiteral("orders@lakeside.example");
    supplier.category = QStringLiteral("Tools");
    supplier.supplierType = QStringLiteral("Wholesaler");
    supplier.address = QStringLiteral("Nakawa, Kampala");
    supplier.paymentTerms = QStringLiteral("Net 30");
    supplier.openingBalance = 1250000;
    supplier.status = QStringLiteral("Active");
    supplier.supplierSince = QDateTime::currentDateTime();
    return supplier;
}

inline FinanceTransactionDraft sampleIncome() {
    FinanceTransactionDraft income;
    income.type = QStringLiteral("Income");
    income.category = QStringLiteral("Sales Revenue");
    income.account = QStringLiteral("Cash");
    income.counterparty = QStringLiteral("Walk-in Customer");
    income.reference = QStringLiteral("SAL-00412");
    income.description = QStringLiteral("Weekend till takings");
    income.amount = 1850000;
    income.status = QStringLiteral("Cleared");
    income.transactionDate = QDateTime::currentDateTime();
    return income;
}

/// One line of a document: `quantity` of a stock item at its price.
struct SampleLine {
    QString itemId;
    QString name;
    double quantity = 0;
    double unitPrice = 0;
};

/// An invoice (or, with `type` "quotation", a quotation) for a customer with
/// its lines, tax, a discount, notes and, when `paid` is above 0, a payment.
inline DocumentDraft sampleDocument(const QString& type, const QString& customerId, const QString& customerName,
                                    const QList<SampleLine>& lines, double paid) {
    DocumentDraft d;
    d.documentType = type;
    d.customerId = customerId;
    d.customerName = customerName;
    d.customerPhone = QStringLiteral("0701 000 000");
    const QDate issue = QDate::currentDate();
    d.issueDate = issue.startOfDay();
    d.dueDate = issue.addDays(14).startOfDay();
    d.status = QStringLiteral("Sent");
    d.taxAmount = 18000;
    d.discountAmount = 10000;
    d.notes = QStringLiteral("Delivery to site within 3 days.");
    for (const SampleLine& line : lines) {
        DocumentItemDraft item;
        item.stockItemId = line.itemId;
        item.itemName = line.name;
        item.quantity = line.quantity;
        item.unitPrice = line.unitPrice;
        d.items.append(item);
    }
    if (paid > 0) {
        DocumentPaymentDraft payment;
        payment.method = QStringLiteral("Mobile Money");
        payment.amount = paid;
        payment.reference = QStringLiteral("MM-20931");
        payment.createdAt = QDateTime(issue, QTime(11, 30));
        d.payments = {payment};
    }
    return d;
}
