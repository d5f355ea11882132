/*
 * Shows parsed import rows as a table or as cards, two list views over one shared model.
 * ImportPreview::setRows gives the rows to the model, whose reset refreshes both lists, and then
 * fixes the list heights from the row count. Each list has its own ImportRowDelegate, which
 * supplies one height for all rows and paints a row straight from the model's list, not through
 * data(). The header strip and the table lines both take their cells from importColumns, which
 * keeps captions and cells aligned.
 */
#include "app/stock/ui/widgets/import_preview.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QFrame>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

using stock_import::_ParsedImportRow;

namespace stock_ui {

namespace {

// The most rows a list shows before it scrolls; fitHeights makes it shorter when there are fewer.
constexpr int kVisibleLines = 12;
constexpr int kVisibleCards = 5;
constexpr int kCardGap = 8;
constexpr int kHeaderHeight = 34;

QString dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

const QFont& monospace() {
    // Built on the first call and reused, as every painted line asks for it. The style hint lets
    // Qt choose another fixed-pitch family where this name is not found.
    static const QFont font = [] {
        QFont f(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(12);
        return f;
    }();
    return font;
}

/// Draws `text` in at most `maxLines` lines wrapped to the rectangle's
/// width, the last one cut with an ellipsis, centred vertically unless `top`.
void drawLines(QPainter* p, const QRect& r, QString text, const QFont& font, const QColor& color, int maxLines,
               bool top = false) {
    if (r.width() <= 0) return;
    // Line breaks become spaces, so width alone decides the wrapping and `maxLines` holds for text
    // that brings its own breaks.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    p->setFont(font);
    p->setPen(color);
    // Most cells fit on one line: no layout needed.
    if (metrics.horizontalAdvance(text) <= r.width()) {
        // With `top`, the box is just one line high, so the vertical centring below keeps the text
        // at the top of the rectangle.
        const QRect line = top ? QRect(r.left(), r.top(), r.width(), metrics.lineSpacing()) : r;
        p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(r.width());
        // The last allowed line takes all the text that is left, not only what the layout would
        // fit, so that elidedText can shorten it with an ellipsis. With `maxLines` 2 this happens
        // on the second pass, when one line is stored; a remainder that fits stays whole.
        if (lines.size() == maxLines - 1) {
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, r.width()));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
    // Centres the block of lines: two lines of 15 pixels in a rectangle 36 high start (36 - 30) /
    // 2 = 3 pixels below its top.
    int y = top ? r.top() : r.top() + (r.height() - height) / 2;
    for (const QString& line : lines) {
        p->drawText(QRect(r.left(), y, r.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

QFont pillFont() {
    return AppTheme::font(11, QFont::Bold);
}

// Measured with "Valid" whatever the row's status, so the space set aside for the pill is the same
// in every row; drawPill sizes its box from the word it writes.
QSize pillSize() {
    const QFontMetrics metrics(pillFont());
    return {metrics.horizontalAdvance(QStringLiteral("Valid")) + 16, metrics.height() + 4};
}

/// The status pill at `at` (its top left): "Valid" or "Error" on a tint.
void drawPill(QPainter* p, QPoint at, bool valid) {
    const QColor ink = valid ? kImportValid : kImportInvalid;
    const QString text = valid ? QStringLiteral("Valid") : QStringLiteral("Error");
    const QFontMetrics metrics(pillFont());
    const QRect box(at, QSize(metrics.horizontalAdvance(text) + 16, metrics.height() + 4));
    p->setPen(Qt::NoPen);
    p->setBrush(AppTheme::withOpacity(ink, 0.10));
    p->drawRoundedRect(box, 4, 4);
    p->setFont(pillFont());
    p->setPen(ink);
    p->drawText(box, Qt::AlignCenter, text);
}

QFont cellFont(QFont::Weight weight = QFont::Normal) {
    return AppTheme::font(12, weight);
}

// Has to add up to the vertical steps of paintCard: 12 of padding, the taller of name and pill, 8,
// the chips, 8, the message, 12. Two message lines are reserved even for a short message, because
// the list gives all cards the same height. A change to one of these distances belongs in both
// functions.
int cardHeight() {
    const int name = QFontMetrics(AppTheme::font(13, QFont::Bold)).height();
    const int chip = QFontMetrics(AppTheme::font(11)).height() + 4;
    const int message = QFontMetrics(cellFont()).lineSpacing() * 2;
    return 12 + std::max(name, pillSize().height()) + 8 + chip + 8 + message + 12;
}

/// The table's header strip, painted with the lines' column widths (the
/// lines leave room for the list's scroll bar).
class HeaderStrip : public QWidget {
public:
    HeaderStrip(QWidget* parent, QListView* lines) : QWidget(parent), m_lines(lines) {
        // The scroll bar's range changes when rows are added or the list is resized, which can
        // show or hide the bar and so change the viewport width the captions are laid out on.
        connect(lines->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppThemeColors c = AppTheme::colors();
        QPainterPath shape;
        // The rounded shape reaches 6 pixels below the strip and the clip cuts that part off, so
        // only the top corners look round and the bottom edge meets the lines squarely.
        shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 6), 6, 6);
        p.setClipRect(rect());
        p.fillPath(shape, AppTheme::isDark() ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xF8, 0xFA, 0xFC));
        QFont font = AppTheme::font(10, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        // One title for each column of importColumns, in the same order. The loop below counts the
        // columns and indexes this array, so a new column needs its title here.
        static const char* kTitles[] = {"#", "Status", "Type", "Name", "Brand", "Category", "Qty / Serials", "Notes"};
        const QList<QRect> columns = importColumns(QRect(0, 0, m_lines->viewport()->width(), height()));
        p.setFont(font);
        p.setPen(c.textMuted);
        for (int i = 0; i < columns.size(); ++i) {
            // Captions may use the cell's right padding too.
            const QRect cell = columns[i].adjusted(0, 0, 4, 0);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(QString::fromLatin1(kTitles[i]).toUpper(), Qt::ElideRight,
                                                     cell.width()));
        }
    }

private:
    QListView* m_lines;
};

// The view takes ownership of neither the model nor the delegate, which is why two lists can share
// one model; the caller keeps both alive.
QListView* makeList(QWidget* parent, QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setItemDelegate(delegate);
    // Lets the view use one size hint for all rows instead of asking for each, which keeps long
    // imports quick to lay out. It holds because sizeHint ignores the index.
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    return view;
}

} // namespace

// ---- model ----

void ImportPreviewModel::setRows(QList<_ParsedImportRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // Counted between the begin and end of the reset, so whoever reads validCount() when the reset
    // is announced gets the number for the new rows.
    m_valid = std::count_if(m_rows.cbegin(), m_rows.cend(), [](const _ParsedImportRow& r) { return r.valid(); });
    endResetModel();
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a row, and a flat list has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const _ParsedImportRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::ToolTipRole:
        return row.previewMessage();
    default:
        return {};
    }
}

// ---- columns ----

QList<QRect> importColumns(const QRect& line) {
    // The sum of the flexible shares, 5.5, by which share() divides.
    static constexpr double kShares = 1.8 + 1.1 + 1.1 + 1.5;
    // Widths: 54, 110, 94 fixed; name 1.8; brand 1.1; category 1.1; 92 fixed; notes 1.5.
    const int rest = std::max(0, line.width() - (54 + 110 + 94 + 92));
    auto share = [rest](double s) { return static_cast<int>(rest * s / kShares); };
    const int widths[] = {54, 110, 94, share(1.8), share(1.1), share(1.1), 92, share(1.5)};
    QList<QRect> columns;
    int x = line.left();
    for (const int w : widths) {
        // Each cell keeps 10 pixels at its left and 4 at its right.
        columns.append(QRect(x + 10, line.top(), std::max(0, w - 14), line.height()));
        x += w;
    }
    return columns;
}

// ---- delegate ----

ImportRowDelegate::ImportRowDelegate(bool cards, QObject* parent) : QStyledItemDelegate(parent), m_cards(cards) {}

// Used both for sizeHint and for the list heights in fitHeights, so that a list ends on a whole
// row. A table line is two text lines plus 8 pixels above and below, the same 8 that paintLine
// takes off.
int ImportRowDelegate::rowHeight() const {
    if (m_cards) return cardHeight() + kCardGap;
    return 16 + 2 * QFontMetrics(cellFont()).lineSpacing();
}

QSize ImportRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list gives every row the viewport's width.
    return {1, rowHeight()};
}

void ImportRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ImportPreviewModel*>(index.model());
    // The rows are read through the concrete model type, so a view with a proxy model in between
    // would paint nothing.
    if (!model || index.row() >= model->rows().size()) return;
    const _ParsedImportRow& row = model->rows()[index.row()];
    // The view paints all its rows with this one painter; without save and restore, the pen, brush
    // and font of one row would carry over to the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_cards) {
        // Takes off the gap that rowHeight added, which leaves it empty as the space under the
        // card.
        paintCard(painter, option.rect.adjusted(0, 0, -1, -kCardGap), row);
    } else {
        paintLine(painter, option.rect, row, index.row() == 0);
    }
    painter->restore();
}

