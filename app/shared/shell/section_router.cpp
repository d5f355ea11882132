/*
 * Turns the shell's navigation fields into one page, a title and a back action, and changes those
 * fields when a page or bar reports an action. The callbacks write a single ShellNavigation, and
 * page(), title() and hasBackAction() work out their answers from it afresh, so nothing derived
 * has to be kept in step. Point of Sale and Stock have branches of their own, while the record
 * sections share a table of page kinds and titles plus recordFields(), which hands out references
 * to three fields. The tests in page(), title() and back() must keep one order, or back would
 * close something other than what is shown.
 */
#include "app/shared/shell/section_router.hpp"

#include <array>

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new section without a label. A value outside the enum falls through to the empty string.
QString settingsSectionLabel(SettingsSection section) {
    switch (section) {
    case SettingsSection::businessProfile:
        return QStringLiteral("Business Profile");
    case SettingsSection::drivers:
        return QStringLiteral("Printer Drivers");
    case SettingsSection::posTemplates:
        return QStringLiteral("PoS Templates");
    case SettingsSection::receiptTemplates:
        return QStringLiteral("Receipt Templates");
    case SettingsSection::notifications:
        return QStringLiteral("Notifications");
    case SettingsSection::apiKeys:
        return QStringLiteral("APIs");
    case SettingsSection::dangerZone:
        return QStringLiteral("Danger Zone");
    }
    return {};
}

