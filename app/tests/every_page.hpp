#pragma once

// Every page the shell builds, as the rows of a data-driven test, and the
// context each row's page is built with.

#include "app/shared/shell/page_context.hpp"
#include "app/shared/shell/page_registry.hpp"

#include <QString>
#include <QUuid>

#include <functional>

/// What the pages of a record are given: the records the fixture made
/// (an empty one: the page gets an id the server does not know).
struct PageRecords {
    QString item;
    QString sale;
    QString customer;
    QString supplier;
    QString purchase;
    QString transaction;
    QString employee;
    /// A restock of `item`, for the page that edits it.
    QString restock;
    /// An invoice with lines and a payment, and a quotation: the documents
    /// page shows their detail.
    QString invoice;
    QString quotation;
};

/// Calls `add(kind, shown, name)` for every page the registry builds (with
/// `shown` empty), then for the till on its history, its orders, a sale
/// viewed and a sale edited (`shown` "history", "orders", "view", "edit"),
/// and for the documents page on the detail of an invoice and of a
/// quotation and on the form of an invoice ("invoice", "quotation",
/// "edit invoice").
inline void forEachPage(const std::function<void(int kind, const QString& shown, const QString& name)>& add) {
    for (int kind = int(PageKind::DashboardPage); kind <= int(PageKind::SettingsPage); ++kind) {
        if (PageRegistry::instance().has(PageKind(kind))) {
            add(kind, QString(), pageKindName(PageKind(kind)));
        }
    }
    for (const char* shown : {"history", "orders", "view", "edit"}) {
        add(int(PageKind::NewSalePage), QString::fromLatin1(shown),
            QStringLiteral("NewSalePage, %1").arg(QLatin1String(shown)));
    }
    for (const char* shown : {"invoice", "quotation", "edit invoice"}) {
        add(int(PageKind::DocumentsPage), QString::fromLatin1(shown),
            QStringLiteral("DocumentsPage, %1").arg(QLatin1String(shown)));
    }
}

/// The shell's title of the section that shows the page `kind`.
inline QString sectionTitleOf(int kind) {
    const auto in = [kind](PageKind first, PageKind last) { return kind >= int(first) && kind <= int(last); };
    int section = Sections::kSettings;
    if (kind == int(PageKind::DashboardPage)) {
        section = Sections::kDashboard;
    } else if (kind == int(PageKind::NewSalePage)) {
        section = Sections::kPointOfSale;
    } else if (in(PageKind::StockPage, PageKind::ShowStockPage)) {
        section = Sections::kStock;
    } else if (in(PageKind::PurchasingPage, PageKind::ShowPurchasePage)) {
        section = Sections::kPurchasing;
    } else if (in(PageKind::FinancePage, PageKind::ShowTransactionPage)) {
        section = Sections::kFinances;
    } else if (in(PageKind::EmployeePage, PageKind::ShowEmployeePage)) {
        section = Sections::kEmployee;
    } else if (in(PageKind::CustomerPage, PageKind::ShowCustomerPage)) {
        section = Sections::kCustomers;
    } else if (in(PageKind::SupplierPage, PageKind::ShowSupplierPage)) {
        section = Sections::kSuppliers;
    } else if (kind == int(PageKind::DocumentsPage)) {
        section = Sections::kDocuments;
    }
    return Sections::label(section);
}

/// `ctx` made the context of the page `kind` (with `shown` as forEachPage
/// gives it): a page of a customer gets `records.customer`, one of a stock
/// item `records.item` (the edit of a restock also `records.restock`), of
/// a supplier, purchase order, transaction or employee that record; a page
/// whose record is not given, or any other page, an id the server does not
/// know. The till's view and edit get `records.sale`; the documents page
/// shows `records.invoice` or `records.quotation`.
inline PageContext pageContext(PageContext ctx, int kind, const QString& shown, const PageRecords& records) {
    ctx.kind = PageKind(kind);
    QString record;
    switch (ctx.kind) {
    case PageKind::EditCustomerPage:
    case PageKind::ShowCustomerPage:
        record = records.customer;
        break;
    case PageKind::EditStockPage:
    case PageKind::ShowStockPage:
    case PageKind::RestockStockPage:
        record = records.item;
        break;
    case PageKind::EditRestockStockPage:
        record = records.item;
        if (!records.restock.isEmpty()) {
            ctx.restockId = records.restock;
        }
        break;
    case PageKind::EditSupplierPage:
    case PageKind::ShowSupplierPage:
        record = records.supplier;
        break;
    case PageKind::EditPurchasePage:
    case PageKind::ShowPurchasePage:
        record = records.purchase;
        break;
    case PageKind::EditTransactionPage:
    case PageKind::ShowTransactionPage:
        record = records.transaction;
        break;
    case PageKind::EditEmployeePage:
    case PageKind::ShowEmployeePage:
        record = records.employee;
        break;
    default:
        break;
    }
    ctx.recordId = record.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : record;
    ctx.showHistory =
        shown == QLatin1String("history") || shown == QLatin1String("view") || shown == QLatin1String("edit");
    ctx.showOrders = shown == QLatin1String("orders");
    if (shown == QLatin1String("view")) {
        ctx.viewSaleId = records.sale;
    } else if (shown == QLatin1String("edit")) {
        ctx.editSaleId = records.sale;
    }
    if (ctx.kind == PageKind::DocumentsPage && !shown.isEmpty()) {
        ctx.recordId.reset();
        const QString& document = shown == QLatin1String("quotation") ? records.quotation : records.invoice;
        const QString id = document.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : document;
        if (shown == QLatin1String("edit invoice")) {
            ctx.editId = id;
        } else {
            ctx.viewId = id;
        }
    }
    return ctx;
}
