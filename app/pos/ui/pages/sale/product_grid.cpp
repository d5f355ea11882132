/*
 * Shows products as a scrolling grid of painted cards, with no widget per card. The model maps
 * grid rows to entries of a product list held elsewhere, the delegate paints one card, and the
 * scroll area does the geometry, mouse handling and press animation. visualRect() and rowAt() are
 * inverse mappings built on the column count and cell size that relayoutCards() sets, so painting,
 * clicks and assistive tools agree on where a card lies. A model reset clears the row numbers the
 * grid remembers and scrolls to the top. A tap, by mouse or assistive tool, leaves as
 * productTapped with the product's id.
 */
#include "app/pos/ui/pages/sale/product_grid.hpp"

#include "app/pos/ui/pages/sale/product_image.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace till {

ProductGridModel::ProductGridModel(QObject* parent) : QAbstractListModel(parent) {}

// Each entry of `rows` is a position in `products`: rows {4, 0} show the fifth product, then the
// first. Only the pointer is kept, so the vector must outlive its use here, and a change that
// shifts or removes products needs a new call.
void ProductGridModel::setRows(const std::vector<Product>* products, std::vector<int> rows) {
    beginResetModel();
    m_products = products;
    m_rows = std::move(rows);
    endResetModel();
}

void ProductGridModel::setInCart(QSet<QString> ids) {
    // An unchanged set returns early and so causes no repaint.
    if (ids == m_inCart) {
        return;
    }
    m_inCart = std::move(ids);
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

// Checks no bounds: the row must be below rowCount(), which is also 0 while no products are set.
const Product& ProductGridModel::productAt(int row) const {
    return (*m_products)[m_rows[row]];
}

int ProductGridModel::rowCount(const QModelIndex& parent) const {
    // A list has no nested rows, so a valid parent has no children.
    return parent.isValid() || m_products == nullptr ? 0 : static_cast<int>(m_rows.size());
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Product& p = productAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return p.name;
    case Qt::UserRole:
        return p.id;
    default:
        return {};
    }
}

ProductCardDelegate::ProductCardDelegate(ProductGridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

// paint() hands these three to the image cache, which uses them to fetch pictures. The client is
// kept as a plain pointer and must stay alive while cards are painted.
void ProductCardDelegate::setSource(const StockApiClient* client, QString token, QString businessId) {
    m_client = client;
    m_token = std::move(token);
    m_businessId = std::move(businessId);
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return option.rect.size().isValid() && !option.rect.isEmpty() ? option.rect.size()
                                                                  : QSize(ProductGrid::kMaxCardWidth,
                                                                          ProductGrid::kCardHeight);
}

namespace {

/// The stock in the plain decimal form of a real number: 5 gives "5.0".
QString stockText(double stock) {
    // Whole numbers below 1e15 fit a qint64 exactly. The rest go out with up to 15 significant
    // digits, so 2.5 stays "2.5".
    if (stock == std::floor(stock) && std::fabs(stock) < 1e15) {
        return QString::number(static_cast<qint64>(stock)) + QStringLiteral(".0");
    }
    return QString::number(stock, 'g', 15);
}

} // namespace

QString ProductCardDelegate::priceText(double unitPrice) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + ui::_fmt(unitPrice);
}

