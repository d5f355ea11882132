/*
 * Ties each customer page kind to a factory, so that the registry can build a page from a
 * PageContext without knowing its class. The factories return a plain new pointer and keep no hold
 * on the page themselves.
 */
#include "app/customers/ui/customer_pages.hpp"

#include "app/customers/ui/pages/customer.hpp"
#include "app/customers/ui/pages/edit_customer.hpp"
#include "app/customers/ui/pages/new_customer.hpp"
#include "app/customers/ui/pages/show_customer.hpp"
#include "app/shared/shell/page_registry.hpp"

void registerCustomerPages(PageRegistry& registry) {
    registry.add(PageKind::CustomerPage, [](const PageContext& c) { return new CustomerPage(c); });
    registry.add(PageKind::NewCustomerPage, [](const PageContext& c) { return new NewCustomerPage(c); });
    registry.add(PageKind::EditCustomerPage, [](const PageContext& c) { return new EditCustomerPage(c); });
    registry.add(PageKind::ShowCustomerPage, [](const PageContext& c) { return new ShowCustomerPage(c); });
}
