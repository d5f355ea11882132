/*
 * Shows the stock items of one business as a searchable, filterable and paged list, with summary
 * cards above it. What appears is derived from a small shared state: the loaded items, a loading
 * flag, an error text, the search text, two filters and the page number. Setters and the loader
 * change that state and then call rebuild(), which replaces the body and footer but keeps the
 * toolbar until the layout mode changes. Loading, deleting and exporting run as coroutines; the
 * loader and the delete step check after each wait that the page still exists. Create, import,
 * view, edit and restock leave through callbacks in the page context.
 */
#include "app/stock/ui/pages/stock_page.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/stock_image_thumb.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <cmath>

using stock_ui::label;

namespace {

// Relative widths in the order ID, Item, Category, Brand, Price, Stock, Status. The flags below,
// the headings in buildTable() and the indexes passed to addCell() follow the same order, so a new
// column has to be added in all of them.
constexpr double kColumnShares[] = {1.4, 2.0, 1.3, 1.3, 1.4, 1.1, 1.3};
/// The columns of figures (id, price, stock): never cut, the others give way.
constexpr bool kFigureColumns[] = {true, false, false, false, true, true, false};
/// The stock of an item that has none: red.
const QString kEmptyStock = QStringLiteral("negative");

// The status is compared exactly, case included; any other text still gets a badge, in the neutral
// "stockOther" tone. The returned widget has no parent, so the layout that receives it becomes
// responsible for it.
QWidget* statusBadge(const QString& status) {
    QString tone = QStringLiteral("stockOther");
    if (status == QLatin1String("In Stock")) {
        tone = QStringLiteral("stockIn");
    } else if (status == QLatin1String("Low Stock")) {
        tone = QStringLiteral("stockLow");
    } else if (status == QLatin1String("Out of Stock")) {
        tone = QStringLiteral("stockOut");
    }
    QLabel* pill = label(status, 11, QFont::Medium, tone);
    pill->setObjectName(QStringLiteral("statusBadge"));
    pill->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 3px 8px;"));
    // The fixed policy and the trailing stretch below keep the pill as wide as its text, at the
    // left of the cell. Without them its background would spread across the column.
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch();
    return holder;
}

// The caption also becomes the object name, so rewording a button changes the name by which it can
// be looked up.
QPushButton* toolbarButton(const QString& text, char16_t glyph, bool inverted) {
    auto* button = new QPushButton(text);
    button->setObjectName(text);
    button->setFixedHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(13, QFont::Medium));
    setTone(button, inverted ? QStringLiteral("stockToolbarButtonInverted") : QStringLiteral("stockToolbarButton"));
    button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 4px; padding: 0 14px; }"));
    button->setIcon(AppFonts::icon(glyph, 16, inverted ? ColorRole::actionText : ColorRole::text));
    return button;
}

} // namespace

// Only the frame that lasts as long as the page is created here: the cards on top and a box that
// takes the remaining height. Toolbar, body and footer are put into the box by rebuild().
StockPage::StockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("StockPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_cards = new SummaryCards;
    layout->addWidget(m_cards);
    QFrame* box = stock_ui::card(0.4, 6);
    m_cardLayout = new QVBoxLayout(box);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    layout->addWidget(box, 1);
    // Has to come last, because rebuild() writes to m_cards and inserts into m_cardLayout.
    rebuild();
}

// Below 800 the page uses stacked cards and a three-row toolbar, otherwise a table and a single
// row. resizeEvent() repeats this limit, so the two must be changed together.
bool StockPage::compact() const {
    return ui::windowWidth(this) < 800;
}

// The task is started and not awaited. QCoro tasks begin at once and go on after the returned
// object is dropped, so the outcome reaches the screen through the rebuild() calls inside
// _loadItems().
void StockPage::load() {
    _loadItems();
}

// Drops the loaded data but keeps search text, filters and page number. It starts no load itself,
// so the loading view stays until a load finishes.
void StockPage::forgetLoaded() {
    m_items.clear();
    m_errorText.reset();
    m_loading = true;
    rebuild();
}