// Tries sizes 13 down to 9 and returns the first that fits. Size 8 is returned unmeasured, so a
// very long price may still be too wide; paint() then elides it.
QFont ProductCardDelegate::priceFont(const QString& price, double width) {
    QFont font = AppTheme::font(13, QFont::Bold);
    for (int size = 13; size > 8; --size) {
        font = AppTheme::font(size, QFont::Bold);
        if (QFontMetricsF(font).horizontalAdvance(price) <= width) {
            return font;
        }
    }
    return AppTheme::font(8, QFont::Bold);
}

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Product& product = m_model->productAt(index.row());
    const bool dark = AppTheme::isDark();
    const AppThemeColors colors = AppTheme::colors();
    // The cell includes the gap to the right and below, which is taken off here. The half pixel
    // centres the 1 pixel border on whole pixels, so it stays sharp.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5 - ProductGrid::kGap, -0.5 - ProductGrid::kGap);
    // One row at a time carries the press amount, from 0 for at rest to 1 for fully pressed.
    const double pressed = index.row() == m_pressRow ? m_pressAmount : 0.0;

    // One painter serves all cards of a paint event, so the pen, font and render hint set here
    // must be restored at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF body = card;
    if (pressed > 0) {
        // Shrinks towards 95 % while pressed.
        const double dx = card.width() * 0.025 * pressed;
        // 2.5 % comes off each side: a card 200 wide loses 5 left and 5 right when fully pressed,
        // leaving 190.
        const double dy = card.height() * 0.025 * pressed;
        body = card.adjusted(dx, dy, -dx, -dy);
    }
    QPainterPath path;
    path.addRoundedRect(body, 10, 10);
    painter->fillPath(path, AppTheme::current().cardColor);
    painter->setPen(QPen(option.state & QStyle::State_MouseOver ? colors.textMuted : colors.border, 1));
    painter->drawPath(path);

    const QRectF content = body.adjusted(10, 10, -10, -10);
    const QRectF imageBox(content.left(), content.top(), content.width(), 76);
    ProductImageCache& cache = ProductImageCache::instance();
    // Asked on each paint, so pictures are requested just for cards that come into view. When one
    // arrives, imageReady repaints the grid.
    cache.fetchIfNeeded(product, m_client, m_token, m_businessId);
    paintProductImage(*painter, imageBox, cache.imageFor(product), product.custom, dark);

    double y = imageBox.bottom() + 8;
    QFont nameFont = AppTheme::font(13, QFont::DemiBold);
    painter->setFont(nameFont);
    painter->setPen(colors.textPrimary);
    const QFontMetricsF nameMetrics(nameFont);
    // The name on at most two lines.
    QTextLayout layout(product.name, nameFont);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        // createLine() gives an invalid line once the text is used up, so a short name yields one
        // line and an empty name none.
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(content.width());
        lines.append(product.name.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.size() == 2) {
        const QTextLine last = layout.lineAt(1);
        // The second line is cut again from its start to the end of the whole name. With the
        // wrapped piece alone, elidedText() would see text that fits and the rest would vanish
        // without an ellipsis.
        lines[1] = nameMetrics.elidedText(product.name.mid(last.textStart()).trimmed(), Qt::ElideRight,
                                          content.width());
    }
    for (const QString& line : lines) {
        painter->drawText(QRectF(content.left(), y, content.width(), nameMetrics.height()), Qt::AlignLeft, line);
        y += nameMetrics.height();
    }

    // A long price gets a smaller font rather than losing its last figures.
    const QString price = priceText(product.unitPrice);
    const QFont priceFont = ProductCardDelegate::priceFont(price, content.width());
    painter->setFont(priceFont);
    const QFontMetricsF priceMetrics(priceFont);
    // The line height is that of size 13 whatever size was chosen, so prices line up across a row
    // of cards.
    const double priceLine = QFontMetricsF(AppTheme::font(13, QFont::Bold)).height();
    // Counted up from the bottom: 10 of padding, 16 for the stock row, then the price line right
    // above it.
    const double priceY = body.bottom() - 10 - priceLine - 16;
    painter->drawText(QRectF(content.left(), priceY, content.width(), priceLine), Qt::AlignLeft | Qt::AlignVCenter,
                      priceMetrics.elidedText(price, Qt::ElideRight, content.width()));
    const QFont smallFont = AppTheme::font(11);
    painter->setFont(smallFont);
    painter->setPen(colors.textMuted);
    const QRectF stockRow(content.left(), body.bottom() - 10 - 16, content.width(), 16);
    painter->drawText(stockRow, Qt::AlignLeft | Qt::AlignVCenter, stockText(product.stock) + QStringLiteral(" left"));
    if (m_model->inCart(product.id)) {
        const QFont pillFont = AppTheme::font(10, QFont::DemiBold);
        const QString pill = QStringLiteral("In cart");
        // The 14 extra leaves 7 on either side of the text.
        const double w = QFontMetricsF(pillFont).horizontalAdvance(pill) + 14;
        const QRectF pillBox(content.right() - w, stockRow.top(), w, 16);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pillBox, 8, 8);
        painter->fillPath(pillPath, dark ? QColor(Qt::white) : QColor(Qt::black));
        painter->setFont(pillFont);
        painter->setPen(dark ? QColor(Qt::black) : QColor(Qt::white));
        painter->drawText(pillBox, Qt::AlignCenter, pill);
    }
    painter->restore();
}

namespace grid_access {

/// One card of the grid for assistive tools: named by the product it shows,
/// where it lies, and pressed as a tap presses it.
class CardAccess : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccess(ProductGrid* grid, int row) : m_grid(grid), m_row(row) {}

