#pragma once

// Records that the page-wide tests make through the real server before they
// open their detail pages: one supplier and one income, filled in as a shop
// fills them in.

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
