/*
 * Shows a business's purchase orders in a list panel and carries out the actions on them. Data
 * flows one way: a load fills m_orders, ordersChanged derives the search keys, cards and supplier
 * choices from it, and rebuild filters and refreshes the panel, which asks back for row widgets by
 * position. A change of m_orders must be followed by ordersChanged and then rebuild, because the
 * keys and the filtered positions index into it. The network actions are coroutines that work on a
 * copy of the context and hold the page by QPointer, since it may be destroyed while they wait.
 */
#include "app/purchasing/ui/pages/purchasing_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/ui/pages/purchase_output.hpp"
#include "app/purchasing/ui/widgets/page_bits.hpp"
#include "app/purchasing/ui/widgets/record_list_panel.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

using namespace purchasing_ui;

namespace {


// A status not named here, such as "Draft", stays grey at 0.12 opacity.
QWidget* statusBadge(const QString& status) {
    // The text colour, and the colour whose tint fills the pill with its opacity.
    ColorRole color = ColorRole::grey;
    // Equal to the text colour unless a branch sets it apart, as "Partial" and "Cancelled" do.
    ColorRole tint = color;
    double opacity = 0.12;
    if (status == QLatin1String("Received")) {
        color = tint = ColorRole::success;
    } else if (status == QLatin1String("Partial")) {
        color = ColorRole::amber;
        tint = ColorRole::warning;
    } else if (status == QLatin1String("Cancelled")) {
        color = ColorRole::danger;
        tint = ColorRole::dangerSoft;
    } else if (status == QLatin1String("Ordered")) {
        color = tint = ColorRole::accent;
        opacity = 0.1;
    }
    auto* badge = new ui::Badge(status, color);
    badge->setTint(tint);
    badge->setFill(opacity);
    return badge;
}

// For a status other than "Paid" and "Partial", such as "Unpaid", the badge gets ColorRole::none.
QWidget* paymentBadge(const QString& status) {
    ColorRole color = ColorRole::none;
    if (status == QLatin1String("Paid")) {
        color = ColorRole::success;
    } else if (status == QLatin1String("Partial")) {
        color = ColorRole::amber;
    }
    return new ui::Badge(status, color);
}

// The cell is made without a parent, so the caller has to take it over; the layouts make the
// labels and the tile its children.
QWidget* idCell(const PurchaseOrderRecord& order) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(10);
    row->addWidget(new ui::IconTile(AppIcons::purchasing, 32, ColorRole::accent));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ui::ElidedLabel(order.displayId(), {.medium = true, .pixelSize = 12}));
    // Singular for exactly one: 1 gives "1 item", 0 gives "0 items".
    texts->addWidget(new ui::ElidedLabel(
        QStringLiteral("%1 %2").arg(order.itemCount).arg(order.itemCount == 1 ? "item" : "items"),
        {.muted = true, .pixelSize = 11}));
    row->addLayout(texts, 1);
    return cell;
}

} // namespace

