/*
 * Shows the queue of open orders with its filters, figures and row actions, on top of the shared
 * sales list page. loadOrders() fills m_orders with the open sales; the header figures come from
 * that full list, while the rows and the match count come from filteredOrders(). Filter changes
 * and removed orders go through refreshList() without a new request. Row actions start coroutines
 * that copy the context before waiting, and check that the page still exists before touching it
 * again. Viewing and editing are handed to the host, whose changed context comes back through
 * contextChanged().
 */
#include "app/pos/ui/pages/orders_page/orders_page.hpp"

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/list_parts.hpp"
#include "app/pos/ui/pages/history_sale/selected_sale.hpp"
#include "app/pos/ui/pages/orders_page/confirm_delivery_dialog.hpp"
#include "app/pos/ui/pages/show_sale/sale_output.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace sales;

namespace {

// Shared by the "Out for delivery" card and the "Mark as Delivered" action, so both show the same
// glyph.
constexpr char16_t kDelivered = 0xe558; // local_shipping

QString orderTotal(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + wholeNumber(amount);
}

QString customerShown(const PosSaleRecord& order) {
    return order.customerName.isEmpty() ? QStringLiteral("Walk-in") : order.customerName;
}

QWidget* addressCell(const QString& address) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 8, 16, 8);
    if (address.trimmed().isEmpty()) {
        column->addWidget(textLabel(QStringLiteral("—"), 12, QFont::Normal, true));
        return box;
    }
    QLabel* label = textLabel(address, 12);
    label->setWordWrap(true);
    // Caps the cell at two wrapped lines plus 2 pixels, so a long address can't make its row much
    // taller than the others.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(label);
    return box;
}

QWidget* orderStatusBadge(const QString& status) {
    return badgeCell(status, orderStatusTone(status), QMargins(16, 12, 16, 12), QStringLiteral("orderStatusBadge"));
}

} // namespace

OrdersPage::OrdersPage(PageContext context, QWidget* parent)
    : SalesListPage(std::move(context), QStringLiteral("ordersPage"), kPageSize, parent) {
    m_emptyText = QStringLiteral("No active orders.");
    // Taken from the starting context, so a page opened with a sale already selected still reloads
    // when that sale is closed.
    m_hadSelection = this->context().viewSaleId || this->context().editSaleId;
    buildFrame();
    showSelection();
}

void OrdersPage::load() {
    loadOrders();
}

void OrdersPage::forgetLoaded() {
    // The queue reloads for the new business with an empty list, so no
    // action of a shown order can go to the wrong business.
    m_orders.clear();
    forgetDeletes();
    refreshList();
}

// Closing a sale reloads the queue, because viewing or editing may have changed it. With a view id
// "A" before and no id now, reload() runs; going from viewing to editing keeps a selection and
// doesn't. When the token or business changed in the same step, no reload is started from here.
// m_hadSelection is updated last, since the test needs the previous value.
void OrdersPage::contextChanged(const PageContext& previous) {
    const bool sessionChanged =
        previous.accessToken != context().accessToken || previous.businessId != context().businessId;
    const bool hasSelection = context().viewSaleId || context().editSaleId;
    showSelection();
    if (m_hadSelection && !hasSelection && !sessionChanged) {
        reload();
    }
    m_hadSelection = hasSelection;
}

QCoro::Task<void> OrdersPage::loadOrders() {
    // Each load takes its own number. If a second load starts while the first still waits, the
    // first answer no longer matches and is thrown away, so a slow old reply can't overwrite newer
    // orders.
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!startLoad(ctx, QStringLiteral("Select a business to view orders."))) {
        co_return;
    }
    QPointer<OrdersPage> self(this);
    const auto [sales, failure] = co_await listSales(ctx);
    // self must be tested first: isCurrentLoad() is a member and can't be called on a destroyed
    // page.
    if (!self || !isCurrentLoad(generation)) {
        co_return;
    }
    if (failure) {
        // On failure the orders from the last good load stay in m_orders; they are cleared only
        // when a new list has arrived.
        m_error = *failure;
    } else {
        m_orders.clear();
        for (const PosSaleRecord& sale : sales) {
            if (isOpenOrder(sale)) {
                m_orders.append(sale);
            }
        }
    }
    finishLoad();
}

