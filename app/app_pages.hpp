#pragma once

// Every feature's pages, registered with the shell as the app opens them.

#include "app/customers/ui/customer_pages.hpp"
#include "app/documents/ui/document_pages.hpp"
#include "app/finance/ui/finance_pages.hpp"
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"
#include "app/pos/ui/pages/orders_page/orders_page.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/purchasing/ui/purchasing_pages.hpp"
#include "app/settings/ui/screens_registration.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/stock/ui/stock_pages.hpp"

/// The screens of each feature register their pages with the shell here;
/// a section without pages shows an empty page with its title.
inline void registerAppPages(PageRegistry& registry) {
    registerCustomerPages(registry);
    registerDocumentPages(registry);
    registerSalePages(registry);
    // The till's section shows the sales history and the orders queue in its place.
    SalesPages::instance().history = [](const SalesPageArgs& args) -> QWidget* { return new PosView(args.context); };
    SalesPages::instance().orders = [](const SalesPageArgs& args) -> QWidget* { return new OrdersPage(args.context); };
    registerStockPages(registry);
    registerFinanceAndEmployeePages(registry);
    registerPurchasingPages(registry);
    registerDashboardAndSettingsPages();
}
