/*
 * Binds page kinds of the Stock section to factories in the shell's registry. Registering builds
 * no page by itself: a factory's body runs when it is called, and makes a new page from the
 * context it is given.
 */
#include "app/stock/ui/stock_pages.hpp"

#include "app/shared/shell/page_registry.hpp"
#include "app/stock/ui/pages/edit_stock_page.hpp"
#include "app/stock/ui/pages/import_stock_page.hpp"
#include "app/stock/ui/pages/new_stock_page.hpp"
#include "app/stock/ui/pages/restock_stock_page.hpp"
#include "app/stock/ui/pages/show_stock_page.hpp"
#include "app/stock/ui/pages/stock_page.hpp"

void registerStockPages(PageRegistry& registry) {
    // The lambdas capture nothing, so they stay usable after this function returns. They hand out
    // a raw pointer, which leaves the new page to the caller.
    registry.add(PageKind::StockPage, [](const PageContext& ctx) { return new StockPage(ctx); });
    registry.add(PageKind::ShowStockPage, [](const PageContext& ctx) { return new ShowStockPage(ctx); });
    registry.add(PageKind::NewStockPage, [](const PageContext& ctx) { return new NewStockPage(ctx); });
    registry.add(PageKind::EditStockPage, [](const PageContext& ctx) { return new EditStockPage(ctx); });
    registry.add(PageKind::RestockStockPage, [](const PageContext& ctx) { return new RestockStockPage(ctx); });
    registry.add(PageKind::EditRestockStockPage, [](const PageContext& ctx) { return new EditRestockStockPage(ctx); });
    registry.add(PageKind::ImportStockPage, [](const PageContext& ctx) { return new ImportStockPage(ctx); });
}