    // An assistive tool may hold this interface after the grid is gone or its list has shrunk, so
    // the members that use the grid's rows ask here first.
    bool isValid() const override { return m_grid && m_row < m_grid->model()->rowCount(); }
    // A painted card has no QObject, so Qt cannot find its interface through one; CardsAccess
    // registers it by id instead.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return isValid() && kind == QAccessible::Name ? index().data(Qt::AccessibleTextRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect cell = m_grid->visualRect(index());
        // visualRect() gives the whole cell; the card's own size leaves out the gap, as rowAt()
        // does for clicks.
        return {m_grid->viewport()->mapToGlobal(cell.topLeft()), m_grid->cardSize()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // Cards scrolled out of view remain children of the list and are merely marked invisible.
        if (isValid() && !m_grid->viewport()->rect().intersects(m_grid->visualRect(index()))) {
            state.invisible = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base, so its address differs from
        // `this`, and a void pointer would carry the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            // Sends the same signal as a mouse tap, without the press animation.
            emit m_grid->productTapped(m_grid->model()->productAt(m_row).id);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const { return m_grid->model()->index(m_row, 0); }

    QPointer<ProductGrid> m_grid;
    int m_row;
};

/// The grid's view for assistive tools: a list of the cards of the rows
/// shown, which the grid paints rather than making a widget for each.
class CardsAccess : public QAccessibleWidget {
public:
    CardsAccess(QWidget* viewport, ProductGrid* grid) : QAccessibleWidget(viewport, QAccessible::List), m_grid(grid) {}
    // The registered cards belong to Qt's accessibility cache, which would keep them after this
    // list is gone; deleting by id removes each from the cache and frees it.
    ~CardsAccess() override {
        for (const QAccessible::Id id : std::as_const(m_cards)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return m_grid ? m_grid->model()->rowCount() : 0; }
    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= childCount()) {
            return nullptr;
        }
        // A row keeps one interface for the life of this list, so a tool sees the same object each
        // time. The key is the row, not the product: after a reset the card reports whatever
        // product now stands there.
        if (const auto known = m_cards.constFind(row); known != m_cards.constEnd()) {
            return QAccessible::accessibleInterface(*known);
        }
        auto* card = new CardAccess(m_grid, row);
        m_cards.insert(row, QAccessible::registerAccessibleInterface(card));
        return card;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Looks through the cards handed out so far; an interface that child() never made gives
        // -1.
        for (auto it = m_cards.constBegin(); it != m_cards.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child) {
                return it.key();
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // rowAt() answers -1 for gaps and empty cells, and child() turns that into no interface.
        const int row = m_grid ? m_grid->rowAt(m_grid->viewport()->mapFromGlobal(QPoint(x, y))) : -1;
        return child(row);
    }

private:
    QPointer<ProductGrid> m_grid;
    mutable QHash<int, QAccessible::Id> m_cards;
};

/// The cards' list for a product grid's view; none for any other object.
QAccessibleInterface* cardsFactory(const QString& className, QObject* object) {
    // Qt asks factories with the class names of an object's hierarchy, and the grid's view is a
    // plain QWidget. Returning null passes the object on to the other factories.
    if (className != QLatin1String("QWidget") || object == nullptr) {
        return nullptr;
    }
    auto* grid = qobject_cast<ProductGrid*>(object->parent());
    // Other plain widgets may also be children of the grid, so the object must be the view itself.
    if (grid == nullptr || grid->viewport() != object) {
        return nullptr;
    }
    return new CardsAccess(grid->viewport(), grid);
}

} // namespace grid_access

ProductGrid::ProductGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    // The cards' factory goes in after the toolkit's own (the last one in is
    // asked first), then the grid takes a view of its own: the one the
    // scroll area made may already hold the toolkit's interface, which
    // knows no cards.
    static const bool accessible = [] {
        // A static initialiser runs once per process, so further grids do not install the factory
        // again.
        QAccessible::installFactory(grid_access::cardsFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setViewport(new QWidget);
    m_model = new ProductGridModel(this);
    m_delegate = new ProductCardDelegate(m_model, this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar only while the cards run past the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    // Without tracking, move events come only while a button is held and hovering would not
    // highlight a card.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; border: none; }"));
    m_press.setDuration(100);
    m_press.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The handler reads m_pressRow, so animatePress() sets it before starting the animation.
        m_delegate->setPress(m_pressRow, value.toDouble());
        viewport()->update();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The remembered rows belong to the old list. If it is replaced between press and release,
        // clearing m_pressed keeps the release from tapping the product that took over the row.
        m_pressed = -1;
        m_press.stop();
        m_pressRow = -1;
        m_delegate->setPress(-1, 0);
        m_hover = -1;
        verticalScrollBar()->setValue(0);
        relayoutCards();
        viewport()->update();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    // The image cache is a shared instance, so the view is given as context to end the connection
    // when it is destroyed. The id is ignored and the whole view repaints.
    connect(&ProductImageCache::instance(), &ProductImageCache::imageReady, viewport(),
            [this](const QString&) { viewport()->update(); });
}

void ProductGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayoutCards();
}

void ProductGrid::relayoutCards() {
    // As many columns as fit with cards of at most 200; each cell holds a
    // card and the gap after it.
    const int width = viewport()->width() - 1;
    // Rounds up so that cards shrink rather than pass the maximum. With a maximum of 200 and, say,
    // a gap of 10, a width of 640 gives 650 / 210, about 3.1, so 4 columns with cells of 160 and
    // cards of 150.
    m_columns = std::max(1, static_cast<int>(std::ceil(double(width + kGap) / (kMaxCardWidth + kGap))));
    // The floor of 60 also keeps the cell size above zero in a view with no width, as rowAt()
    // divides by it.
    m_cell = std::max(60, width / m_columns);
    m_card = QSize(m_cell - kGap, kCardHeight);
    // The gap after the last row is no content: cards that fit the view
    // without it need no scrolling.
    const int rows = (m_model->rowCount() + m_columns - 1) / m_columns;
    // The row count was rounded up, so 9 cards in 4 columns take 3 rows. An empty list would give
    // minus one gap, which becomes 0.
    const int content = std::max(0, rows * (kCardHeight + kGap) - kGap);
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

// Returns the cell in view coordinates, gap included; its top is negative once scrolled past. In 4
// columns index 9 lies in row 2, column 1, both counted from 0.
QRect ProductGrid::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const int row = index.row() / m_columns;
    const int column = index.row() % m_columns;
    return QRect(column * m_cell, row * (kCardHeight + kGap) - verticalScrollBar()->value(), m_cell,
                 kCardHeight + kGap);
}

int ProductGrid::rowAt(const QPoint& point) const {
    const int column = point.x() / m_cell;
    const int y = point.y() + verticalScrollBar()->value();
    // Integer division rounds towards zero, so an x of -5 would land in column 0; negative points
    // need their own test.
    if (point.x() < 0 || column >= m_columns || y < 0) {
        return -1;
    }
    const int row = y / (kCardHeight + kGap);
    // The gaps belong to no card.
    if (point.x() - column * m_cell >= m_card.width() || y - row * (kCardHeight + kGap) >= kCardHeight) {
        return -1;
    }
    const int index = row * m_columns + column;
    // The last row may be part empty, and its free cells hold no card.
    return index < m_model->rowCount() ? index : -1;
}

void ProductGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    const int rowHeight = kCardHeight + kGap;
    // Only rows that touch the view are painted, so the cost follows the view's height and not the
    // length of the list.
    const int first = top / rowHeight;
    const int last = (top + viewport()->height()) / rowHeight;
    const int count = m_model->rowCount();
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const int index = row * m_columns + column;
            if (index >= count) {
                // Indexes only grow from here, so the first one past the end finishes the whole
                // paint.
                return;
            }
            QStyleOptionViewItem option;
            option.initFrom(viewport());
            option.rect = visualRect(m_model->index(index, 0));
            // Replaces the state that initFrom() took from the view. Otherwise a mouse anywhere
            // over the view could highlight every card.
            option.state = QStyle::State_Enabled;
            if (index == m_hover) {
                option.state |= QStyle::State_MouseOver;
            }
            if (index == m_pressed) {
                option.state |= QStyle::State_Sunken;
            }
            m_delegate->paint(&painter, option, m_model->index(index, 0));
        }
    }
}