// Ends in one of three states: items, an error text, or abandoned because the page is gone or a
// newer load has begun. After a failed request the earlier items stay in m_items and still count
// in the summary cards, while the body shows the error.
QCoro::Task<void> StockPage::_loadItems() {
    const quint64 generation = beginLoad();
    // A copy, so that token, business and client belong together for the whole request even if the
    // page gets another context while it waits.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        m_errorText = QStringLiteral("Sign in and select a business to view stock.");
        m_items.clear();
        rebuild();
        co_return;
    }
    // Both members are set before the rebuild, since buildBody() looks at the loading flag first
    // and then at the error text. An error left over from before would otherwise come back into
    // view once loading ends.
    m_loading = true;
    m_errorText.reset();
    rebuild();
    // Turns null when the page is destroyed during the wait; touching any member after that would
    // read freed memory.
    QPointer<StockPage> self(this);
    try {
        const std::optional<QString> anyStatus;
        QList<StockItem> items = co_await ctx.clients->stock.listItems(ctx.accessToken, ctx.businessId, anyStatus);
        // The pointer is tested first because isCurrentLoad() is itself a member call. An outdated
        // load leaves without changing m_loading or the items, which by then belong to the newer
        // load.
        if (!self || !isCurrentLoad(generation)) co_return;
        m_items = std::move(items);
        m_loading = false;
    } catch (const std::exception& error) {
        // A late failure is dropped in the same way, so it cannot cover the result of a newer load
        // with its error.
        if (!self || !isCurrentLoad(generation)) co_return;
        m_loading = false;
        m_errorText = ::errorText(error);
    }
    rebuild();
}

// An item must pass all three tests: the search text occurs in its name, id or display id,
// ignoring case, and status and category equal the chosen ones. The "All ..." texts and an empty
// search let everything through. The result is computed anew on each call and keeps the loaded
// order.
QList<StockItem> StockPage::filteredItems() const {
    const QString needle = m_search.toLower();
    QList<StockItem> out;
    for (const StockItem& item : m_items) {
        const bool matches = needle.isEmpty() || item.name.toLower().contains(needle) ||
                             item.id.toLower().contains(needle) || item.displayId().toLower().contains(needle);
        const bool status = m_status == QLatin1String("All Status") || m_status == item.stockStatus;
        const bool category = m_category == QLatin1String("All Categories") || m_category == item.category;
        if (matches && status && category) {
            out.append(item);
        }
    }
    return out;
}

int StockPage::pageCount() const {
    const auto n = filteredItems().size();
    // Adding the page size less one rounds the division up: with 10 per page, 21 items give (21 +
    // 9) / 10 = 3. The lower bound of 1 keeps an empty list on page 1 instead of page 0.
    return std::clamp(static_cast<int>((n + kPageSize - 1) / kPageSize), 1, 9999);
}

// Built from all loaded items, not the filtered ones, so choosing one category does not remove the
// others from the list. Items without a category add nothing, and duplicates are dropped in the
// order first seen.
QStringList StockPage::categoryChoices() const {
    QStringList choices{QStringLiteral("All Categories")};
    for (const StockItem& item : m_items) {
        if (!item.category.isEmpty() && !choices.contains(item.category)) {
            choices.append(item.category);
        }
    }
    return choices;
}

void StockPage::setSearchText(const QString& text) {
    // Must be stored before the field is updated. setText() emits textChanged at once, and the
    // handler in buildToolbar() ignores text equal to m_search; in the other order the two would
    // call each other again.
    m_search = text;
    // A narrower result may have fewer pages, so each change of search or filter starts again at
    // the first one.
    m_currentPage = 1;
    if (m_searchField && m_searchField->text() != text) m_searchField->setText(text);
    rebuild();
}

void StockPage::setStatusFilter(const QString& status) {
    // An empty value is turned into the text that filteredItems() reads as "no filter"; left
    // empty, it would match only items whose status is empty.
    m_status = status.isEmpty() ? QStringLiteral("All Status") : status;
    m_currentPage = 1;
    rebuild();
}

void StockPage::setCategoryFilter(const QString& category) {
    m_category = category.isEmpty() ? QStringLiteral("All Categories") : category;
    m_currentPage = 1;
    rebuild();
}

// Accepts any number; buildBody() brings it into range when there are rows to show. A call with 50
// on a list of 3 pages ends on page 3.
void StockPage::setCurrentPage(int page) {
    m_currentPage = page;
    rebuild();
}

ReportFilters StockPage::_exportFilters() const {
    return {{QStringLiteral("Status"), m_status}, {QStringLiteral("Category"), m_category}};
}

