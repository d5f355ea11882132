#pragma once

// Every page the shell builds, as the rows of a data-driven test, and the
// context each row's page is built with.

#include "app/shared/shell/page_context.hpp"
#include "app/shared/shell/page_registry.hpp"

#include <QString>
#include <QUuid>

#include <functional>

/// What the pages of a record are given: the records the fixture made.
struct PageRecords {
    QString item;
    QString sale;
    QString customer;
};

/// Calls `add(kind, shown, name)` for every page the registry builds (with
/// `shown` empty), then for the till on its history, its orders, a sale
/// viewed and a sale edited (`shown` "history", "orders", "view", "edit").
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
}

/// `ctx` made the context of the page `kind` (with `shown` as forEachPage
/// gives it): a page of a customer gets `records.customer`, one of a stock
/// item `records.item`, any other page of a record an id the server does not
/// know; the till's view and edit get `records.sale`.
inline PageContext pageContext(PageContext ctx, int kind, const QString& shown, const PageRecords& records) {
    ctx.kind = PageKind(kind);
    switch (ctx.kind) {
    case PageKind::EditCustomerPage:
    case PageKind::ShowCustomerPage:
        ctx.recordId = records.customer;
        break;
    case PageKind::EditStockPage:
    case PageKind::ShowStockPage:
    case PageKind::RestockStockPage:
    case PageKind::EditRestockStockPage:
        ctx.recordId = records.item;
        break;
    default:
        ctx.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        break;
    }
    ctx.showHistory =
        shown == QLatin1String("history") || shown == QLatin1String("view") || shown == QLatin1String("edit");
    ctx.showOrders = shown == QLatin1String("orders");
    if (shown == QLatin1String("view")) {
        ctx.viewSaleId = records.sale;
    } else if (shown == QLatin1String("edit")) {
        ctx.editSaleId = records.sale;
    }
    return ctx;
}