void ProductGrid::animatePress(int row, double to) {
    // The same row goes on from where it stands: a quick tap released at 0.4 runs from 0.4 back to
    // 0 without a jump. Another row starts at 0, and the earlier one snaps to rest because only
    // one row is animated.
    const double from = row == m_pressRow && m_press.currentValue().isValid() ? m_press.currentValue().toDouble() : 0.0;
    m_press.stop();
    m_pressRow = row;
    m_press.setStartValue(from);
    m_press.setEndValue(to);
    m_press.start();
}

void ProductGrid::mousePressEvent(QMouseEvent* event) {
    m_pressed = rowAt(event->position().toPoint());
    if (m_pressed >= 0) {
        animatePress(m_pressed, 1.0);
    }
    viewport()->update();
}

void ProductGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the signal below, so its slots find no card held. The card springs back even
    // when the mouse was dragged off it, but then no tap is sent. m_pressRow keeps the row while
    // it springs back.
    const int pressed = std::exchange(m_pressed, -1);
    if (pressed >= 0) {
        animatePress(pressed, 0.0);
    }
    viewport()->update();
    // Acts on release over the card that was pressed.
    if (pressed >= 0 && rowAt(event->position().toPoint()) == pressed) {
        emit productTapped(m_model->productAt(pressed).id);
    }
}

void ProductGrid::mouseMoveEvent(QMouseEvent* event) {
    const int hover = rowAt(event->position().toPoint());
    // Moves within one card cause no repaint.
    if (hover != m_hover) {
        m_hover = hover;
        viewport()->update();
    }
}

void ProductGrid::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    // No move event follows once the mouse has left, so the highlight must be cleared here.
    m_hover = -1;
    viewport()->update();
}

} // namespace till