// The keys must equal the first value of each entry in exportColumns(), which is how a cell finds
// its column. Price and stock are passed as numbers, not as the formatted text of the table.
QList<ReportRow> StockPage::_exportRows(const QList<StockItem>& items) {
    QList<ReportRow> rows;
    for (const StockItem& item : items) {
        rows.append({{QStringLiteral("id"), item.displayId()},
                     {QStringLiteral("name"), item.name},
                     {QStringLiteral("category"), item.category},
                     {QStringLiteral("brand"), item.brand},
                     {QStringLiteral("price"), item.sellingPrice},
                     {QStringLiteral("stock"), item.quantity},
                     {QStringLiteral("status"), item.stockStatus}});
    }
    return rows;
}

QList<ReportColumn> StockPage::exportColumns() {
    using A = ReportColumn::Alignment;
    return {{QStringLiteral("id"), QStringLiteral("Item ID"), 1.2, A::left, false, true},
            {QStringLiteral("name"), QStringLiteral("Item"), 2.5, A::left, false, false},
            {QStringLiteral("category"), QStringLiteral("Category"), 1.4, A::left, false, false},
            {QStringLiteral("brand"), QStringLiteral("Brand"), 1.4, A::left, false, false},
            {QStringLiteral("price"), QStringLiteral("Price"), 1.3, A::left, true, true},
            {QStringLiteral("stock"), QStringLiteral("Stock"), 1.0, A::left, false, false},
            {QStringLiteral("status"), QStringLiteral("Status"), 1.4, A::left, false, false}};
}

// Exports every item that passes the filters, not just the visible page. The arguments are locals
// of the coroutine, so they live until the export has finished, and a reload in the meantime does
// not alter the rows.
QCoro::Task<void> StockPage::exportPdf() {
    const PageContext ctx = context();
    const ReportFilters filters = _exportFilters();
    const QList<ReportRow> rows = _exportRows(filteredItems());
    const QList<ReportColumn> columns = exportColumns();
    const QString prefix = QStringLiteral("Stock_Report");
    const QString title = QStringLiteral("Stock Report");
    co_await ExportHelper::runPdfExport(this, ctx.accessToken, ctx.businessId, filters, rows, columns, prefix, title);
}

// Takes the same rows and columns as the PDF export but passes on neither token nor business.
QCoro::Task<void> StockPage::exportExcel() {
    const ReportFilters filters = _exportFilters();
    const QList<ReportRow> rows = _exportRows(filteredItems());
    const QList<ReportColumn> columns = exportColumns();
    const QString prefix = QStringLiteral("Stock_Report");
    co_await ExportHelper::runExcelExport(this, filters, rows, columns, prefix);
}

// The id is taken by value because a coroutine keeps its own copy of such a parameter; a reference
// could dangle after the first wait. The steps are archive, reload, notify, then the success
// message, and a failed archive call stops before the reload.
QCoro::Task<void> StockPage::_deleteItem(QString id) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    QPointer<StockPage> self(this);
    try {
        co_await ctx.clients->stock.archiveItem(ctx.accessToken, ctx.businessId, id);
    } catch (const std::exception& error) {
        // The message needs a living page, but the coroutine ends here either way, so nothing is
        // reloaded or reported after a failure.
        if (self) showTopToast(this, ::errorText(error), ToastType::error);
        co_return;
    }
    if (!self) co_return;
    co_await _loadItems();
    // Checked again because the reload is a second wait during which the page can be closed.
    if (!self) co_return;
    // At most one callback runs: onStockChanged if it is set, and onItemDeleted only in its
    // absence.
    if (context().onStockChanged) {
        context().onStockChanged();
    } else if (context().onItemDeleted) {
        context().onItemDeleted();
    }
    // The callbacks run outside code that may close this page, hence one more check before it is
    // used for the message.
    if (self) showTopToast(this, QStringLiteral("Item deleted successfully"));
}

void StockPage::confirmDelete(const QString& id) {
    QPointer<StockPage> self(this);
    DeleteDialog::open(this, QStringLiteral("Delete Item"),
                       QStringLiteral("Are you sure you want to delete this stock item? This action cannot be undone."),
                       [self, id]() -> QCoro::Task<void> {
                           if (self) co_await self->_deleteItem(id);
                       });
}

void StockPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    const int w = ui::windowWidth(this);
    const bool nowCompact = w < 800;
    const bool nowWide = w >= 600;
    // Rebuilds only when a width limit is crossed: 800 switches between table and cards, 600 shows
    // or hides the page buttons. Going from 850 to 780 rebuilds, going on to 700 does not, which
    // spares the rows during a drag.
    if (nowCompact != m_builtCompact || static_cast<int>(nowWide) != m_builtWide) {
        rebuild();
    }
}

