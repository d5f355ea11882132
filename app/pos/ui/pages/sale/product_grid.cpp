#include "app/pos/ui/pages/sale/product_grid.hpp"

#include "app/pos/ui/pages/sale/product_image.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace till {

ProductGridModel::ProductGridModel(QObject* parent) : QAbstractListModel(parent) {}

void ProductGridModel::setRows(const std::vector<Product>* products, std::vector<int> rows) {
    beginResetModel();
    m_products = products;
    m_rows = std::move(rows);
    endResetModel();
}

void ProductGridModel::setInCart(QSet<QString> ids) {
    if (ids == m_inCart) {
        return;
    }
    m_inCart = std::move(ids);
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

const Product& ProductGridModel::productAt(int row) const {
    return (*m_products)[m_rows[row]];
}

int ProductGridModel::rowCount(const QModelIndex& parent) const {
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
    if (stock == std::floor(stock) && std::fabs(stock) < 1e15) {
        return QString::number(static_cast<qint64>(stock)) + QStringLiteral(".0");
    }
    return QString::number(stock, 'g', 15);
}

} // namespace

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Product& product = m_model->productAt(index.row());
    const bool dark = AppTheme::isDark();
    const AppThemeColors colors = AppTheme::colors();
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5 - ProductGrid::kGap, -0.5 - ProductGrid::kGap);
    const bool pressed = option.state & QStyle::State_Sunken;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF body = card;
    if (pressed) {
        // Shrinks to 95% while pressed.
        const double dx = card.width() * 0.025;
        const double dy = card.height() * 0.025;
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
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(content.width());
        lines.append(product.name.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.size() == 2) {
        const QTextLine last = layout.lineAt(1);
        lines[1] = nameMetrics.elidedText(product.name.mid(last.textStart()).trimmed(), Qt::ElideRight,
                                          content.width());
    }
    for (const QString& line : lines) {
        painter->drawText(QRectF(content.left(), y, content.width(), nameMetrics.height()), Qt::AlignLeft, line);
        y += nameMetrics.height();
    }

    const QFont priceFont = AppTheme::font(13, QFont::Bold);
    painter->setFont(priceFont);
    const QFontMetricsF priceMetrics(priceFont);
    const double priceY = body.bottom() - 10 - priceMetrics.height() - 16;
    painter->drawText(QRectF(content.left(), priceY, content.width(), priceMetrics.height()), Qt::AlignLeft,
                      priceMetrics.elidedText(CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') +
                                                  ui::_fmt(product.unitPrice),
                                              Qt::ElideRight, content.width()));
    const QFont smallFont = AppTheme::font(11);
    painter->setFont(smallFont);
    painter->setPen(colors.textMuted);
    const QRectF stockRow(content.left(), body.bottom() - 10 - 16, content.width(), 16);
    painter->drawText(stockRow, Qt::AlignLeft | Qt::AlignVCenter, stockText(product.stock) + QStringLiteral(" left"));
    if (m_model->inCart(product.id)) {
        const QFont pillFont = AppTheme::font(10, QFont::DemiBold);
        const QString pill = QStringLiteral("In cart");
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

ProductGrid::ProductGrid(QWidget* parent) : QListView(parent) {
    m_model = new ProductGridModel(this);
    m_delegate = new ProductCardDelegate(m_model, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit productTapped(m_model->productAt(index.row()).id);
        }
    });
    connect(&ProductImageCache::instance(), &ProductImageCache::imageReady, viewport(),
            [this](const QString&) { viewport()->update(); });
}

void ProductGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayoutCards();
}

bool ProductGrid::viewportEvent(QEvent* event) {
    // The viewport narrows when the scroll bar appears, without a resize of the view.
    if (event->type() == QEvent::Resize) {
        relayoutCards();
    }
    return QListView::viewportEvent(event);
}

void ProductGrid::relayoutCards() {
    // Each cell holds a card and the gap after it; as many columns as fit
    // with cards of at most 200.
    // Counted as if the scroll bar were shown, so its coming and going
    // never changes the number of columns.
    int width = viewport()->width() - 1;
    if (!verticalScrollBar()->isVisible()) {
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    }
    const int columns = std::max(1, static_cast<int>(std::ceil(double(width + kGap) / (kMaxCardWidth + kGap))));
    const int cell = std::max(60, width / columns);
    const QSize grid(cell, kCardHeight + kGap);
    if (grid != gridSize()) {
        m_card = QSize(cell - kGap, kCardHeight);
        setGridSize(grid);
    }
}

} // namespace till