void ImportRowDelegate::paintLine(QPainter* p, const QRect& rect, const _ParsedImportRow& row, bool) const {
    const AppThemeColors c = AppTheme::colors();
    // The tint goes down first, since the separator and the cells are drawn over it.
    if (!row.valid()) p->fillRect(rect, AppTheme::withOpacity(kImportInvalid, 0.035));
    p->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), AppTheme::withOpacity(c.border, 0.35));
    const QList<QRect> columns = importColumns(rect.adjusted(0, 8, 0, -8));
    drawLines(p, columns[0], QString::number(row.rowNumber), monospace(), c.textMuted, 1);
    const QSize pill = pillSize();
    // QRect::center() rounds down, hence the + 1. In a cell with top 8 and height 30 the centre is
    // 22, so a pill 18 high starts at 22 - 9 + 1 = 14 and has 6 pixels free above and below.
    drawPill(p, QPoint(columns[1].left(), columns[1].center().y() - pill.height() / 2 + 1), row.valid());
    drawLines(p, columns[2], dash(row.trackingType), cellFont(), c.textPrimary, 2);
    drawLines(p, columns[3], dash(row.name), cellFont(QFont::Bold), c.textPrimary, 2);
    drawLines(p, columns[4], dash(row.brand), cellFont(), c.textMuted, 2);
    drawLines(p, columns[5], dash(row.category), cellFont(), c.textMuted, 2);
    drawLines(p, columns[6], row.quantityLabel(), cellFont(), c.textPrimary, 2);
    drawLines(p, columns[7], row.previewMessage(), cellFont(), row.valid() ? c.textMuted : c.textPrimary, 2);
}

