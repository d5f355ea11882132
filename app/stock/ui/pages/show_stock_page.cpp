/*
 * Shows one stock item as a card with its picture, key figures, value summary, one restock row and
 * the log of its movements. Loading fetches the item and its movements, stores them in the page
 * and calls the rebuild step, which replaces the whole content widget by what the loading, error
 * and item state calls for. The card's builders read that stored state, so it has to be set before
 * a rebuild. Editing, restocking and correcting a restock go to a shell callback where one is set,
 * and otherwise open a standalone page. Deleting a restock ends in a fresh load, so the figures
 * and the log come from the server again.
 */
#include "app/stock/ui/pages/show_stock_page.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/pages/edit_stock_page.hpp"
#include "app/stock/ui/pages/restock_stock_page.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/stock_page_frame.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

using stock_ui::label;

namespace {

QString money(double value) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + stock_ui::_fmt(value);
}

/// The 92-pixel picture of the item, or a placeholder icon.
class StockDetailImage : public QWidget {
public:
    explicit StockDetailImage(const QString& data) {
        setFixedSize(92, 92);
        // Without decodable data m_image stays a null QImage, and loadFromData also leaves it null
        // when the bytes are no readable picture. paintPicture is therefore handed a null image in
        // both cases.
        if (const auto bytes = stock_ui::_decodeImageData(data)) {
            m_image.loadFromData(*bytes);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        stock_ui::paintPicture(p, rect(), m_image, 6, 0.45, 24);
    }

private:
    QImage m_image;
};

// The tip serves as tooltip and as object name, so rewording it also changes the name the button
// is found by. The button has no parent until a layout takes it in.
QToolButton* historyIcon(char16_t glyph, const QString& tip, ColorRole role) {
    auto* b = new QToolButton;
    b->setObjectName(tip);
    b->setToolTip(tip);
    b->setFixedSize(24, 24);
    b->setIcon(AppFonts::icon(glyph, 16, role));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

ShowStockPage::ShowStockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("ShowStockPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The parameter `context` hides the method of that name and has already been moved from, so
    // the stored context must be read through `this->`.
    if (this->context().standalone) {
        stock_ui::addStandaloneBar(this, m_layout, QStringLiteral("Stock Item"), [this] {
            ui::_cancel(this->context().onBack, this);
        });
    }
    // Runs after the bar is added, because rebuild() appends its content at the end of m_layout
    // and the bar has to stay above it.
    rebuild();
}

void ShowStockPage::load() {
    _load();
}

void ShowStockPage::contextChanged(const PageContext& previous) {
    // Reloads only when another record is chosen within the same session and business. A change of
    // token or business starts no load from here, even if the record changes with it.
    if (previous.recordId != context().recordId && previous.accessToken == context().accessToken &&
        previous.businessId == context().businessId) {
        _load();
    }
}

// Returns the first movement of type "restock" in the order the list arrived; dates are not
// compared, so the result depends on that order. It is a copy, which stays valid when a reload
// replaces m_movements, and nullopt if there is no such movement.
std::optional<StockMovement> ShowStockPage::latestRestock() const {
    for (const StockMovement& movement : m_movements) {
        if (movement.movementType == QLatin1String("restock")) return movement;
    }
    return std::nullopt;
}

QCoro::Task<void> ShowStockPage::_load() {
    // Taken before the session check, so every call gets its own generation. The check after the
    // awaits uses it to drop the replies of a load that a later one has overtaken.
    const quint64 generation = beginLoad();
    // A copy, since the page's context can change while the coroutine is suspended; both requests
    // and the item id stay those of the moment the load began.
    const PageContext ctx = context();
    const QString itemId = ctx.recordId.value_or(QString());
    if (!ctx.hasSession()) {
        m_loading = false;
        m_errorText = QStringLiteral("Select a stock item first.");
        rebuild();
        co_return;
    }
    m_loading = true;
    m_errorText.reset();
    // Shows the loading view before the requests are awaited. The old error is cleared first so
    // that it can't reappear once m_loading is false.
    rebuild();
    QPointer<ShowStockPage> self(this);
    const StockApiClient& client = ctx.clients->stock;
    // Both requests go out together; neither is applied unless both succeed.
    QCoro::Task<StockItem> itemTask = client.getItem(ctx.accessToken, ctx.businessId, itemId);
    QCoro::Task<QList<StockMovement>> movementsTask = client.listMovements(ctx.accessToken, ctx.businessId, itemId);
    std::optional<QString> failure;
    std::optional<StockItem> item;
    QList<StockMovement> movements;
    try {
        // Each await has its own try block, so a failed item request does not skip waiting for the
        // movements. Both replies are settled before any state of the page is touched.
        item = co_await std::move(itemTask);
    } catch (const std::exception& error) {
        failure = ::errorText(error);
    }
    try {
        movements = co_await std::move(movementsTask);
    } catch (const std::exception& error) {
        // If both requests fail, the message of the item request is kept and this one is dropped.
        if (!failure) failure = ::errorText(error);
    }
    // The page may have been destroyed during the awaits, so `self` is tested first;
    // isCurrentLoad() and everything below it need a living page.
    if (!self || !isCurrentLoad(generation)) co_return;
    m_loading = false;
    if (failure) {
        // m_item and m_movements keep their earlier values here. rebuild() tests the error before
        // the item, so the message is shown and not the old card.
        m_errorText = failure;
    } else {
        m_item = item;
        m_movements = movements;
    }
    rebuild();
}

// The id is taken by value because a coroutine keeps its parameters in its own frame; a reference
// could dangle once the caller's string is gone while the request is running.
QCoro::Task<void> ShowStockPage::_deleteRestock(QString movementId) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a restock record first."), ToastType::error);
        co_return;
    }
    QPointer<ShowStockPage> self(this);
    try {
        const QString itemId = ctx.recordId.value_or(QString());
        co_await ctx.clients->stock.deleteRestockMovement(ctx.accessToken, ctx.businessId, itemId, movementId);
    } catch (const std::exception& error) {
        // After a failed request nothing is reloaded, so the row stays on screen and only the
        // toast reports the error.
        if (self) showTopToast(this, ::errorText(error), ToastType::error);
        co_return;
    }
    if (!self) co_return;
    showTopToast(this, QStringLiteral("Restock record deleted."));
    co_await _load();
}