// Applies the status and search filters afresh on each call and keeps the order of m_orders.
// matchCount() and buildRows() both rely on it, so the number of matches and the rows shown can't
// disagree.
QList<PosSaleRecord> OrdersPage::filteredOrders() const {
    QList<PosSaleRecord> kept;
    for (const PosSaleRecord& order : m_orders) {
        if (orderPasses(order, m_status, m_search)) {
            kept.append(order);
        }
    }
    return kept;
}

int OrdersPage::matchCount() const {
    return static_cast<int>(filteredOrders().size());
}

QWidget* OrdersPage::buildToolbar() {
    auto* toolbar = new QWidget;
    // The casts give both branches of the conditional one common type, which two different layout
    // pointers would not have by themselves.
    QBoxLayout* tools = narrow() ? static_cast<QBoxLayout*>(new QVBoxLayout(toolbar))
                                 : static_cast<QBoxLayout*>(new QHBoxLayout(toolbar));
    tools->setContentsMargins(16, 16, 16, 16);
    tools->setSpacing(narrow() ? 12 : 16);
    auto* status = new ui::FilterDropdown(kOrderStatusOptions, m_status);
    status->setObjectName(QStringLiteral("orderStatusFilter"));
    if (!narrow()) {
        status->setMinimumWidth(170);
    }
    // Both inputs start from the stored filter values, so a rebuilt toolbar keeps what the user
    // chose. The signals are connected after that, which means filling in the start values
    // triggers no refresh.
    m_searchInput = new QLineEdit(m_search);
    m_searchInput->setObjectName(QStringLiteral("ordersSearch"));
    ui::_inputDecoration(m_searchInput, QStringLiteral("Search order #, customer, phone, address..."));
    m_searchInput->setFixedHeight(36);
    addMutedIcon(m_searchInput, PageIcons::search, 16, QLineEdit::LeadingPosition);
    tools->addWidget(status);
    tools->addWidget(m_searchInput, 1);
    connect(status, &ui::FilterDropdown::chosen, this, &OrdersPage::setStatusFilter);
    connect(m_searchInput, &QLineEdit::textChanged, this, &OrdersPage::setSearch);
    return toolbar;
}

QList<SummaryCardData> OrdersPage::fillHeader(QHBoxLayout* header) {
    // Counted over the whole queue, not the filtered rows, so searching doesn't change the cards.
    // The pending count appears twice, in the title pill and on the first card.
    const OrderFigures figures = OrderFigures::of(m_orders);
    header->addWidget(navigationButton(QStringLiteral("Register"), QStringLiteral("registerButton"), false, false));
    header->addWidget(titlePill(QStringLiteral("Orders"), figures.pending));
    header->addWidget(navigationButton(QStringLiteral("Sales History"), QStringLiteral("historyButton"), true, false));
    header->addStretch(1);
    header->addWidget(refreshButton(QStringLiteral("Refresh")));
    return {
        {QStringLiteral("PENDING FULFILLMENT"), QString::number(figures.pending), QStringLiteral("-"),
         figures.pending == 0, AppIcons::documents, ColorRole::warning, QStringLiteral("orders to pack")},
        {QStringLiteral("PROCESSING / PACKING"), QString::number(figures.processing), QStringLiteral("-"), true,
         AppIcons::stock, ColorRole::accent, QStringLiteral("being prepared")},
        {QStringLiteral("OUT FOR DELIVERY"), QString::number(figures.outForDelivery), QStringLiteral("-"), true,
         kDelivered, ColorRole::emerald, QStringLiteral("in transit")},
        {QStringLiteral("ACTIVE QUEUE VALUE"), formatCurrency(figures.queueValue), QStringLiteral("-"), true,
         AppIcons::finances, ColorRole::violet, QStringLiteral("total pending revenue")},
    };
}

QWidget* OrdersPage::buildRows(int start, int end) {
    // The end index is exclusive: start 20 and end 35 take 15 rows. mid() cuts the range short if
    // fewer orders match.
    const QList<PosSaleRecord> shown = filteredOrders().mid(start, end - start);
    return narrow() ? buildCardList(shown) : buildTable(shown);
}