// Wires the panel and draws the state before the first answer: no orders, m_loading true. Nothing
// is fetched here; that begins with load().
PurchasingPage::PurchasingPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("PurchasingPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    RecordListPanel::Config config;
    // These constants serve as menu text and as filter value: filteredIndexes compares the panel's
    // choice with them to see that a filter is off.
    config.firstAll = kAllSuppliers;
    config.secondAll = kAllStatus;
    // Apart from the first, the choices are compared with order.status exactly, so spelling and
    // case must match the stored statuses.
    config.secondChoices = {kAllStatus,           QStringLiteral("Draft"),   QStringLiteral("Ordered"),
                            QStringLiteral("Received"), QStringLiteral("Partial"), QStringLiteral("Cancelled")};
    config.searchHint = QStringLiteral("Search purchase orders...");
    config.emptyText = QStringLiteral("No purchase orders found.");
    config.noun = QStringLiteral("purchase orders");
    // tableCells must return its widgets in this order; the last, untitled column holds the row's
    // action button.
    config.columns = {{QStringLiteral("PO ID"), 1.4, true, true},   {QStringLiteral("Supplier"), 2.2, false},
                      {QStringLiteral("Date"), 1.5, true, true},    {QStringLiteral("Items"), 1.0, false, true},
                      {QStringLiteral("Amount"), 1.5, true, true},  {QStringLiteral("Payment"), 1.2, false},
                      {QStringLiteral("Status"), 1.3, false}, {QString(), 0, false}};
    m_panel = new RecordListPanel(config, this);
    outer->addWidget(m_panel);
    // The panel counts rows within the filtered list, so the index goes through m_filtered first:
    // with m_filtered = {2, 5}, row 1 shows m_orders[5].
    m_panel->setBuilders([this](int i) { return tableCells(m_orders[m_filtered[i]]); },
                         [this](int i) { return listEntry(m_orders[m_filtered[i]]); });
    connect(m_panel, &RecordListPanel::filtersChanged, this, &PurchasingPage::rebuild);
    connect(m_panel, &RecordListPanel::addRequested, this, [this] {
        // The callback is optional, and calling an empty one must be avoided.
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    connect(m_panel, &RecordListPanel::exportExcelRequested, this, &PurchasingPage::exportExcel);
    connect(m_panel, &RecordListPanel::exportPdfRequested, this, &PurchasingPage::exportPdf);
    // Gives the panel its zero cards and the "All Suppliers" choice before rebuild reads the
    // filters for the first time.
    ordersChanged();
    rebuild();
}

void PurchasingPage::load() {
    // The task is not awaited: a QCoro task starts running at once, and loadPurchases turns a
    // failed request into m_error itself.
    loadPurchases();
}

// Puts the page back into its loading state. ordersChanged comes right after the clear so that
// keys, cards and supplier choices do not outlive the orders they came from.
void PurchasingPage::forgetLoaded() {
    m_orders.clear();
    ordersChanged();
    m_error.reset();
    m_loading = true;
    rebuild();
}

QCoro::Task<void> PurchasingPage::loadPurchases() {
    // Kept for the check after the wait: when isCurrentLoad no longer accepts this number, the
    // answer is dropped instead of replacing newer data.
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        // Without a session nothing is sent; the hint takes the place of an error, and orders
        // loaded earlier are cleared.
        m_error = kNoSession;
        m_orders.clear();
        ordersChanged();
        rebuild();
        co_return;
    }
    // Drawn before the request goes out. On a reload m_orders keeps its old content until the
    // answer comes.
    m_loading = true;
    m_error.reset();
    rebuild();
    QPointer self(this);
    try {
        QList<PurchaseOrderRecord> orders = co_await ctx.clients->purchasing.listPurchases(ctx.accessToken, ctx.businessId);
        // The pointer is tested first because isCurrentLoad is a call on the page itself.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_orders = std::move(orders);
        ordersChanged();
        m_loading = false;
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        // m_orders is left as it was; the failure shows through m_error alone.
        m_error = errorText(error);
    }
    rebuild();
}

// Lower-cases the searched texts once per change of the orders instead of at each filtering. Entry
// i of m_searchKeys belongs to m_orders[i], which filteredIndexes relies on.
void PurchasingPage::ordersChanged() {
    m_searchKeys.clear();
    m_searchKeys.reserve(m_orders.size());
    for (const PurchaseOrderRecord& order : m_orders) {
        m_searchKeys.append({order.id.toLower(), order.displayId().toLower(), order.supplierName.toLower()});
    }
    m_panel->setCards(cards());
    m_panel->setFirstChoices(supplierChoices());
}

// An order must pass status, supplier and search together. The two filters compare exactly, the
// search ignores case.
QList<int> PurchasingPage::filteredIndexes() const {
    // The search text is not trimmed: an empty one passes every order.
    const QString search = m_panel->searchText().toLower();
    const QString status = m_panel->secondFilter();
    const QString supplier = m_panel->firstFilter();
    const bool anyStatus = status == kAllStatus;
    const bool anySupplier = supplier == kAllSuppliers;
    QList<int> passing;
    for (int i = 0; i < m_orders.size(); ++i) {
        const PurchaseOrderRecord& order = m_orders[i];
        // With "Draft" chosen an "Ordered" order drops out whatever its supplier; with both
        // filters on their "all" entry no order is dropped here.
        if ((!anyStatus && status != order.status) || (!anySupplier && supplier != order.supplierName)) {
            continue;
        }
        const auto& keys = m_searchKeys[i];
        // The three texts are searched separately, so a search cannot match across the end of one
        // and the start of the next.
        if (search.isEmpty() || keys[0].contains(search) || keys[1].contains(search) || keys[2].contains(search)) {
            passing.append(i);
        }
    }
    return passing;
}

// Gives copies from all pages of the list, not just the page on show, which is what the exports
// need.
QList<PurchaseOrderRecord> PurchasingPage::filteredOrders() const {
    QList<PurchaseOrderRecord> orders;
    for (int i : filteredIndexes()) {
        orders.append(m_orders[i]);
    }
    return orders;
}

// Counts over all loaded orders, whatever the filters say. One "Cancelled", four "Draft" and seven
// "Ordered" orders give 12 active, 4 pending and 0 received.
QList<SummaryCardData> PurchasingPage::cards() const {
    int active = 0;
    int drafts = 0;
    int received = 0;
    double spend = 0;
    for (const PurchaseOrderRecord& order : m_orders) {
        // The same condition as canEdit, so drafts and cancelled orders count as active too.
        if (order.status != QLatin1String("Received") && order.status != QLatin1String("Deleted")) {
            ++active;
        }
        if (order.status == QLatin1String("Draft")) {
            ++drafts;
        }
        if (order.status == QLatin1String("Received")) {
            ++received;
        }
        spend += order.total;
    }
    return {
        {QStringLiteral("ACTIVE POS"), QString::number(active), QString(), true, AppIcons::purchasing,
         ColorRole::warning, QStringLiteral("purchase orders")},
        {QStringLiteral("PENDING APPROVAL"), QString::number(drafts), QString(), false, 0xe8b5 /* schedule */,
         ColorRole::danger, QStringLiteral("awaiting review")},
        {QStringLiteral("RECEIVED"), QString::number(received), QString(), true, AppIcons::success,
         ColorRole::success, QStringLiteral("delivered orders")},
        {QStringLiteral("TOTAL SPEND"), ui::_currencyText(spend), QString(), true, 0xe227 /* attach_money */,
         ColorRole::purple, QStringLiteral("this period")},
    };
}

// Lists suppliers in the order they first appear; the set just answers whether a name was seen, as
// QSet keeps no order. Names differing in case stay separate choices, in line with the filter's
// exact comparison.
QStringList PurchasingPage::supplierChoices() const {
    QStringList choices{kAllSuppliers};
    QSet<QString> seen;
    for (const PurchaseOrderRecord& order : m_orders) {
        if (!order.supplierName.isEmpty() && !seen.contains(order.supplierName)) {
            seen.insert(order.supplierName);
            choices.append(order.supplierName);
        }
    }
    return choices;
}

// m_filtered must be renewed before refresh, because the row builders read it and the count passed
// on bounds the positions they are asked for.
void PurchasingPage::rebuild() {
    m_filtered = filteredIndexes();
    m_panel->setLoading(m_loading);
    m_panel->setError(m_error);
    m_panel->refresh(static_cast<int>(m_filtered.size()));
}

// View, share and print are offered for every status; edit and delete only where canEdit agrees.
QWidget* PurchasingPage::actionsFor(const PurchaseOrderRecord& order) {
    QList<ui::MenuEntry> entries{{QStringLiteral("view"), PageIcons::view, QStringLiteral("View")}};
    if (canEdit(order.status)) {
        entries.append({QStringLiteral("edit"), PageIcons::edit, QStringLiteral("Edit")});
    }
    entries.append({QStringLiteral("sharePdf"), PageIcons::share, QStringLiteral("Share PDF")});
    entries.append({QStringLiteral("printThermal"), PageIcons::print, QStringLiteral("Print Thermal")});
    if (canEdit(order.status)) {
        entries.append({QStringLiteral("delete"), PageIcons::deleteOutline, QStringLiteral("Delete"), true});
    }
    auto* button = new ui::RowActionsButton(entries);
    // The id is captured by value: a reload replaces m_orders, and a reference to the order would
    // dangle while the button still exists.
    connect(button, &ui::RowActionsButton::chosen, this, [this, id = order.id](const QString& value) { rowAction(id, value); });
    return button;
}

// Without its callback, "view" or "edit" matches no later branch and does nothing.
void PurchasingPage::rowAction(const QString& id, const QString& value) {
    if (value == QLatin1String("view") && context().onView) {
        context().onView(id);
    } else if (value == QLatin1String("edit") && context().onEdit) {
        context().onEdit(id);
    } else if (value == QLatin1String("sharePdf")) {
        // Sharing and printing run on unawaited; each reports its own outcome in a toast.
        sharePurchasePdf(id);
    } else if (value == QLatin1String("printThermal")) {
        printPurchaseThermal(id);
    } else if (value == QLatin1String("delete")) {
        // The user may confirm after the page is gone, so the dialog gets a QPointer rather than
        // this. The captures live in the function object, not in the coroutine, so that object
        // must last until its task ends.
        QPointer self(this);
        DeleteDialog::open(this, QStringLiteral("Delete Purchase"),
                           QStringLiteral("Delete this purchase order? This action cannot be undone."),
                           [self, id]() -> QCoro::Task<void> {
                               if (self) {
                                   co_await self->deletePurchase(id);
                               }
                           });
    }
}

// Builds new widgets on each call, one per entry of the panel's columns and in the same order.
QList<QWidget*> PurchasingPage::tableCells(const PurchaseOrderRecord& order) {
    return {idCell(order),
            ui::_td(order.supplierName),
            ui::_td(ui::_dateText(order.createdAt)),
            ui::_td(QString::number(order.itemCount)),
            ui::_td(ui::_currencyText(order.total), {.medium = true}),
            ui::fittedBadgeCell(paymentBadge(order.paymentStatus)),
            ui::fittedBadgeCell(statusBadge(order.status)),
            actionsFor(order)};
}

// The stacked counterpart of tableCells for one order, with the same badges and the same action
// button.
QWidget* PurchasingPage::listEntry(const PurchaseOrderRecord& order) {
    auto* entry = new QWidget;
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new ui::IconTile(AppIcons::purchasing, 36, ColorRole::accent), 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(4);
    middle->addWidget(new ui::ElidedLabel(order.displayId(), {.bold = true}));
    middle->addWidget(new ui::ElidedLabel(order.supplierName, {.muted = true, .pixelSize = 12}));
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addWidget(statusBadge(order.status));
    badges->addWidget(paymentBadge(order.paymentStatus));
    badges->addStretch(1);
    middle->addLayout(badges);
    row->addLayout(middle, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    auto* amount = new ui::ElidedLabel(ui::_currencyText(order.total),
                                       {.bold = true, .alignment = Qt::AlignRight | Qt::AlignVCenter});
    auto* meta = new ui::ElidedLabel(
        QStringLiteral("%1 items - %2").arg(order.itemCount).arg(ui::_dateText(order.createdAt)),
        {.muted = true, .alignment = Qt::AlignRight | Qt::AlignVCenter, .pixelSize = 12});
    right->addWidget(amount);
    right->addWidget(meta);
    right->addWidget(actionsFor(order), 0, Qt::AlignRight);
    row->addLayout(right);
    return entry;
}

// The id is taken by value because a coroutine keeps its own copy of such a parameter; a reference
// could dangle after the first wait.
QCoro::Task<void> PurchasingPage::deletePurchase(QString id) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kSignInFirst, ToastType::error);
        co_return;
    }
    QPointer self(this);
    try {
        co_await ctx.clients->purchasing.deletePurchase(ctx.accessToken, ctx.businessId, id);
    } catch (const std::exception& error) {
        if (self) {
            showTopToast(self, errorText(error), ToastType::error);
        }
        // After a refusal the list is left as it is, without a reload.
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The reload is awaited first, so the toast appears over a list without the order. The page
    // may vanish during this wait too, hence the second check of self.
    co_await loadPurchases();
    if (self) {
        showTopToast(self, QStringLiteral("Purchase deleted successfully"));
    }
}