PageContext ShowStockPage::routeContext(PageKind kind) const {
    // A page of its own: its own top bar, no callbacks of the shell.
    PageContext ctx;
    ctx.kind = kind;
    ctx.accessToken = context().accessToken;
    ctx.businessId = context().businessId;
    ctx.clients = context().clients;
    // This is the item's id. The id of a single restock is not set here; _openEditRestock() adds
    // it for the page that needs it.
    ctx.recordId = context().recordId;
    ctx.standalone = true;
    return ctx;
}

void ShowStockPage::openRoute(QWidget* page) {
    stock_ui::openRoute(this, page);
}

void ShowStockPage::_openEditRestock(const QString& movementId) {
    if (context().onEditRestock) {
        context().onEditRestock(movementId);
        return;
    }
    // The kind is what makes the opened page a correction: RestockStockPage::editsRecord()
    // compares the context's kind and does not look at the class.
    PageContext ctx = routeContext(PageKind::EditRestockStockPage);
    ctx.restockId = movementId;
    openRoute(new EditRestockStockPage(ctx));
}

// Call it after every change of the state it reads. The order of the branches matters: loading
// hides an earlier error, an error hides an earlier item, and buildCard() is reached only with
// m_item set.
void ShowStockPage::rebuild() {
    if (m_content) {
        m_layout->removeWidget(m_content);
        stock_ui::discard(m_content);
        m_content = nullptr;
    }
    if (m_loading) {
        m_content = stock_ui::loadingView();
    } else if (m_errorText) {
        QLabel* text = label(*m_errorText, 13, QFont::Normal, &AppThemeColors::textMuted);
        text->setObjectName(QStringLiteral("errorMessage"));
        text->setAlignment(Qt::AlignCenter);
        m_content = text;
    } else if (!m_item) {
        m_content = new QWidget;
    } else {
        m_content = new StockPageFrame(buildCard(), 1040);
    }
    // The stretch factor gives the content all the height that a standalone bar leaves over.
    m_layout->addWidget(m_content, 1);
}

