/*
 * Hands the registry one factory per page kind, a lambda that builds the page only when it is
 * called, so registering creates no widgets.
 */
#include "app/purchasing/ui/purchasing_pages.hpp"

#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/purchasing/ui/pages/purchasing_page.hpp"
#include "app/purchasing/ui/pages/show_purchase_page.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/suppliers/ui/pages/show_supplier_page.hpp"
#include "app/suppliers/ui/pages/supplier_form_page.hpp"
#include "app/suppliers/ui/pages/supplier_page.hpp"

// Each factory passes just the context and returns a raw pointer, so the caller takes over the new
// page. A further purchasing or supplier page needs its own PageKind and a line here.
void registerPurchasingPages(PageRegistry& registry) {
    registry.add(PageKind::PurchasingPage, [](const PageContext& ctx) { return new PurchasingPage(ctx); });
    registry.add(PageKind::NewPurchasePage, [](const PageContext& ctx) { return new NewPurchasePage(ctx); });
    registry.add(PageKind::EditPurchasePage, [](const PageContext& ctx) { return new EditPurchasePage(ctx); });
    registry.add(PageKind::ShowPurchasePage, [](const PageContext& ctx) { return new ShowPurchasePage(ctx); });
    registry.add(PageKind::SupplierPage, [](const PageContext& ctx) { return new SupplierPage(ctx); });
    registry.add(PageKind::NewSupplierPage, [](const PageContext& ctx) { return new NewSupplierPage(ctx); });
    registry.add(PageKind::EditSupplierPage, [](const PageContext& ctx) { return new EditSupplierPage(ctx); });
    registry.add(PageKind::ShowSupplierPage, [](const PageContext& ctx) { return new ShowSupplierPage(ctx); });
}