QWidget* OrdersPage::actionsFor(const PosSaleRecord& order) {
    auto* actions = new ui::RowActionsButton(
        {{QStringLiteral("deliver"), kDelivered, QStringLiteral("Mark as Delivered")},
         ui::MenuEntry::divider(),
         {QStringLiteral("view"), PageIcons::view, QStringLiteral("View")},
         {QStringLiteral("edit"), PageIcons::edit, QStringLiteral("Edit")},
         {QStringLiteral("share"), PageIcons::share, QStringLiteral("Share PDF")},
         {QStringLiteral("print"), PageIcons::print, QStringLiteral("Print Receipt")},
         ui::MenuEntry::divider(),
         {QStringLiteral("cancel"), PageIcons::deleteOutline, QStringLiteral("Cancel Order"), true}});
    actions->setObjectName(QStringLiteral("orderActions"));
    // The order is captured by value, so the menu keeps working on its own copy when m_orders is
    // reloaded or cleared. The context, however, is read when an entry is chosen, so the host's
    // current callbacks are used. The strings compared here must match the entry values above; an
    // unknown value does nothing, as do view and edit when the host gave no callback.
    connect(actions, &ui::RowActionsButton::chosen, this, [this, order](const QString& value) {
        const PageContext ctx = context();
        if (value == QLatin1String("deliver")) {
            confirmDeliveryAndMark(order);
        } else if (value == QLatin1String("view") && ctx.onViewSale) {
            ctx.onViewSale(order.id);
        } else if (value == QLatin1String("edit") && ctx.onEditSale) {
            ctx.onEditSale(order.id);
        } else if (value == QLatin1String("share")) {
            shareReceipt(order.id);
        } else if (value == QLatin1String("print")) {
            printReceipt(order.id);
        } else if (value == QLatin1String("cancel")) {
            confirmCancel(order);
        }
    });
    return actions;
}

QWidget* OrdersPage::buildTable(const QList<PosSaleRecord>& shown) {
    auto* table = new ui::FlexTable({{QStringLiteral("Order #"), 1.3, false, true},
                                     {QStringLiteral("Customer"), 1.5},
                                     {QStringLiteral("Shipping Address"), 1.8},
                                     {QStringLiteral("Items"), 0.7, false, true},
                                     {QStringLiteral("Total"), 1.2, false, true},
                                     {QStringLiteral("Status"), 1.0},
                                     {QString(), 0.5}});
    table->setObjectName(QStringLiteral("ordersTable"));
    table->setRowFills(ColorRole::tableHeadFill, ColorRole::rowStripe);
    for (const PosSaleRecord& order : shown) {
        // Every queued order carries the tag, whatever its channel.
        table->addRow({receiptCell(order.receiptNumber, true), ui::_td(customerShown(order), {.pixelSize = 12}),
                       addressCell(order.shippingAddress), ui::_td(qtyText(order.itemCount), {.pixelSize = 12}),
                       ui::_td(orderTotal(order.totalAmount), {.medium = true, .pixelSize = 12}),
                       orderStatusBadge(order.status), actionsFor(order)});
    }
    return topAligned(table);
}

QWidget* OrdersPage::buildCardList(const QList<PosSaleRecord>& shown) {
    QList<ListCard> cards;
    for (const PosSaleRecord& order : shown) {
        QList<QWidget*> details{textLabel(customerShown(order), 12, QFont::Normal, true)};
        // Unlike the table, which shows a dash, a card leaves the line out when the address is
        // empty.
        if (!order.shippingAddress.isEmpty()) {
            details.append(new ui::ElidedLabel(order.shippingAddress, {.muted = true, .pixelSize = 11}));
        }
        cards.append({order.receiptNumber, details, orderTotal(order.totalAmount), actionsFor(order)});
    }
    return cardList(QStringLiteral("ordersCards"), cards);
}

void OrdersPage::setSearch(const QString& text) {
    m_search = text;
    // Back to the first page, because the new filter may leave fewer pages than the one now open.
    m_page = 1;
    // Keeps the box in step when the search is set from code. setText() emits textChanged and so
    // calls this method once more; by then the texts are equal, which ends the recursion. Typing
    // by the user arrives with equal texts and skips this.
    if (m_searchInput != nullptr && m_searchInput->text() != text) {
        m_searchInput->setText(text);
    }
    refreshList();
}

void OrdersPage::setStatusFilter(const QString& status) {
    m_status = status;
    m_page = 1;
    refreshList();
}