// Requires m_item, which it dereferences unchecked, as metrics() does. It builds a new widget tree
// from the current state, so later changes show only after another rebuild().
QWidget* ShowStockPage::buildCard() {
    const StockItem& item = *m_item;
    const int pad = ui::_detailSectionPadding(ui::windowWidth(this));
    QFrame* box = stock_ui::card(0.5, 6);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(pad, pad, pad, pad);
    headRow->setSpacing(16);
    headRow->addWidget(new StockDetailImage(item.imageData));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    // This stretch and the one after the last line centre the texts vertically beside the picture.
    titles->addStretch();
    QLabel* name = label(item.name, 14, QFont::Medium, &AppThemeColors::textPrimary);
    name->setWordWrap(true);
    name->setObjectName(QStringLiteral("itemName"));
    titles->addWidget(name);
    titles->addWidget(label(ui::_fmtQty(item.quantity) + QStringLiteral(" Units - ") + item.trackingLabel(), 13,
                            QFont::Normal, &AppThemeColors::textMuted));
    titles->addWidget(label(QStringLiteral("Item ") + item.displayId(), 13, QFont::Normal, &AppThemeColors::textMuted));
    titles->addStretch();
    headRow->addLayout(titles, 1);
    column->addWidget(header);
    column->addWidget(stock_ui::divider(0.45));

    auto* values = new QWidget;
    auto* valuesColumn = new QVBoxLayout(values);
    valuesColumn->setContentsMargins(pad, pad, pad, pad);
    valuesColumn->setSpacing(24);
    valuesColumn->addWidget(metrics());
    auto* summary = new stock_ui::SummaryBox;
    summary->setObjectName(QStringLiteral("valueSummary"));
    const double cost = item.costPrice * item.quantity;
    const double retail = item.sellingPrice * item.quantity;
    summary->addRow(QStringLiteral("totalCost"), QStringLiteral("Total Cost Value"));
    summary->addRow(QStringLiteral("totalRetail"), QStringLiteral("Total Retail Value"));
    summary->addDivider();
    summary->addRow(QStringLiteral("profit"), QStringLiteral("Projected Profit"), true);
    summary->addRow(QStringLiteral("margin"), QStringLiteral("Estimated Margin"));
    summary->setValue(QStringLiteral("totalCost"), money(cost));
    summary->setValue(QStringLiteral("totalRetail"), money(retail));
    // The text comes from the item, but the colour from the difference worked out here, so both
    // must follow the same formula. With cost 4, selling price 6 and quantity 10 the values are 40
    // and 60, and 20 gives success; a difference of 0 does too.
    summary->setValue(QStringLiteral("profit"), money(item.projectedProfit()),
                      retail - cost >= 0 ? ColorRole::success : ColorRole::danger);
    // One decimal and a point in any locale, so 33.333 becomes "33.3%".
    summary->setValue(QStringLiteral("margin"), QString::number(item.estimatedMargin(), 'f', 1) + QLatin1Char('%'));
    valuesColumn->addWidget(summary);
    column->addWidget(values);
    column->addWidget(stock_ui::divider(0.45));

    auto* history = new QWidget;
    auto* historyColumn = new QVBoxLayout(history);
    historyColumn->setContentsMargins(pad, pad, pad, pad);
    historyColumn->setSpacing(16);
    historyColumn->addWidget(stock_ui::caption(QStringLiteral("Stock History (Restocks)"), 11));
    historyColumn->addWidget(restockHistory());
    column->addWidget(history);
    column->addWidget(stock_ui::divider(0.45));

    auto* log = new QWidget;
    auto* logColumn = new QVBoxLayout(log);
    logColumn->setContentsMargins(pad, pad, pad, pad);
    logColumn->setSpacing(16);
    logColumn->addWidget(stock_ui::caption(QStringLiteral("Stock Movement Log"), 11));
    logColumn->addWidget(movementLog());
    column->addWidget(log);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(pad, 12, pad, pad);
    actionRow->setSpacing(12);
    auto* edit = new ui::ActionButton(QStringLiteral("Edit Product"), ui::ButtonKind::secondary);
    edit->setObjectName(QStringLiteral("editProduct"));
    auto* restock = new ui::ActionButton(QStringLiteral("Restock Item"), ui::ButtonKind::primary);
    restock->setObjectName(QStringLiteral("restockItem"));
    actionRow->addWidget(edit, 1);
    actionRow->addWidget(restock, 1);
    column->addWidget(actions);
    // The callback is looked up at the click and not when the card is built, so the context then
    // in force decides between the shell and a page of its own.
    connect(edit, &QPushButton::clicked, this, [this] {
        if (context().onEdit) {
            context().onEdit(QString());
            return;
        }
        openRoute(new EditStockPage(routeContext(PageKind::EditStockPage)));
    });
    connect(restock, &QPushButton::clicked, this, [this] {
        if (context().onRestock) {
            context().onRestock(QString());
            return;
        }
        openRoute(new RestockStockPage(routeContext(PageKind::RestockStockPage)));
    });
    return box;
}