// The order matters: the toolbar comes first, then the body, which corrects the page number, and
// last the footer, which prints it. It is safe to call in any state, since loading, error and
// empty results are told apart in buildBody().
void StockPage::rebuild() {
    // The summary cards count every loaded item, never the filtered ones.
    int low = 0;
    int out = 0;
    double valuation = 0;
    for (const StockItem& item : m_items) {
        // A comparison counts as 1 or 0, so each line adds one per matching item. The status text
        // decides here, not the quantity.
        low += item.stockStatus == QLatin1String("Low Stock");
        out += item.stockStatus == QLatin1String("Out of Stock");
        // Price times quantity summed over all items: 3 pieces at 10 and 4 at 5 give 30 + 20 = 50.
        valuation += item.sellingPrice * item.quantity;
    }
    m_cards->setCards({
        {QStringLiteral("TOTAL ITEMS"), QString::number(m_items.size()), QString(), true, AppIcons::stock,
         ColorRole::accent, QStringLiteral("in inventory")},
        {QStringLiteral("LOW STOCK"), QString::number(low), QString(), false, 0xe002 /*warning*/, ColorRole::warning,
         QStringLiteral("need restock")},
        {QStringLiteral("OUT OF STOCK"), QString::number(out), QString(), false, 0xe14b /*block*/,
         ColorRole::danger, QStringLiteral("items depleted")},
        {QStringLiteral("VALUATION"), CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + stock_ui::_fmt(valuation),
         QString(), true, 0xe227 /*attach_money*/, ColorRole::purple, QStringLiteral("total stock value")},
    });

    const bool isCompact = compact();
    const bool wide = ui::windowWidth(this) >= 600;
    // Typing in the search field leads here on each change. Keeping the toolbar preserves the
    // field's focus and cursor; it is made anew only on the first run or when the compact mode
    // flips.
    if (!m_toolbar || isCompact != m_builtCompact) {
        if (m_toolbar) {
            stock_ui::discard(m_toolbar);
            m_toolbar = nullptr;
        }
        buildToolbar(m_cardLayout);
    }
    // Remembered for resizeEvent(), which compares the new width against what was last built.
    m_builtCompact = isCompact;
    m_builtWide = wide;

    // Category choices follow the items; the filter keeps its value.
    m_categoryBox->setChoices(categoryChoices(), m_category);
    // Brings the dropdown in line when the filter was set through setStatusFilter() and not by a
    // choice in the box itself.
    m_statusBox->setValue(m_status);

    if (m_body) {
        m_cardLayout->removeWidget(m_body);
        // The click on "retry" or on a page button can lead here while that button is still
        // handling it, and the button sits in the body or footer being replaced. Deleting it on
        // the spot would destroy the sender inside its own signal.
        stock_ui::discard(m_body);
    }
    if (m_footer) {
        m_cardLayout->removeWidget(m_footer);
        stock_ui::discard(m_footer);
        // Unlike the body, the footer is not always replaced. The null lets footerText() and the
        // next rebuild see that there is none.
        m_footer = nullptr;
    }
    // Must run before the footer is computed, because it may lower or raise m_currentPage and the
    // range below is derived from it.
    m_body = buildBody();
    m_cardLayout->addWidget(m_body, 1);
    const QList<StockItem> filtered = filteredItems();
    if (!m_loading && !m_errorText && !filtered.isEmpty()) {
        const int n = static_cast<int>(filtered.size());
        const int first = (m_currentPage - 1) * kPageSize;
        // The last page is usually shorter, so the end is cut to the item count. With 10 per page,
        // page 3 of 25 items gives first 20 and end 25, not 30.
        const int end = std::clamp(m_currentPage * kPageSize, 0, n);
        m_footer = buildFooter(first, end, n);
        m_cardLayout->addWidget(m_footer);
    }
}