void ImportRowDelegate::paintCard(QPainter* p, const QRect& rect, const _ParsedImportRow& row) const {
    const AppThemeColors c = AppTheme::colors();
    p->setPen(QPen(row.valid() ? AppTheme::withOpacity(c.border, 0.55) : AppTheme::withOpacity(kImportInvalid, 0.28), 1));
    p->setBrush(AppTheme::isDark() ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white));
    // Half a pixel inwards puts the one-pixel pen on whole pixels, so the straight edges stay
    // sharp under antialiasing.
    p->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QRect inner = rect.adjusted(14, 12, -14, -12);
    const QSize pill = pillSize();
    const QFont nameFont = AppTheme::font(13, QFont::Bold);
    // Name and pill share a band as high as the taller of them, and the chips start below it.
    // cardHeight uses the same maximum.
    const int top = std::max(QFontMetrics(nameFont).height(), pill.height());
    drawPill(p, QPoint(inner.right() - pill.width(), inner.top() + (top - pill.height()) / 2), row.valid());
    drawLines(p, QRect(inner.left(), inner.top(), inner.width() - pill.width() - 12, top),
              row.name.isEmpty() ? QStringLiteral("Unnamed product") : row.name, nameFont, c.textPrimary, 1);
    const QFont chipFont = AppTheme::font(11);
    const QFontMetrics chipMetrics(chipFont);
    int x = inner.left();
    const int chipTop = inner.top() + top + 8;
    for (const QString& meta : {QStringLiteral("Row ") + QString::number(row.rowNumber), dash(row.trackingType),
                                row.brand.isEmpty() ? QStringLiteral("No brand") : row.brand, row.quantityLabel()}) {
        // The advance is rounded: one pixel more keeps a fitting text whole.
        const int natural = chipMetrics.horizontalAdvance(meta) + 1 + 12;
        // A chip gets its natural width or what is left of the row. With 40 pixels left and 70
        // needed, it is 40 wide and its text is elided to 28; the next chip then finds no space
        // and the loop ends.
        const int width = std::min(natural, std::max(0, inner.right() - x));
        // 12 pixels are the side padding alone, so nothing would be left for text.
        if (width <= 12) break;
        const QRect chip(x, chipTop, width, chipMetrics.height() + 4);
        p->setPen(Qt::NoPen);
        p->setBrush(c.surface);
        p->drawRoundedRect(chip, 4, 4);
        p->setFont(chipFont);
        p->setPen(c.textMuted);
        p->drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    width < natural ? chipMetrics.elidedText(meta, Qt::ElideRight, chip.width() - 12) : meta);
        x += width + 6;
    }
    const int messageTop = chipTop + chipMetrics.height() + 4 + 8;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. Drawing from the top
    // keeps a one-line message close under the chips.
    drawLines(p, QRect(inner.left(), messageTop, inner.width(), inner.bottom() - messageTop + 1), row.previewMessage(),
              cellFont(), row.valid() ? c.textMuted : kImportInvalid, 2, true);
}

