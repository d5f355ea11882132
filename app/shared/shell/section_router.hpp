#pragma once

// The navigation state of the shell's ten sections and the choice of the one
// page that fits it. Pages move between a section's list, form, editor and
// details only through the callbacks the shell hands them; each callback
// lands in one method here, tagged with the kind of page that called. Plain
// state without widgets: the shell's widget layer builds what `page()` says.

#include <QString>

#include <optional>

/// The settings sections, in their order.
enum class SettingsSection { businessProfile, drivers, posTemplates, receiptTemplates, notifications, apiKeys, dangerZone };

QString settingsSectionLabel(SettingsSection section);

/// Every page the shell can build inside a section.
enum class PageKind {
    None,
    DashboardPage,
    NewSalePage,
    StockPage,
    NewStockPage,
    ImportStockPage,
    EditRestockStockPage,
    RestockStockPage,
    EditStockPage,
    ShowStockPage,
    PurchasingPage,
    NewPurchasePage,
    EditPurchasePage,
    ShowPurchasePage,
    FinancePage,
    NewTransactionPage,
    EditTransactionPage,
    ShowTransactionPage,
    EmployeePage,
    NewEmployeePage,
    EditEmployeePage,
    ShowEmployeePage,
    CustomerPage,
    NewCustomerPage,
    EditCustomerPage,
    ShowCustomerPage,
    SupplierPage,
    NewSupplierPage,
    EditSupplierPage,
    ShowSupplierPage,
    DocumentsPage,
    SettingsPage,
};

/// The class name of a page kind, as "ShowStockPage".
QString pageKindName(PageKind kind);

namespace Sections {
inline constexpr int kDashboard = 0;
inline constexpr int kPointOfSale = 1;
inline constexpr int kStock = 2;
inline constexpr int kPurchasing = 3;
inline constexpr int kFinances = 4;
inline constexpr int kEmployee = 5;
inline constexpr int kCustomers = 6;
inline constexpr int kSuppliers = 7;
inline constexpr int kDocuments = 8;
inline constexpr int kSettings = 9;
inline constexpr int kCount = 10;

/// The sidebar's label of a section; "" outside 0 to 9.
QString label(int index);
} // namespace Sections

using OptionalId = std::optional<QString>;

/// The shell's navigation fields. Flags start cleared, ids empty, counters 0.
struct ShellNavigation {
    int selectedIndex = 0;
    int refreshCounter = 0;
    // Point of Sale
    bool showSalesHistory = false;
    bool showOrders = false;
    OptionalId viewSaleId;
    OptionalId editSaleId;
    int posReloadCounter = 0;
    // Stock
    bool creatingStock = false;
    bool importingStock = false;
    OptionalId viewStockId;
    OptionalId editStockId;
    OptionalId restockStockId;
    OptionalId editRestockId;
    OptionalId editRestockItemId;
    // Purchasing, Finances, Employee, Customers, Suppliers, Documents
    bool creatingPurchase = false;
    OptionalId viewPurchaseId;
    OptionalId editPurchaseId;
    bool creatingTransaction = false;
    OptionalId viewTransactionId;
    OptionalId editTransactionId;
    bool creatingEmployee = false;
    OptionalId viewEmployeeId;
    OptionalId editEmployeeId;
    bool creatingCustomer = false;
    OptionalId viewCustomerId;
    OptionalId editCustomerId;
    bool creatingSupplier = false;
    OptionalId viewSupplierId;
    OptionalId editSupplierId;
    bool creatingDocument = false;
    OptionalId viewDocumentId;
    OptionalId editDocumentId;
    // Settings
    SettingsSection settingsSection = SettingsSection::businessProfile;

    bool operator==(const ShellNavigation&) const = default;
};

/// What the section area shows now.
struct PageSpec {
    PageKind kind = PageKind::None;
    int section = 0;
    /// "section-" + index + "-" + refresh counter: a new key builds the page afresh.
    QString key;
    /// The dashboard's own key, "dashboard-" + refresh counter; empty elsewhere.
    QString innerKey;
    /// The record the page is about: the view or edit id, or the stock item of
    /// a restock page.
    OptionalId recordId;
    /// The restock movement of `EditRestockStockPage`.
    OptionalId restockId;
};

class SectionRouter {
public:
    const ShellNavigation& state() const { return m_state; }
    ShellNavigation& state() { return m_state; }

    PageSpec page() const;
    /// The top bar's title.
    QString title() const;
    /// The current section's label; "Settings / " and the settings section's
    /// label in section 9.
    QString currentLabel() const;
    /// The top bar shows its back button.
    bool hasBackAction() const;
    /// The top bar's back button: clears the first open thing of the section.
    void back();

    /// The sidebar or bottom bar chose a section (also the current one).
    void selectDestination(int index);
    /// Clears every flag and id of sections 1 to 8.
    void clearModuleState();
    /// The refresh action: a new page key, and a till reload in sections 1 and 2.
    void refresh();

    // The pages' callbacks, tagged with the kind of page that called.
    void create(PageKind from);
    void startImport(PageKind from);
    /// `onView` of a list page.
    void view(PageKind from, const QString& id);
    /// `onEdit`: a list page passes the record's id; a detail page passes
    /// nothing and moves its view id into the edit id.
    void edit(PageKind from, const QString& id = {});
    /// `onRestock`: the stock list passes the item's id; its detail page nothing.
    void restock(PageKind from, const QString& id = {});
    void editRestock(PageKind from, const QString& restockId);
    /// `onItemDeleted` and `onStockChanged` of the stock list, after an
    /// item was deleted: the till reloads its products the next time it is
    /// built. Saving a stock form does not raise it.
    void stockChanged();
    /// `onBack` of a detail page.
    void pageBack(PageKind from);
    void cancel(PageKind from);
    void saved(PageKind from);
    void showHistoryChanged(bool show);
    void showOrdersChanged(bool show);
    void viewSale(const OptionalId& id);
    void editSale(const OptionalId& id);
    void sectionChanged(SettingsSection section);

private:
    struct RecordFields {
        bool& creating;
        OptionalId& viewId;
        OptionalId& editId;
    };
    /// The three fields of sections 3 to 8.
    std::optional<RecordFields> recordFields(int section);
    std::optional<RecordFields> recordFields(int section) const;
    void clearStockStates();

    ShellNavigation m_state;
};