// The controls start from m_category, m_status and m_search, so a switch between the compact and
// the wide form loses no input. Replaces the member pointers to the toolbar, both dropdowns and
// the search field.
void StockPage::buildToolbar(QVBoxLayout* into) {
    m_toolbar = new QWidget;
    m_toolbar->setObjectName(QStringLiteral("stockToolbar"));
    const bool isCompact = compact();

    m_categoryBox = new ui::FilterDropdown(categoryChoices(), m_category);
    m_categoryBox->setObjectName(QStringLiteral("categoryFilter"));
    m_statusBox = new ui::FilterDropdown({QStringLiteral("All Status"), QStringLiteral("In Stock"), QStringLiteral("Low Stock"),
                                          QStringLiteral("Out of Stock")},
                                         m_status);
    m_statusBox->setObjectName(QStringLiteral("statusFilter"));
    for (QComboBox* box : {m_categoryBox, m_statusBox}) {
        box->setFixedHeight(36);
        box->setMinimumWidth(150);
        box->setFont(AppTheme::font(13));
    }
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("stockSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search items..."));
    m_searchField->setFixedHeight(36);
    m_searchField->setFont(AppTheme::font(13));
    QAction* find = m_searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The action is created with an empty icon and drawn only in this callback, so the glyph's
    // colour comes from the theme role in one place.
    followTheme(m_searchField, [find] { find->setIcon(AppFonts::icon(0xe8b6 /*search*/, 16, ColorRole::muted)); });
    setTone(m_searchField, QStringLiteral("stockSearch"));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { padding: 0 8px; }"));
    // Done before textChanged is connected further down, so restoring the text does not start
    // another rebuild from within this one.
    m_searchField->setText(m_search);

    QPushButton* importButton = toolbarButton(QStringLiteral("Import"), 0xe2c6 /*upload*/, false);
    auto* exportButton = new ui::ExportButton;
    exportButton->setFixedHeight(36);
    QPushButton* addButton = toolbarButton(QStringLiteral("Add"), 0xe145 /*add*/, true);
    connect(exportButton, &ui::ExportButton::excelRequested, this, [this] { exportExcel(); });
    connect(exportButton, &ui::ExportButton::pdfRequested, this, [this] { exportPdf(); });
    connect(importButton, &QPushButton::clicked, this, [this] {
        // The callback is looked up at the click, not when the button is made, so a later context
        // takes effect without a new toolbar. If none is set, the click does nothing.
        if (context().onImport) context().onImport();
    });
    connect(addButton, &QPushButton::clicked, this, [this] {
        if (context().onCreate) context().onCreate();
    });
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Lets typed text through and stops the echo from setSearchText(), which has already
        // stored the same text.
        if (text != m_search) setSearchText(text);
    });
    connect(m_statusBox, &ui::FilterDropdown::chosen, this, [this](const QString& text) { setStatusFilter(text); });
    connect(m_categoryBox, &ui::FilterDropdown::chosen, this, [this](const QString& text) { setCategoryFilter(text); });

    if (isCompact) {
        auto* column = new QVBoxLayout(m_toolbar);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto* filters = new QHBoxLayout;
        filters->setSpacing(8);
        filters->addWidget(m_categoryBox, 1);
        filters->addWidget(m_statusBox, 1);
        column->addLayout(filters);
        column->addWidget(m_searchField);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(importButton, 1);
        buttons->addWidget(exportButton, 1);
        buttons->addWidget(addButton, 1);
        column->addLayout(buttons);
    } else {
        auto* row = new QHBoxLayout(m_toolbar);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(0);
        row->addWidget(m_categoryBox);
        row->addSpacing(8);
        row->addWidget(m_statusBox);
        row->addSpacing(16);
        row->addWidget(m_searchField, 1);
        row->addSpacing(16);
        row->addWidget(importButton);
        row->addSpacing(8);
        row->addWidget(exportButton);
        row->addSpacing(8);
        row->addWidget(addButton);
    }
    // Index 0 keeps the toolbar above a body and footer that may already be in the layout when the
    // mode changes.
    into->insertWidget(0, m_toolbar);
}