// Takes the order out locally after the server accepted the change, which saves a reload. An id
// that is no longer in the list removes nothing.
void OrdersPage::dropOrder(const QString& saleId) {
    m_orders.erase(std::remove_if(m_orders.begin(), m_orders.end(),
                                  [&](const PosSaleRecord& order) { return order.id == saleId; }),
                   m_orders.end());
    refreshList();
}

void OrdersPage::confirmDeliveryAndMark(const PosSaleRecord& order) {
    QPointer<OrdersPage> self(this);
    // The dialog belongs to the window, not to this page, and can outlive it, hence the guarded
    // pointer in the callback.
    ConfirmDeliveryDialog::open(this, order, [self, order](bool yes) {
        if (yes && self) {
            self->markDelivered(order);
        }
    });
}

// The order is taken by value because the coroutine goes on after the caller, and the dialog
// callback that held the order, may be gone.
QCoro::Task<void> OrdersPage::markDelivered(PosSaleRecord order) {
    const PageContext ctx = context();
    if (!ctx.hasSession() || m_delivering.contains(order.id)) {
        co_return;
    }
    // Marks the order as busy before the first wait, so a second confirmation for the same id
    // returns early. Other orders can still be marked meanwhile.
    m_delivering.insert(order.id);
    QPointer<OrdersPage> self(this);
    std::optional<QString> failure;
    try {
        co_await ctx.clients->pos.updateSaleStatus(ctx.accessToken, ctx.businessId, order.id);
    } catch (const std::exception& error) {
        // Only the text is kept here; success and failure are handled together below, after the
        // page is known to exist.
        failure = ::errorText(error);
    }
    if (!self) {
        co_return;
    }
    // Released on success and failure alike, and before the session check, so a failed order can
    // be tried again and no id stays blocked after a switch of business.
    m_delivering.remove(order.id);
    // An answer for another business's order changes nothing here.
    if (ctx.businessId == context().businessId && ctx.accessToken == context().accessToken) {
        if (failure) {
            showTopToast(this, QStringLiteral("Failed: ") + *failure, ToastType::error);
        } else {
            dropOrder(order.id);
            showTopToast(this, QStringLiteral("Order ") + order.receiptNumber + QStringLiteral(" marked as delivered."));
        }
    }
}

void OrdersPage::confirmCancel(const PosSaleRecord& order) {
    QPointer<OrdersPage> self(this);
    const QString saleId = order.id;
    DeleteDialog::open(this, QStringLiteral("Cancel Order #") + order.receiptNumber,
                       QStringLiteral("Are you sure you want to cancel this order? This cannot be undone."),
                       [self, saleId]() -> QCoro::Task<void> {
                           if (self) {
                               co_await self->deleteOrder(saleId);
                           }
                       });
}

// Reports failure twice over: a toast for the user and an exception for the waiting dialog. The
// order leaves the queue only after the delete succeeded.
QCoro::Task<void> OrdersPage::deleteOrder(QString saleId) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        co_return;
    }
    QPointer<OrdersPage> self(this);
    const std::optional<QString> failure = co_await deleteWithRetry(ctx, saleId);
    if (!self) {
        co_return;
    }
    if (failure) {
        // The dialog stays open; the message says why.
        showTopToast(this, *failure, ToastType::error);
        throw std::runtime_error(failure->toStdString());
    }
    dropOrder(saleId);
    showTopToast(this, QStringLiteral("Order removed."));
}

QCoro::Task<void> OrdersPage::printReceipt(QString saleId) {
    const PageContext ctx = context();
    if (!ctx.hasSession() || m_printing.contains(saleId)) {
        co_return;
    }
    m_printing.insert(saleId);
    QPointer<OrdersPage> self(this);
    // The page is passed along so that the receipt isn't printed if the page closes during the
    // reads.
    const ListOutcome outcome = co_await printFromList(ctx, saleId, this);
    if (!self) {
        co_return;
    }
    // The id was added before the wait to stop a second print of the same sale; it is freed before
    // the outcome is looked at, so a failed print can be repeated.
    m_printing.remove(saleId);
    // A print that went through shows nothing.
    if (outcome.failure) {
        showTopToast(this, QStringLiteral("Print failed: ") + *outcome.failure, ToastType::error);
    }
}

QCoro::Task<void> OrdersPage::shareReceipt(QString saleId) {
    // Copied before the wait, so the share runs to its end with the token and business that were
    // current when it was chosen.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        co_return;
    }
    co_await shareSale(ctx, saleId, true);
}