QWidget* ShowStockPage::metrics() {
    const StockItem& item = *m_item;
    // From 620 pixels the five share one row; narrower they wrap as 140-pixel boxes.
    auto* grid = new ui::MetricGrid({{QStringLiteral("Current Stock"), ui::_fmtQty(item.quantity) + QStringLiteral(" Units")},
                                     {QStringLiteral("Tracking Type"), item.trackingLabel()},
                                     {QStringLiteral("Low Alert"), ui::_fmtQty(item.lowStockThreshold) + QStringLiteral(" Units")},
                                     {QStringLiteral("Cost Price"), money(item.costPrice)},
                                     {QStringLiteral("Selling Price"), money(item.sellingPrice)}},
                                    620, 140, 24);
    grid->setObjectName(QStringLiteral("metrics"));
    return grid;
}

QWidget* ShowStockPage::restockHistory() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("restockBox"));
    setTone(box, QStringLiteral("stockOutline"));
    // The object name keeps the radius to this box. QLabel is a QFrame too, so a rule for plain
    // QFrame would also round the labels inside.
    box->setStyleSheet(QStringLiteral("QFrame#restockBox { border-radius: 6px; }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::optional<StockMovement> restock = latestRestock();
    if (!restock) {
        QLabel* none = label(QStringLiteral("No restocks recorded."), 13, QFont::Normal, &AppThemeColors::textMuted);
        none->setObjectName(QStringLiteral("noRestocks"));
        none->setContentsMargins(16, 24, 16, 24);
        column->addWidget(none);
        return box;
    }
    // Stretch factors shared by headings and row, which keeps the columns aligned. Side margins of
    // 16 and fixed ends of 27 and 68 take 127 pixels, so a width of 927 leaves 800 for 8 shares:
    // 200, 200, 100, 100 and 200, if no text needs more.
    const int shares[] = {2, 2, 1, 1, 2};
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("restockHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    setTone(header, QStringLiteral("stockRestockHeader"));
    // Only the upper corners are rounded, to follow the 6-pixel radius of the surrounding box; the
    // lower edge meets the row.
    header->setStyleSheet(QStringLiteral("QWidget#restockHeader { border-top-left-radius: 6px; border-top-right-radius: 6px; }"));
    auto* headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(16, 10, 16, 10);
    headRow->setSpacing(0);
    // Stands above the row's drag handle, which has the same fixed width.
    headRow->addSpacing(27);
    const QStringList headings{QStringLiteral("Restock ID"), QStringLiteral("Date Added"), QStringLiteral("Type"),
                               QStringLiteral("Qty"), QStringLiteral("Total Cost")};
    // Pairs each heading with the share at the same index, so the list and `shares` must stay
    // equally long; an extra heading would read past the array.
    for (int i = 0; i < headings.size(); ++i) headRow->addWidget(stock_ui::caption(headings[i], 10), shares[i]);
    headRow->addSpacing(68);
    column->addWidget(header);

    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("restockRow"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    auto* handle = new QLabel;
    AppFonts::showGlyph(handle, 0xe945 /*drag_indicator*/, 15, ColorRole::border);
    handle->setFixedWidth(27);
    row->addWidget(handle);
    row->addWidget(label(restock->displayId(), 13, QFont::DemiBold, &AppThemeColors::textPrimary), shares[0]);
    row->addWidget(label(stock_ui::_formatDate(restock->createdAt), 13, QFont::Medium, &AppThemeColors::textPrimary), shares[1]);
    auto* pillHolder = new QWidget;
    auto* pillRow = new QHBoxLayout(pillHolder);
    pillRow->setContentsMargins(0, 0, 0, 0);
    QLabel* pill = label(QStringLiteral("Bulk"), 11, QFont::Normal, QStringLiteral("stockMutedPill"));
    pill->setStyleSheet(QStringLiteral("border-radius: 4px; padding: 2px 8px;"));
    pillRow->addWidget(pill);
    pillRow->addStretch();
    row->addWidget(pillHolder, shares[2]);
    row->addWidget(label(ui::_fmtQty(restock->quantityDelta), 13, QFont::Normal, &AppThemeColors::textPrimary), shares[3]);
    // Unit cost times the quantity of this movement, so 4 units at 2.5 come to 10.
    row->addWidget(label(money(restock->costPrice * restock->quantityDelta), 13, QFont::Normal, &AppThemeColors::textPrimary), shares[4]);
    auto* tail = new QWidget;
    // Matches the 68 pixels kept free in the header. The two buttons need 24 + 12 + 24 = 60, and
    // the stretch before them takes the rest and pushes them to the right.
    tail->setFixedWidth(68);
    auto* tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(12);
    tailRow->addStretch();
    QToolButton* edit = historyIcon(0xe3c9 /*edit*/, QStringLiteral("Edit restock"), ColorRole::muted);
    QToolButton* remove = historyIcon(AppIcons::deleteOutline, QStringLiteral("Delete restock"), ColorRole::error);
    tailRow->addWidget(edit);
    tailRow->addWidget(remove);
    row->addWidget(tail);
    column->addWidget(line);
    // Copied out because `restock` is a local that is gone by the time a button is clicked.
    const QString id = restock->id;
    connect(edit, &QToolButton::clicked, this, [this, id] { _openEditRestock(id); });
    QPointer<ShowStockPage> self(this);
    // The connection ends with the page, so `this` is valid at the click. The dialog's callback
    // runs later and outside that connection, which is why it tests `self`. It passes the id by
    // value into _deleteRestock() and uses no capture after the await.
    connect(remove, &QToolButton::clicked, this, [this, self, id] {
        DeleteDialog::open(this, QStringLiteral("Delete Restock"),
                           QStringLiteral("Delete this restock record? This should only be used before finance and FIFO "
                                          "entries are finalized."),
                           [self, id]() -> QCoro::Task<void> {
                               if (self) co_await self->_deleteRestock(id);
                           });
    });
    return box;
}

QWidget* ShowStockPage::movementLog() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("movementLog"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (m_movements.isEmpty()) {
        column->addWidget(label(QStringLiteral("No stock movements recorded."), 13, QFont::Normal, &AppThemeColors::textMuted));
        return holder;
    }
    // Lists all movements, restocks included, in the order they arrived.
    for (const StockMovement& movement : m_movements) {
        auto* tile = new QFrame;
        tile->setObjectName(QStringLiteral("movementTile"));
        setTone(tile, QStringLiteral("stockTile"));
        tile->setStyleSheet(QStringLiteral("QFrame#movementTile { border-radius: 6px; }"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(16, 16, 16, 16);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* title = label(stock_ui::_movementLabel(movement.movementType), 13, QFont::DemiBold, &AppThemeColors::textPrimary);
        title->setObjectName(QStringLiteral("movementLabel"));
        texts->addWidget(title);
        texts->addWidget(label(stock_ui::_formatDate(movement.createdAt), 11, QFont::Normal, &AppThemeColors::textMuted));
        row->addLayout(texts, 1);
        // Zero counts as an increase. A delta of 5 gets a "+" and the success tone; for -3 nothing
        // is put before the text from _fmtQty, and the tone is danger.
        const bool up = movement.quantityDelta >= 0;
        QLabel* delta = label((up ? QStringLiteral("+") : QString()) + ui::_fmtQty(movement.quantityDelta), 12,
                              QFont::Bold, up ? QStringLiteral("success") : QStringLiteral("danger"));
        delta->setObjectName(QStringLiteral("movementDelta"));
        row->addWidget(delta);
        column->addWidget(tile);
    }
    return holder;
}