// The first matching case wins: loading, error, no matching items, then rows. A reload therefore
// hides an older list behind the loading view. The caller has to place the returned widget in a
// layout.
QWidget* StockPage::buildBody() {
    if (m_loading) {
        return stock_ui::loadingView();
    }
    if (m_errorText) {
        auto* view = new stock_ui::LoadErrorState(*m_errorText, true);
        connect(view, &stock_ui::LoadErrorState::retryRequested, this, [this] { _loadItems(); });
        return view;
    }
    const QList<StockItem> filtered = filteredItems();
    if (filtered.isEmpty()) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(48, 48, 48, 48);
        QLabel* empty = label(QStringLiteral("No items found."), 13, QFont::Normal, &AppThemeColors::textMuted);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
        layout->addStretch();
        return holder;
    }
    // The page is held inside the page count during the rebuild, and stays so.
    const int count = pageCount();
    // The list can shrink under the current page, for example when the only item on page 3 is
    // deleted and the reload leaves two pages; the view then falls back to page 2.
    if (m_currentPage > count) m_currentPage = count;
    if (m_currentPage < 1) m_currentPage = 1;
    const int n = static_cast<int>(filtered.size());
    const int first = (m_currentPage - 1) * kPageSize;
    const int end = std::clamp(m_currentPage * kPageSize, 0, n);
    const QList<StockItem> rows = filtered.mid(first, end - first);
    QWidget* content = compact() ? buildCards(rows) : buildTable(rows);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("stockRows"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport. As the horizontal bar is off, the columns
    // must fit by letting the text ones shrink.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setObjectName(QStringLiteral("stockRowsContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    setTone(content, QStringLiteral("stockRowsContent"));
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Used by both the table and the cards. The handlers keep their own copy of the id, because the
// item reference they come from belongs to the row list of a single rebuild.
QWidget* StockPage::actionsButton(const QString& id) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("rowActions"));
    button->setToolTip(QStringLiteral("Actions"));
    button->setFixedSize(32, 32);
    button->setIcon(AppFonts::icon(0xe5d4 /*more_vert*/, 18, ColorRole::text));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton { border-radius: 16px; } QToolButton::menu-indicator { image: none; }"));
    // setMenu() does not take ownership, so the button is made the parent and the menu goes away
    // together with its row.
    auto* menu = new QMenu(button);
    QPointer<StockPage> self(this);
    menu->addAction(QStringLiteral("Restock"), this, [self, id] {
        if (self && self->context().onRestock) self->context().onRestock(id);
    });
    menu->addAction(QStringLiteral("View"), this, [self, id] {
        if (self && self->context().onView) self->context().onView(id);
    });
    menu->addAction(QStringLiteral("Edit"), this, [self, id] {
        if (self && self->context().onEdit) self->context().onEdit(id);
    });
    QAction* remove = menu->addAction(AppFonts::icon(AppIcons::deleteOutline, 16, ColorRole::error),
                                      QStringLiteral("Delete"));
    connect(remove, &QAction::triggered, this, [self, id] {
        if (self) self->confirmDelete(id);
    });
    button->setMenu(menu);
    return button;
}

