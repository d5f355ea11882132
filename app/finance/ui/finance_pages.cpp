/*
 * Fills the page registry with a factory for each finance and employee page kind, so that a page
 * can be built later from the context it is opened with.
 */
#include "app/finance/ui/finance_pages.hpp"

#include "app/employee/ui/pages/employee_form_page.hpp"
#include "app/employee/ui/pages/employee_page.hpp"
#include "app/employee/ui/pages/show_employee_page.hpp"
#include "app/finance/ui/pages/finance_page.hpp"
#include "app/finance/ui/pages/show_transaction_page.hpp"
#include "app/finance/ui/pages/transaction_form_page.hpp"
#include "app/shared/shell/page_registry.hpp"

// The factories capture nothing, so they depend on no object that could be gone when they run.
// They pass no parent, so whoever calls one has to place the new widget in a parent or delete it.
void registerFinanceAndEmployeePages(PageRegistry& registry) {
    registry.add(PageKind::FinancePage, [](const PageContext& c) -> QWidget* { return new FinancePage(c); });
    registry.add(PageKind::NewTransactionPage, [](const PageContext& c) -> QWidget* { return new NewTransactionPage(c); });
    registry.add(PageKind::EditTransactionPage, [](const PageContext& c) -> QWidget* { return new EditTransactionPage(c); });
    registry.add(PageKind::ShowTransactionPage, [](const PageContext& c) -> QWidget* { return new ShowTransactionPage(c); });
    registry.add(PageKind::EmployeePage, [](const PageContext& c) -> QWidget* { return new EmployeePage(c); });
    registry.add(PageKind::NewEmployeePage, [](const PageContext& c) -> QWidget* { return new NewEmployeePage(c); });
    registry.add(PageKind::EditEmployeePage, [](const PageContext& c) -> QWidget* { return new EditEmployeePage(c); });
    registry.add(PageKind::ShowEmployeePage, [](const PageContext& c) -> QWidget* { return new ShowEmployeePage(c); });
}