QString pageKindName(PageKind kind) {
    // Indexed by the numeric value of PageKind, so the names must stand in the order of the
    // enumerators: ShowStockPage is 9 and names[9] is its name. A kind inserted in the enum but
    // not here shifts every later name by one.
    static const std::array<const char*, 32> names = {
        "None",           "DashboardPage",        "NewSalePage",         "StockPage",          "NewStockPage",
        "ImportStockPage", "EditRestockStockPage", "RestockStockPage",   "EditStockPage",      "ShowStockPage",
        "PurchasingPage", "NewPurchasePage",      "EditPurchasePage",    "ShowPurchasePage",   "FinancePage",
        "NewTransactionPage", "EditTransactionPage", "ShowTransactionPage", "EmployeePage",   "NewEmployeePage",
        "EditEmployeePage", "ShowEmployeePage",   "CustomerPage",        "NewCustomerPage",    "EditCustomerPage",
        "ShowCustomerPage", "SupplierPage",       "NewSupplierPage",     "EditSupplierPage",   "ShowSupplierPage",
        "DocumentsPage",  "SettingsPage",
    };
    // A negative value would wrap to a huge size_t, so the single upper bound check below covers
    // both ends.
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

QString Sections::label(int index) {
    static const std::array<const char*, kCount> labels = {
        "Dashboard", "Point of Sale", "Stock",     "Purchasing", "Finances",
        "Employee",  "Customers",     "Suppliers", "Documents",  "Settings",
    };
    // The index is signed and can come from selectDestination() unchecked, so both ends are tested
    // before the cast; 42 or -1 gives an empty string.
    return index >= 0 && index < kCount ? QString::fromLatin1(labels[static_cast<std::size_t>(index)]) : QString();
}

namespace {

/// Sections 3 to 7 share one pattern of pages: list, new, edit, details.
struct RecordSection {
    int section;
    PageKind list;
    PageKind create;
    PageKind edit;
    PageKind detail;
    const char* detailTitle;
    const char* editTitle;
    const char* createTitle;
};

// One row per record section, read by recordSectionOf() for pages and titles and by roleOf() for
// the reverse lookup. A new row also needs a case in recordFields(), because page() and title()
// use a section only when both know it.
constexpr std::array<RecordSection, 6> kRecordSections = {{
    {Sections::kPurchasing, PageKind::PurchasingPage, PageKind::NewPurchasePage, PageKind::EditPurchasePage,
     PageKind::ShowPurchasePage, "Purchase Order", "Edit Purchase", "New Purchase"},
    {Sections::kFinances, PageKind::FinancePage, PageKind::NewTransactionPage, PageKind::EditTransactionPage,
     PageKind::ShowTransactionPage, "Transaction", "Edit Transaction", "New Transaction"},
    {Sections::kEmployee, PageKind::EmployeePage, PageKind::NewEmployeePage, PageKind::EditEmployeePage,
     PageKind::ShowEmployeePage, "Employee", "Edit Employee", "New Employee"},
    {Sections::kCustomers, PageKind::CustomerPage, PageKind::NewCustomerPage, PageKind::EditCustomerPage,
     PageKind::ShowCustomerPage, "Customer", "Edit Customer", "New Customer"},
    {Sections::kSuppliers, PageKind::SupplierPage, PageKind::NewSupplierPage, PageKind::EditSupplierPage,
     PageKind::ShowSupplierPage, "Supplier", "Edit Supplier", "New Supplier"},
    // Documents keep the same titles and back order but one page for all states.
    {Sections::kDocuments, PageKind::DocumentsPage, PageKind::DocumentsPage, PageKind::DocumentsPage,
     PageKind::DocumentsPage, "Document", "Edit Document", "New Document"},
}};

// The pointer leads into the constant table and stays valid for the whole run. Sections 0, 1, 2
// and 9 have no row and give nullptr.
const RecordSection* recordSectionOf(int section) {
    for (const RecordSection& entry : kRecordSections) {
        if (entry.section == section) {
            return &entry;
        }
    }
    return nullptr;
}

/// The record section a page of sections 3 to 7 belongs to, and its role there.
enum class Role { none, list, create, edit, detail };

// The defaults are the answer for a kind without a role: section -1 makes recordFields() return
// nullopt, which is how cancel() ignores such a kind.
struct PageRole {
    int section = -1;
    Role role = Role::none;
};

PageRole roleOf(PageKind kind) {
    for (const RecordSection& entry : kRecordSections) {
        // The Documents row has the same kind in all four columns, so a match would always read as
        // the list role. Callers that accept DocumentsPage test for it themselves.
        if (entry.section == Sections::kDocuments) {
            continue;
        }
        if (kind == entry.list) {
            return {entry.section, Role::list};
        }
        if (kind == entry.create) {
            return {entry.section, Role::create};
        }
        if (kind == entry.edit) {
            return {entry.section, Role::edit};
        }
        if (kind == entry.detail) {
            return {entry.section, Role::detail};
        }
    }
    return {};
}

} // namespace

// The result holds references into m_state, so writing through it changes the navigation at once,
// even when the optional itself is a local copy. It must not outlive the router.
std::optional<SectionRouter::RecordFields> SectionRouter::recordFields(int section) {
    ShellNavigation& s = m_state;
    switch (section) {
    case Sections::kPurchasing:
        return RecordFields{s.creatingPurchase, s.viewPurchaseId, s.editPurchaseId};
    case Sections::kFinances:
        return RecordFields{s.creatingTransaction, s.viewTransactionId, s.editTransactionId};
    case Sections::kEmployee:
        return RecordFields{s.creatingEmployee, s.viewEmployeeId, s.editEmployeeId};
    case Sections::kCustomers:
        return RecordFields{s.creatingCustomer, s.viewCustomerId, s.editCustomerId};
    case Sections::kSuppliers:
        return RecordFields{s.creatingSupplier, s.viewSupplierId, s.editSupplierId};
    case Sections::kDocuments:
        return RecordFields{s.creatingDocument, s.viewDocumentId, s.editDocumentId};
    default:
        return std::nullopt;
    }
}

// Lets the const readers share the one switch above. The references that come back are still
// writable, so const callers must only read through them, as page(), title() and hasBackAction()
// do.
std::optional<SectionRouter::RecordFields> SectionRouter::recordFields(int section) const {
    return const_cast<SectionRouter*>(this)->recordFields(section);
}

PageSpec SectionRouter::page() const {
    const ShellNavigation& s = m_state;
    PageSpec spec;
    spec.section = s.selectedIndex;
    // Both the section and the refresh count are in the key, but no record id: section 6 after one
    // refresh gives "section-6-1", and opening a customer there leaves the key as it is.
    spec.key = QStringLiteral("section-%1-%2").arg(s.selectedIndex).arg(s.refreshCounter);
    switch (s.selectedIndex) {
    case Sections::kDashboard:
        spec.kind = PageKind::DashboardPage;
        spec.innerKey = QStringLiteral("dashboard-%1").arg(s.refreshCounter);
        return spec;
    case Sections::kPointOfSale:
        // The history, orders, sale details and sale editor states all stay on this one kind; they
        // show in title() and hasBackAction(), not in the spec.
        spec.kind = PageKind::NewSalePage;
        return spec;
    case Sections::kStock:
        // The order of these tests decides which page wins if several fields are set, and it
        // matches title() and back(). The callbacks from the stock list avoid that case by
        // clearing all stock fields first.
        if (s.creatingStock) {
            spec.kind = PageKind::NewStockPage;
        } else if (s.importingStock) {
            spec.kind = PageKind::ImportStockPage;
        } else if (s.editRestockId) {
            spec.kind = PageKind::EditRestockStockPage;
            // This page needs two ids: the stock item goes in recordId and the movement in
            // restockId. The other stock pages leave restockId empty.
            spec.recordId = s.editRestockItemId;
            spec.restockId = s.editRestockId;
        } else if (s.restockStockId) {
            spec.kind = PageKind::RestockStockPage;
            spec.recordId = s.restockStockId;
        } else if (s.editStockId) {
            spec.kind = PageKind::EditStockPage;
            spec.recordId = s.editStockId;
        } else if (s.viewStockId) {
            spec.kind = PageKind::ShowStockPage;
            spec.recordId = s.viewStockId;
        } else {
            spec.kind = PageKind::StockPage;
        }
        return spec;
    // Documents returns before the record lookup, so its kind is the same for list, form, editor
    // and details, and recordId stays empty.
    case Sections::kDocuments:
        spec.kind = PageKind::DocumentsPage;
        return spec;
    case Sections::kSettings:
        spec.kind = PageKind::SettingsPage;
        return spec;
    default:
        break;
    }
    // Only sections 3 to 7 and unknown indexes get this far. The table gives the page kinds and
    // recordFields() the state that picks one of them.
    const RecordSection* entry = recordSectionOf(s.selectedIndex);
    const auto fields = recordFields(s.selectedIndex);
    if (entry == nullptr || !fields) {
        return spec; // outside 0 to 9: an empty area
    }
    // Details win over the editor and the editor over the form. What counts is whether the
    // optional holds a value, not its text, so an id set to an empty string would still open the
    // page.
    if (fields->viewId) {
        spec.kind = entry->detail;
        spec.recordId = fields->viewId;
    } else if (fields->editId) {
        spec.kind = entry->edit;
        spec.recordId = fields->editId;
    } else if (fields->creating) {
        spec.kind = entry->create;
    } else {
        spec.kind = entry->list;
    }
    return spec;
}

QString SectionRouter::currentLabel() const {
    const int index = m_state.selectedIndex;
    if (index == Sections::kSettings) {
        return QStringLiteral("Settings / ") + settingsSectionLabel(m_state.settingsSection);
    }
    return Sections::label(index);
}

QString SectionRouter::title() const {
    const ShellNavigation& s = m_state;
    switch (s.selectedIndex) {
    case Sections::kPointOfSale:
        // The sale editor and details are tested before the two flags because viewSale() and
        // editSale() leave the flags set. With history on and a sale open the title is "Sale
        // Details", and it falls back to "Sales History" once the sale is closed.
        if (s.editSaleId) {
            return QStringLiteral("Edit Sale");
        }
        if (s.viewSaleId) {
            return QStringLiteral("Sale Details");
        }
        if (s.showOrders) {
            return QStringLiteral("Orders Fulfillment");
        }
        if (s.showSalesHistory) {
            return QStringLiteral("Sales History");
        }
        return currentLabel();
    case Sections::kStock:
        // Same order as the Stock branch of page(), so the title always names the page being
        // shown.
        if (s.creatingStock) {
            return QStringLiteral("New Stock Item");
        }
        if (s.importingStock) {
            return QStringLiteral("Import Stock");
        }
        if (s.editRestockId) {
            return QStringLiteral("Edit Restock");
        }
        if (s.restockStockId) {
            return QStringLiteral("Restock Item");
        }
        if (s.editStockId) {
            return QStringLiteral("Edit Stock Item");
        }
        if (s.viewStockId) {
            return QStringLiteral("Stock Item");
        }
        return currentLabel();
    default:
        break;
    }
    const RecordSection* entry = recordSectionOf(s.selectedIndex);
    const auto fields = recordFields(s.selectedIndex);
    if (entry != nullptr && fields) {
        if (fields->viewId) {
            return QString::fromLatin1(entry->detailTitle);
        }
        if (fields->editId) {
            return QString::fromLatin1(entry->editTitle);
        }
        if (fields->creating) {
            return QString::fromLatin1(entry->createTitle);
        }
    }
    // Reached by a record section showing its list, by Dashboard and Settings, and by an unknown
    // index, for which the label is empty.
    return currentLabel();
}

// Must cover every field that back() can clear; a field left out here would open a state without a
// back button.
bool SectionRouter::hasBackAction() const {
    const ShellNavigation& s = m_state;
    switch (s.selectedIndex) {
    case Sections::kPointOfSale:
        return s.showSalesHistory || s.showOrders || s.viewSaleId || s.editSaleId;
    case Sections::kStock:
        return s.creatingStock || s.importingStock || s.viewStockId || s.editStockId || s.restockStockId ||
               s.editRestockId;
    default:
        break;
    }
    const auto fields = recordFields(s.selectedIndex);
    return fields && (fields->creating || fields->viewId || fields->editId);
}

// Closes one thing per call. In Point of Sale with history on and a sale open, the first call
// clears the sale and shows the history, and the second clears the history and shows the till.
void SectionRouter::back() {
    ShellNavigation& s = m_state;
    switch (s.selectedIndex) {
    case Sections::kPointOfSale:
        if (s.editSaleId) {
            s.editSaleId.reset();
        } else if (s.viewSaleId) {
            s.viewSaleId.reset();
        } else if (s.showOrders) {
            s.showOrders = false;
        } else {
            // The last branch does not test its field. If nothing is open it clears a flag that is
            // already clear, so an extra call changes nothing.
            s.showSalesHistory = false;
        }
        return;
    case Sections::kStock:
        if (s.creatingStock) {
            s.creatingStock = false;
        } else if (s.importingStock) {
            s.importingStock = false;
        } else if (s.editRestockId) {
            s.editRestockId.reset();
            // The item id only has meaning beside the movement id, so the two are cleared
            // together. The details page gave up its own id when the restock editor opened, so
            // this leads to the stock list.
            s.editRestockItemId.reset();
        } else if (s.restockStockId) {
            s.restockStockId.reset();
        } else if (s.editStockId) {
            s.editStockId.reset();
        } else {
            s.viewStockId.reset();
        }
        return;
    default:
        break;
    }
    // Sections without record fields get nullopt and are left alone. In the others the reset
    // reaches m_state through the references.
    if (auto fields = recordFields(s.selectedIndex)) {
        if (fields->viewId) {
            fields->viewId.reset();
        } else if (fields->editId) {
            fields->editId.reset();
        } else {
            fields->creating = false;
        }
    }
}

// The index is stored without a range check; an unknown one makes page() answer PageKind::None and
// the label empty.
void SectionRouter::selectDestination(int index) {
    m_state.selectedIndex = index;
    if (index == Sections::kSettings) {
        // clearModuleState() carries settingsSection over, so the reset to the first settings
        // section has to be made here.
        m_state.settingsSection = SettingsSection::businessProfile;
    }
    clearModuleState();
}

// Starts from a default state and copies back what must survive, so a field added to
// ShellNavigation is cleared unless it is listed here. Both counters have to survive: a refresh
// count set back to 0 would repeat page keys already used.
void SectionRouter::clearModuleState() {
    ShellNavigation fresh;
    fresh.selectedIndex = m_state.selectedIndex;
    fresh.refreshCounter = m_state.refreshCounter;
    fresh.posReloadCounter = m_state.posReloadCounter;
    fresh.settingsSection = m_state.settingsSection;
    m_state = fresh;
}

// Leaves flags and ids alone, so an open record stays open under the new key.
void SectionRouter::refresh() {
    ++m_state.refreshCounter;
    if (m_state.selectedIndex == Sections::kPointOfSale || m_state.selectedIndex == Sections::kStock) {
        ++m_state.posReloadCounter;
    }
}

// Run before a stock list callback sets its own field, which keeps at most one stock state open
// after it.
void SectionRouter::clearStockStates() {
    ShellNavigation& s = m_state;
    s.creatingStock = false;
    s.importingStock = false;
    s.viewStockId.reset();
    s.editStockId.reset();
    s.restockStockId.reset();
    s.editRestockId.reset();
    s.editRestockItemId.reset();
}

// Takes effect only for list kinds and DocumentsPage; a call tagged with a form, editor or details
// kind falls through unchanged.
void SectionRouter::create(PageKind from) {
    if (from == PageKind::StockPage) {
        clearStockStates();
        m_state.creatingStock = true;
        return;
    }
    const PageRole role = roleOf(from);
    // roleOf() skips Documents and would give section -1, so its section is filled in by hand.
    const int section = from == PageKind::DocumentsPage ? Sections::kDocuments : role.section;
    if ((role.role == Role::list || from == PageKind::DocumentsPage)) {
        if (auto fields = recordFields(section)) {
            fields->creating = true;
            fields->viewId.reset();
            fields->editId.reset();
        }
    }
}

void SectionRouter::startImport(PageKind from) {
    if (from == PageKind::StockPage) {
        clearStockStates();
        m_state.importingStock = true;
    }
}

// Setting the view id also clears the other two fields of the section, so a form or editor left
// open does not come back when the details close.
void SectionRouter::view(PageKind from, const QString& id) {
    if (from == PageKind::StockPage) {
        clearStockStates();
        m_state.viewStockId = id;
        return;
    }
    const PageRole role = roleOf(from);
    const int section = from == PageKind::DocumentsPage ? Sections::kDocuments : role.section;
    if (role.role == Role::list || from == PageKind::DocumentsPage) {
        if (auto fields = recordFields(section)) {
            fields->viewId = id;
            fields->editId.reset();
            fields->creating = false;
        }
    }
}

void SectionRouter::edit(PageKind from, const QString& id) {
    if (from == PageKind::StockPage) {
        clearStockStates();
        m_state.editStockId = id;
        return;
    }
    // The details page passes no id, so the one in the view field is moved over and the argument
    // is ignored. If no item is open, both fields end up empty and the list shows.
    if (from == PageKind::ShowStockPage) {
        m_state.editStockId = m_state.viewStockId;
        m_state.viewStockId.reset();
        return;
    }
    const PageRole role = roleOf(from);
    if (role.role == Role::list || from == PageKind::DocumentsPage) {
        if (auto fields = recordFields(from == PageKind::DocumentsPage ? Sections::kDocuments : role.section)) {
            fields->editId = id;
            fields->viewId.reset();
            fields->creating = false;
        }
    } else if (role.role == Role::detail) {
        if (auto fields = recordFields(role.section)) {
            // The copy must come before the reset, or the id would be lost. As it is moved and not
            // shared, leaving the editor leads to the list, not back to the details.
            fields->editId = fields->viewId;
            fields->viewId.reset();
            fields->creating = false;
        }
    }
}

void SectionRouter::restock(PageKind from, const QString& id) {
    if (from == PageKind::StockPage) {
        clearStockStates();
        m_state.restockStockId = id;
    } else if (from == PageKind::ShowStockPage) {
        m_state.restockStockId = m_state.viewStockId;
        m_state.viewStockId.reset();
    }
}

// Accepted only from the item's details, since the item id is taken from viewStockId and the
// argument names just the movement.
void SectionRouter::editRestock(PageKind from, const QString& restockId) {
    if (from == PageKind::ShowStockPage) {
        m_state.editRestockId = restockId;
        m_state.editRestockItemId = m_state.viewStockId;
        m_state.viewStockId.reset();
    }
}

// The page key does not use this counter, so the stock page on screen is not rebuilt by it.
void SectionRouter::stockChanged() {
    ++m_state.posReloadCounter;
}

void SectionRouter::pageBack(PageKind from) {
    if (from == PageKind::ShowStockPage) {
        m_state.viewStockId.reset();
        return;
    }
    if (from == PageKind::ImportStockPage) {
        m_state.importingStock = false;
        return;
    }
    const PageRole role = roleOf(from);
    if (role.role == Role::detail) {
        // Dereferenced without a check because roleOf() gives the detail role only for sections 3
        // to 7, and recordFields() has a case for each of them.
        recordFields(role.section)->viewId.reset();
    }
}

// Chooses by the page that called, not by the selected section, so a call that arrives after the
// user moved on clears only fields of the caller's own section.
void SectionRouter::cancel(PageKind from) {
    ShellNavigation& s = m_state;
    switch (from) {
    case PageKind::NewStockPage:
        s.creatingStock = false;
        return;
    case PageKind::ImportStockPage:
        s.importingStock = false;
        return;
    case PageKind::EditStockPage:
        s.editStockId.reset();
        return;
    case PageKind::RestockStockPage:
        s.restockStockId.reset();
        return;
    case PageKind::EditRestockStockPage:
        s.editRestockId.reset();
        s.editRestockItemId.reset();
        return;
    // One kind stands for form, editor and details here, so the caller cannot tell which is open
    // and all three fields are cleared.
    case PageKind::DocumentsPage:
        s.creatingDocument = false;
        s.viewDocumentId.reset();
        s.editDocumentId.reset();
        return;
    default:
        break;
    }
    const PageRole role = roleOf(from);
    // Kinds without a role carry section -1 and stop at the check below. List and detail kinds
    // pass it but match neither branch.
    auto fields = recordFields(role.section);
    if (!fields) {
        return;
    }
    if (role.role == Role::create) {
        fields->creating = false;
        fields->viewId.reset();
        fields->editId.reset();
    } else if (role.role == Role::edit) {
        fields->editId.reset();
    }
}

// A saved form closes just as a cancelled one does; the counters are not raised, so the page key
// stays the same.
void SectionRouter::saved(PageKind from) {
    cancel(from);
}

// Switching history on switches orders off, but switching it off leaves orders alone, so a late
// "false" from one view cannot close the other.
void SectionRouter::showHistoryChanged(bool show) {
    m_state.showSalesHistory = show;
    if (show) {
        m_state.showOrders = false;
    }
}

void SectionRouter::showOrdersChanged(bool show) {
    m_state.showOrders = show;
    if (show) {
        m_state.showSalesHistory = false;
    }
}

// nullopt closes the details. The editor is closed in either case, while the history and orders
// flags stay and decide what shows underneath.
void SectionRouter::viewSale(const OptionalId& id) {
    m_state.viewSaleId = id;
    m_state.editSaleId.reset();
}

void SectionRouter::editSale(const OptionalId& id) {
    m_state.editSaleId = id;
    m_state.viewSaleId.reset();
}

void SectionRouter::sectionChanged(SettingsSection section) {
    m_state.settingsSection = section;
}