// ---- the preview ----

ImportPreview::ImportPreview(QWidget* parent)
    : QWidget(parent),
      m_model(new ImportPreviewModel(this)),
      m_lineDelegate(new ImportRowDelegate(false, this)),
      m_cardDelegate(new ImportRowDelegate(true, this)) {
    // The model and both delegates are children of this widget, because the lists do not own them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_table = new QFrame(this);
    m_table->setObjectName(QStringLiteral("previewTable"));
    setTone(m_table, QStringLiteral("stockOutline"));
    // The selector matches the object name set above, so the two have to change together.
    m_table->setStyleSheet(QStringLiteral("QFrame#previewTable { border-radius: 4px; }"));
    // The delegates paint with the theme's colours as they blend.
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, [this] { update(); });
    auto* tableColumn = new QVBoxLayout(m_table);
    tableColumn->setContentsMargins(1, 1, 1, 1);
    tableColumn->setSpacing(0);
    m_lines = makeList(m_table, m_model, m_lineDelegate);
    m_lines->setObjectName(QStringLiteral("previewLines"));
    // Made after the lines, whose scroll bar it connects to, yet added to the layout first so that
    // it sits above them.
    auto* header = new HeaderStrip(m_table, m_lines);
    header->setObjectName(QStringLiteral("previewHeader"));
    header->setFixedHeight(kHeaderHeight);
    tableColumn->addWidget(header);
    tableColumn->addWidget(m_lines);
    column->addWidget(m_table);
    m_cardList = makeList(this, m_model, m_cardDelegate);
    m_cardList->setObjectName(QStringLiteral("previewCards"));
    // Matches the initial m_cards of false. setCards returns early when nothing changes, so a
    // first setCards(false) would not hide this list.
    m_cardList->hide();
    column->addWidget(m_cardList);
}

void ImportPreview::setRows(QList<_ParsedImportRow> rows) {
    // The model comes first, as fitHeights reads the new row count from it.
    m_model->setRows(std::move(rows));
    fitHeights();
}

void ImportPreview::setCards(bool cards) {
    if (cards == m_cards) return;
    m_cards = cards;
    // Both lists already hold the rows and their heights, so switching is only a matter of
    // visibility.
    m_table->setVisible(!cards);
    m_cardList->setVisible(cards);
}

QListView* ImportPreview::view() const {
    return m_cards ? m_cardList : m_lines;
}

// Sizes both lists, the hidden one too. If a table line is 46 pixels high, 3 rows give 138 and 40
// rows give 12 * 46 = 552, with the rest reached by scrolling; no rows leave only the frame.
void ImportPreview::fitHeights() {
    const int n = m_model->rowCount();
    m_lines->setFixedHeight(std::min(n, kVisibleLines) * m_lineDelegate->rowHeight() + 2 * m_lines->frameWidth());
    m_cardList->setFixedHeight(std::min(n, kVisibleCards) * m_cardDelegate->rowHeight() + 2 * m_cardList->frameWidth());
}

} // namespace stock_ui