// Works in two passes: header and rows are laid out with equal stretch factors per column, then
// the figure columns get a shared minimum width measured over all their cells.
QWidget* StockPage::buildTable(const QList<StockItem>& rows) {
    const PageContext ctx = context();
    auto* table = new QWidget;
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto makeRow = [&](QWidget* holder) {
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 16, 0);
        row->setSpacing(0);
        return row;
    };
    // Every row lays out its own cells, so a figure column gets one minimum
    // width in all rows (the widest of its cells) and stays in line.
    QList<QWidget*> columnCells[std::size(kColumnShares)];
    auto addCell = [&columnCells](QHBoxLayout* row, QWidget* cell, int index) {
        // Stretch factors are whole numbers, so the shares are scaled by ten first: 1.4 becomes
        // 14. Without this, 1.4 and 1.1 would both be cut to 1.
        row->addWidget(cell, static_cast<int>(kColumnShares[index] * 10));
        columnCells[index].append(cell);
    };
    auto textCell = [&](const QString& text, QFont::Weight weight, const QString& tone) {
        QLabel* l = label(text, 12, weight, tone);
        l->setContentsMargins(16, 0, 16, 0);
        l->setMinimumWidth(0);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };

    column->addWidget(stock_ui::divider(0.4));
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("stockTableHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    setTone(header, QStringLiteral("stockTableHeader"));
    header->setFixedHeight(40);
    QHBoxLayout* headRow = makeRow(header);
    const QStringList headings{QStringLiteral("ID"),    QStringLiteral("Item"),  QStringLiteral("Category"),
                               QStringLiteral("Brand"), QStringLiteral("Price"), QStringLiteral("Stock"),
                               QStringLiteral("Status")};
    for (int i = 0; i < headings.size(); ++i) {
        auto* cell = new QWidget;
        auto* cellRow = new QHBoxLayout(cell);
        cellRow->setContentsMargins(16, 0, 8, 0);
        cellRow->setSpacing(4);
        QLabel* text = label(headings[i].toUpper(), 11, QFont::DemiBold, &AppThemeColors::textMuted);
        text->setFont(AppTheme::tableHeadingFont());
        cellRow->addWidget(text);
        if (i == 0 || i == 1 || i == 4 || i == 5) {
            auto* sort = new QLabel;
            AppFonts::showGlyph(sort, 0xe164 /*sort*/, 12, ColorRole::muted, 0.5);
            cellRow->addWidget(sort);
        }
        cellRow->addStretch();
        addCell(headRow, cell, i);
    }
    // Stands in for the 32 wide actions button at the end of each row; without it the header
    // columns would be wider than those below.
    headRow->addSpacing(32);
    column->addWidget(header);
    column->addWidget(stock_ui::divider(0.4));

    for (int r = 0; r < rows.size(); ++r) {
        const StockItem& item = rows[r];
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("stockRow"));
        line->setProperty("itemId", item.id);
        line->setAttribute(Qt::WA_StyledBackground);
        // Every second row is shaded.
        if (r % 2 == 0) {
            line->setStyleSheet(QStringLiteral("QWidget#stockRow { background: transparent; }"));
        } else {
            setTone(line, QStringLiteral("stockShadedRow"));
        }
        line->setMinimumHeight(52);
        QHBoxLayout* row = makeRow(line);

        auto* idCell = new QWidget;
        auto* idRow = new QHBoxLayout(idCell);
        idRow->setContentsMargins(16, 0, 8, 0);
        idRow->setSpacing(10);
        idRow->addWidget(new StockImageThumb(item, 30, ctx.clients->stock, ctx.accessToken, ctx.businessId));
        QLabel* idText = label(item.displayId(), 12, QFont::Medium, &AppThemeColors::textPrimary);
        idRow->addWidget(idText, 1);
        addCell(row, idCell, 0);
        // Names give way with "…" and show whole in their tooltips.
        addCell(row, ui::_td(item.name, {.medium = true, .pixelSize = 12}), 1);
        addCell(row, ui::_td(item.category, {.pixelSize = 12}), 2);
        addCell(row, ui::_td(item.brand, {.pixelSize = 12}), 3);
        addCell(row,
                textCell(CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + stock_ui::_fmt(item.sellingPrice),
                         QFont::Medium, QStringLiteral("text")),
                4);
        // Depends on the quantity alone, so the highlight and the status badge can differ if the
        // status text says something else.
        const bool empty = item.quantity == 0;
        QLabel* stock = textCell(ui::_fmtQty(item.quantity), empty ? QFont::Medium : QFont::Normal,
                                 empty ? kEmptyStock : QStringLiteral("text"));
        stock->setObjectName(QStringLiteral("stockCell"));
        addCell(row, stock, 5);
        auto* badgeCell = statusBadge(item.stockStatus);
        badgeCell->setContentsMargins(16, 0, 0, 0);
        addCell(row, badgeCell, 6);
        row->addWidget(actionsButton(item.id));
        column->addWidget(line);
        if (r + 1 < rows.size()) column->addWidget(stock_ui::divider(0.4));
    }
    for (std::size_t i = 0; i < std::size(kColumnShares); ++i) {
        if (!kFigureColumns[i]) {
            continue;
        }
        // The header cell was added to the same list, so a long heading counts too. Minimum widths
        // of 60 for the heading and 72 and 85 for the cells give all three 85.
        int widest = 0;
        for (QWidget* cell : columnCells[i]) {
            if (auto* text = qobject_cast<QLabel*>(cell)) {
                // textCell() made these labels with an Ignored policy, under which the layout pays
                // no heed to their text width. ID cells and headings are plain widgets, so the
                // cast yields null and they are left as they are.
                text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            }
            widest = std::max(widest, cell->minimumSizeHint().width());
        }
        for (QWidget* cell : columnCells[i]) {
            cell->setMinimumWidth(widest);
        }
    }
    column->addWidget(stock_ui::divider(0.4));
    // Takes up the spare height, so a short list stays at the top and its rows are not pulled
    // apart.
    column->addStretch();
    return table;
}