// Fetches the order and the settings anew, so the receipt does not rest on the list's older copy
// and a printer chosen meanwhile counts.
QCoro::Task<void> PurchasingPage::printPurchaseThermal(QString id) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kSignInFirst, ToastType::error);
        co_return;
    }
    QPointer self(this);
    try {
        PurchaseOrderRecord order = co_await ctx.clients->purchasing.getPurchase(ctx.accessToken, ctx.businessId, id);
        BusinessSettingsRecord settings = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId);
        // From here on the page is needed just for the toast, so printing goes on even when it has
        // been closed.
        co_await ThermalReceiptPrinter::printPurchaseReceipt(std::move(order), std::move(settings));
        if (self) {
            showTopToast(self, QStringLiteral("Purchase order sent to thermal printer."));
        }
    } catch (const ThermalPrinterException& error) {
        // This handler stands first so that the printer's own message reaches the user instead of
        // the general text below.
        if (self) {
            showTopToast(self, error.message(), ToastType::error);
        }
    } catch (const std::exception&) {
        if (self) {
            showTopToast(self, QStringLiteral("Could not print thermal receipt."), ToastType::error);
        }
    }
}

// Either fetch or the PDF step may fail; each failure ends in the same general toast, and no
// document is shared from partial data.
QCoro::Task<void> PurchasingPage::sharePurchasePdf(QString id) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kSignInFirst, ToastType::error);
        co_return;
    }
    QPointer self(this);
    try {
        const PurchaseOrderRecord order =
            co_await ctx.clients->purchasing.getPurchase(ctx.accessToken, ctx.businessId, id);
        const BusinessSettingsRecord settings =
            co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId);
        // The lambda gives the payments' dates the same wording as the dates in the list.
        const SharedPdf shared = co_await PdfInvoiceApi::generateAndShareInvoice(
            purchasePdfData(order, settings, [](const std::optional<QDateTime>& d) { return ui::_dateText(d); }));
        if (self) {
            showSharedFile(self, shared.path, shared.opened, QStringLiteral("Purchase Order ready to share."));
        }
    } catch (const std::exception&) {
        if (self) {
            showTopToast(self, QStringLiteral("Could not share PDF."), ToastType::error);
        }
    }
}

