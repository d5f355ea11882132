// The context the shell hands each page: its arguments and the callbacks
// through which it moves the section, bound to the page they were given to.

#include "app/shared/shell/app_shell.hpp"

#include "app/shared/utils/currency_formatter.hpp"

// Builds a snapshot: router state, token and business id are read now, so a page sees a later
// change only through a new context. The caller must pass the serial that m_pageSerial holds while
// the page is current, or the bound callbacks do nothing. Fields a kind does not use keep their
// defaults; a customer list, for instance, gets no onCancel.
PageContext AppShell::makeContext(const PageSpec& spec, quint64 serial) {
    const ShellNavigation& nav = m_router.state();
    PageContext ctx;
    ctx.kind = spec.kind;
    ctx.key = spec.key;
    ctx.innerKey = spec.innerKey;
    ctx.title = m_router.title();
    // A missing token reaches the page as an empty string.
    ctx.accessToken = m_args.accessToken.value_or(QString());
    ctx.businessId = resolvedBusinessId();
    ctx.standalone = false;
    ctx.recordId = spec.recordId;
    ctx.restockId = spec.restockId;

    // Every callback acts only for the page it was handed to: a page that has
    // been replaced meanwhile changes nothing.
    QPointer<AppShell> self(this);
    // Copied by value because the callbacks outlive this call and must not refer to spec.
    const PageKind kind = spec.kind;
    // Wraps a router action so that it runs only while the shell exists and the serial still
    // matches. A page handed serial 4 is ignored once m_pageSerial is 5. The action changes the
    // router first, then the rebuild is scheduled rather than run, so the calling page is not
    // replaced in the middle of its own callback.
    auto bind = [self, serial](auto action) {
        return [self, serial, action](auto&&... args) {
            if (!self || self->m_pageSerial != serial) {
                return;
            }
            action(self->m_router, std::forward<decltype(args)>(args)...);
            self->scheduleRebuild();
        };
    };
    auto onCreate = bind([kind](SectionRouter& r) { r.create(kind); });
    auto onView = bind([kind](SectionRouter& r, const QString& id) { r.view(kind, id); });
    // The id may be empty: from the details of cus-7, an empty id still opens the editor on cus-7.
    auto onEdit = bind([kind](SectionRouter& r, const QString& id) { r.edit(kind, id); });
    auto onBack = bind([kind](SectionRouter& r) { r.pageBack(kind); });
    auto onCancel = bind([kind](SectionRouter& r) { r.cancel(kind); });
    auto onSaved = bind([kind](SectionRouter& r) { r.saved(kind); });

    switch (kind) {
    case PageKind::NewSalePage:
        ctx.showHistory = nav.showSalesHistory;
        ctx.showOrders = nav.showOrders;
        ctx.viewSaleId = nav.viewSaleId;
        ctx.editSaleId = nav.editSaleId;
        // Refreshing the stock section raises this counter, for example from 0 to 1, which tells
        // the sale page to reload.
        ctx.reloadCounter = nav.posReloadCounter;
        ctx.onShowHistoryChanged = bind([](SectionRouter& r, bool show) { r.showHistoryChanged(show); });
        ctx.onShowOrdersChanged = bind([](SectionRouter& r, bool show) { r.showOrdersChanged(show); });
        ctx.onViewSale = bind([](SectionRouter& r, const OptionalId& id) { r.viewSale(id); });
        ctx.onEditSale = bind([](SectionRouter& r, const OptionalId& id) { r.editSale(id); });
        break;
    case PageKind::StockPage:
        ctx.reloadCounter = nav.posReloadCounter;
        ctx.onCreate = onCreate;
        ctx.onImport = bind([kind](SectionRouter& r) { r.startImport(kind); });
        ctx.onView = onView;
        ctx.onEdit = onEdit;
        ctx.onRestock = bind([kind](SectionRouter& r, const QString& id) { r.restock(kind, id); });
        ctx.onItemDeleted = bind([](SectionRouter& r) { r.stockChanged(); });
        ctx.onStockChanged = ctx.onItemDeleted;
        break;
    case PageKind::ShowStockPage:
        ctx.onBack = onBack;
        ctx.onEdit = onEdit;
        ctx.onRestock = bind([kind](SectionRouter& r, const QString& id) { r.restock(kind, id); });
        // The id here is the restock's, not the item's: from item-1, passing mov-2 gives an editor
        // with recordId item-1 and restockId mov-2.
        ctx.onEditRestock = bind([kind](SectionRouter& r, const QString& id) { r.editRestock(kind, id); });
        break;
    case PageKind::NewStockPage:
    case PageKind::EditStockPage:
    case PageKind::RestockStockPage:
    case PageKind::EditRestockStockPage:
        ctx.onCancel = onCancel;
        ctx.onSaved = onSaved;
        break;
    case PageKind::ImportStockPage:
        ctx.onCancel = onCancel;
        ctx.onSaved = onSaved;
        // Back leaves the import the way cancel does, and a finished import counts as a save.
        ctx.onBack = onCancel;
        ctx.onImported = onSaved;
        break;
    case PageKind::PurchasingPage:
    case PageKind::FinancePage:
    case PageKind::EmployeePage:
    case PageKind::CustomerPage:
    case PageKind::SupplierPage:
        ctx.onCreate = onCreate;
        ctx.onView = onView;
        ctx.onEdit = onEdit;
        break;
    case PageKind::NewPurchasePage:
    case PageKind::NewTransactionPage:
    case PageKind::NewEmployeePage:
    case PageKind::NewCustomerPage:
    case PageKind::NewSupplierPage:
    case PageKind::EditPurchasePage:
    case PageKind::EditTransactionPage:
    case PageKind::EditEmployeePage:
    case PageKind::EditCustomerPage:
    case PageKind::EditSupplierPage:
        ctx.onCancel = onCancel;
        ctx.onSaved = onSaved;
        break;
    case PageKind::ShowPurchasePage:
    case PageKind::ShowTransactionPage:
    case PageKind::ShowEmployeePage:
    case PageKind::ShowCustomerPage:
    case PageKind::ShowSupplierPage:
        ctx.onBack = onBack;
        ctx.onEdit = onEdit;
        break;
    // One page serves the list, details and editors, so the sub-state travels in these fields and
    // opening doc-1 updates the page in place without another load.
    case PageKind::DocumentsPage:
        ctx.viewId = nav.viewDocumentId;
        ctx.editId = nav.editDocumentId;
        ctx.creating = nav.creatingDocument;
        ctx.onCreate = onCreate;
        ctx.onView = onView;
        ctx.onEdit = onEdit;
        ctx.onCancel = onCancel;
        ctx.onSaved = onSaved;
        break;
    case PageKind::SettingsPage: {
        ctx.section = nav.settingsSection;
        // The shell's own business decides; the root's is asked only when the shell holds none,
        // and with neither the user is not an owner.
        ctx.isOwner = m_business ? m_business->isOwner() : (m_args.business && m_args.business->isOwner());
        ctx.onSectionChanged = bind([](SectionRouter& r, SettingsSection section) { r.sectionChanged(section); });
        // Not bound to the serial: a settings change that completes after the page was replaced
        // must still reach the shell.
        ctx.onBusinessUpdated = [self](const BusinessSettingsRecord& record) {
            if (self) {
                self->updateBusinessFromSettings(record);
            } else {
                // The currency is app-wide, so it is applied even when the shell is gone.
                CurrencyFormatter::setCurrency(record.currencyCode);
            }
        };
        // Looks up m_args when called, so it uses the handler from the latest setArgs; the
        // returned task is not awaited.
        ctx.onLogout = [self] {
            if (self && self->m_args.onLogout) {
                self->m_args.onLogout();
            }
        };
        ctx.onOpenBusinessSelection = [self] {
            if (self && self->m_args.onSwitchBusiness) {
                self->m_args.onSwitchBusiness();
            }
        };
        break;
    }
    // Other kinds, such as the dashboard, need only the common fields set above.
    default:
        break;
    }
    return ctx;
}