// The narrow form of the same page of rows: picture at the left, name, details and badge in the
// stretching middle, price, stock and actions at the right. It needs no shared column widths, as
// each card stands alone.
QWidget* StockPage::buildCards(const QList<StockItem>& rows) {
    const PageContext ctx = context();
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int r = 0; r < rows.size(); ++r) {
        const StockItem& item = rows[r];
        auto* cardRow = new QWidget;
        cardRow->setObjectName(QStringLiteral("stockCardRow"));
        cardRow->setProperty("itemId", item.id);
        auto* row = new QHBoxLayout(cardRow);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        row->addWidget(new StockImageThumb(item, 40, ctx.clients->stock, ctx.accessToken, ctx.businessId), 0, Qt::AlignTop);
        auto* middle = new QVBoxLayout;
        middle->setSpacing(4);
        middle->addWidget(label(item.name, 13, QFont::Medium, &AppThemeColors::textPrimary));
        middle->addWidget(label(item.displayId() + QStringLiteral(" • ") + item.category + QStringLiteral(" - ") + item.brand,
                                12, QFont::Normal, &AppThemeColors::textMuted));
        middle->addWidget(statusBadge(item.stockStatus));
        row->addLayout(middle, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        QLabel* price = label(CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + stock_ui::_fmt(item.sellingPrice),
                              13, QFont::Medium, &AppThemeColors::textPrimary);
        price->setAlignment(Qt::AlignRight);
        right->addWidget(price);
        QLabel* stock = label(QStringLiteral("Stock: ") + ui::_fmtQty(item.quantity), 12, QFont::Normal,
                              item.quantity == 0 ? kEmptyStock : QStringLiteral("muted"));
        stock->setObjectName(QStringLiteral("stockCell"));
        stock->setAlignment(Qt::AlignRight);
        right->addWidget(stock);
        right->addWidget(actionsButton(item.id), 0, Qt::AlignRight);
        row->addLayout(right);
        column->addWidget(cardRow);
        if (r + 1 < rows.size()) column->addWidget(stock_ui::divider(0.4));
    }
    column->addStretch();
    return list;
}

// Reads the labels back by the object names given in buildFooter(), so those names must match. The
// result is like "Showing 1 to 10 of 25 | Page 1 of 3", without the second part when the page
// buttons are absent, and empty when there is no footer.
QString StockPage::footerText() const {
    if (!m_footer) return {};
    const QLabel* text = m_footer->findChild<QLabel*>(QStringLiteral("footerText"));
    const QLabel* page = m_footer->findChild<QLabel*>(QStringLiteral("pageText"));
    return (text ? text->text() : QString()) + (page ? QStringLiteral(" | ") + page->text() : QString());
}

// The range is zero-based with an exclusive end. Only the start needs 1 added for display: first
// 20 and end 25 read "Showing 21 to 25", since the exclusive end equals the number of the last
// item shown.
QWidget* StockPage::buildFooter(int first, int end, int total) {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("stockFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(stock_ui::divider(0.4));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 12, 16, 12);
    QLabel* text = label(QStringLiteral("Showing %1 to %2 of %3").arg(first + 1).arg(end).arg(total), 12, QFont::Normal,
                         &AppThemeColors::textMuted);
    text->setObjectName(QStringLiteral("footerText"));
    row->addWidget(text);
    row->addStretch();
    // Narrow windows get the range text alone. resizeEvent() uses the same limit of 600 to decide
    // on a rebuild, so both must agree.
    if (ui::windowWidth(this) >= 600) {
        const int count = pageCount();
        auto pageButton = [&](char16_t glyph, bool enabled, const char* name) {
            auto* b = new QToolButton;
            b->setObjectName(QString::fromLatin1(name));
            b->setFixedSize(32, 32);
            b->setEnabled(enabled);
            b->setIcon(AppFonts::icon(glyph, 18, ColorRole::text, enabled ? 1.0 : 0.3));
            setTone(b, enabled ? QStringLiteral("stockPageButton") : QStringLiteral("stockPageButtonOff"));
            b->setStyleSheet(QStringLiteral("QToolButton { border-radius: 4px; background: transparent; }"));
            return b;
        };
        // The buttons are disabled at either end, so a click cannot leave the range 1 to count.
        // With a single page both are off.
        QToolButton* previous = pageButton(0xe5cb /*chevron_left*/, m_currentPage >= 2, "previousPage");
        QToolButton* next = pageButton(0xe5cc /*chevron_right*/, m_currentPage < count, "nextPage");
        connect(previous, &QToolButton::clicked, this, [this] { setCurrentPage(m_currentPage - 1); });
        connect(next, &QToolButton::clicked, this, [this] { setCurrentPage(m_currentPage + 1); });
        row->addWidget(previous);
        row->addSpacing(8);
        QLabel* page = label(QStringLiteral("Page %1 of %2").arg(m_currentPage).arg(count), 12, QFont::Normal, &AppThemeColors::textPrimary);
        page->setObjectName(QStringLiteral("pageText"));
        row->addWidget(page);
        row->addSpacing(8);
        row->addWidget(next);
    }
    column->addLayout(row);
    return footer;
}