// Both filters are named even when they are on their "all" entry. The search text is not among
// them, although it narrows the exported rows.
ReportFilters PurchasingPage::exportFilters() const {
    return {{QStringLiteral("Status"), m_panel->secondFilter()}, {QStringLiteral("Supplier"), m_panel->firstFilter()}};
}

// The keys must match those in exportColumns. Count and amount stay numbers, so a workbook can
// hold them as numeric cells; the date goes out as text.
QList<ReportRow> PurchasingPage::exportRows(const QList<PurchaseOrderRecord>& orders) {
    QList<ReportRow> rows;
    rows.reserve(orders.size());
    for (const PurchaseOrderRecord& order : orders) {
        rows.append({{QStringLiteral("id"), order.displayId()},
                     {QStringLiteral("supplier"), order.supplierName},
                     {QStringLiteral("date"), ui::_dateText(order.createdAt)},
                     {QStringLiteral("items"), order.itemCount},
                     {QStringLiteral("amount"), order.total},
                     {QStringLiteral("paymentStatus"), order.paymentStatus},
                     {QStringLiteral("status"), order.status}});
    }
    return rows;
}

// Each first value names a key of exportRows; the order here is the order of the exported columns.
QList<ReportColumn> PurchasingPage::exportColumns() {
    using A = ReportColumn::Alignment;
    return {{QStringLiteral("id"), QStringLiteral("Purchase ID"), 1.3, A::left, false, true},
            {QStringLiteral("supplier"), QStringLiteral("Supplier"), 2.0, A::left, false, false},
            {QStringLiteral("date"), QStringLiteral("Date"), 1.3, A::left, false, false},
            {QStringLiteral("items"), QStringLiteral("Items"), 1.0, A::left, false, false},
            {QStringLiteral("amount"), QStringLiteral("Amount"), 1.5, A::left, true, true},
            {QStringLiteral("paymentStatus"), QStringLiteral("Payment"), 1.2, A::left, false, false},
            {QStringLiteral("status"), QStringLiteral("Status"), 1.2, A::left, false, false}};
}

// Takes the filtered orders as they stand at the click, across all pages.
void PurchasingPage::exportExcel() {
    ExportHelper::runExcelExport(this, exportFilters(), exportRows(filteredOrders()), exportColumns(),
                                 QStringLiteral("Purchasing_Report"));
}

void PurchasingPage::exportPdf() {
    // Unlike the Excel export, this one is also handed the token and the business id.
    const PageContext ctx = context();
    ExportHelper::runPdfExport(this, ctx.accessToken, ctx.businessId, exportFilters(), exportRows(filteredOrders()),
                               exportColumns(), QStringLiteral("Purchasing_Report"),
                               QStringLiteral("Purchasing Report"));
}
