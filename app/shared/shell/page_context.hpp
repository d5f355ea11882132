#pragma once

// What the shell hands every page it builds inside a section: the session
// token, the business id the shell resolved, the constant API clients, the
// page's arguments and the callbacks through which it moves the section
// between its list, forms and details. A callback that is empty was not
// given: the page then handles that step itself (its own top bar when
// `standalone` is set).

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/customers/api/customer_api_client.hpp"
#include "app/dashboard/api/dashboard_api_client.hpp"
#include "app/documents/api/documents_api_client.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/notifications/api/push_registration_api_client.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/purchasing/api/purchasing_api_client.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/shell/section_router.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/suppliers/api/supplier_api_client.hpp"

#include <QString>

#include <functional>

/// The stateless API clients, one constant instance of each for the whole app.
struct AppClients {
    AuthApiClient auth;
    CustomerApiClient customers;
    SupplierApiClient suppliers;
    StockApiClient stock;
    DocumentsApiClient documents;
    EmployeeApiClient employees;
    FinanceApiClient finance;
    PosApiClient pos;
    PurchasingApiClient purchasing;
    SettingsApiClient settings;
    DashboardApiClient dashboard;
    PushRegistrationApiClient push;

    static const AppClients& instance();
};

struct PageContext {
    PageKind kind = PageKind::None;
    /// The section's key ("section-2-0"); a page built under a new key loads afresh.
    QString key;
    /// The dashboard's own key ("dashboard-0"); empty elsewhere.
    QString innerKey;
    /// The shell's title for this page.
    QString title;

    QString accessToken;
    QString businessId;
    const AppClients* clients = &AppClients::instance();
    /// Set when the page is shown on its own and draws its own top bar; the
    /// shell always clears it.
    bool standalone = true;

    /// Edit and detail pages: the record's id. Restock pages: the stock item's id.
    OptionalId recordId;
    /// `EditRestockStockPage`: the restock movement.
    OptionalId restockId;

    // `NewSalePage`
    bool showHistory = false;
    bool showOrders = false;
    OptionalId viewSaleId;
    OptionalId editSaleId;
    /// The till reloads its products when this changes.
    int reloadCounter = 0;

    // `DocumentsPage`
    OptionalId viewId;
    OptionalId editId;
    bool creating = false;

    // `SettingsPage`
    SettingsSection section = SettingsSection::businessProfile;
    bool isOwner = false;

    // Callbacks; which ones a page gets depends on its kind.
    std::function<void()> onCreate;
    std::function<void()> onImport;
    /// List pages: the record's id.
    std::function<void(const QString& id)> onView;
    /// List pages pass the record's id; detail pages pass an empty text.
    std::function<void(const QString& id)> onEdit;
    /// The stock list passes the item's id; the item's details an empty text.
    std::function<void(const QString& id)> onRestock;
    std::function<void(const QString& restockId)> onEditRestock;
    std::function<void()> onItemDeleted;
    std::function<void()> onStockChanged;
    std::function<void()> onBack;
    std::function<void()> onCancel;
    std::function<void()> onSaved;
    std::function<void()> onImported;
    std::function<void(bool show)> onShowHistoryChanged;
    std::function<void(bool show)> onShowOrdersChanged;
    std::function<void(const OptionalId& saleId)> onViewSale;
    std::function<void(const OptionalId& saleId)> onEditSale;
    std::function<void(SettingsSection section)> onSectionChanged;
    std::function<void(const BusinessSettingsRecord& record)> onBusinessUpdated;
    std::function<void()> onLogout;
    std::function<void()> onOpenBusinessSelection;

    /// The token and the business are both present.
    bool hasSession() const { return !accessToken.isEmpty() && !businessId.isEmpty(); }
    /// The same token and business as `previous`, but another record (a
    /// page reloads for it itself; a new session reloads through the base).
    bool otherRecordInSession(const PageContext& previous) const {
        return previous.accessToken == accessToken && previous.businessId == businessId &&
               previous.recordId != recordId;
    }
};
