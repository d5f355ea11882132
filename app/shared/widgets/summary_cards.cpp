/*
 * Paints figure cards and places them in a grid or a wrapping flow. setCards replaces the card
 * widgets and lays them out at once. layoutFor is the one source of positions, used both to place
 * the cards and to work out the height, so the two agree. The container pins its height to what
 * its width needs, and each card paints itself from its data, the theme and the width of the
 * window around it.
 */
#include "app/shared/widgets/summary_cards.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPad = 14;
constexpr int kIconBox = 25; // 13 px glyph and 6 px padding around it
constexpr int kTrendLine = 16;

// window() gives the widget itself when it has no parent window, so a card not yet placed is
// measured by its own width.
int windowWidth(const QWidget* widget) {
    const QWidget* window = widget->window();
    return window != nullptr ? window->width() : widget->width();
}

} // namespace

SummaryCard::SummaryCard(SummaryCardData data, QWidget* parent)
    : QWidget(parent), m_data(std::move(data)) {
    setObjectName(QStringLiteral("summaryCard"));
    // Colours are read while painting, so a theme change needs no more than a repaint.
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
    // Drawn over the light theme only.
    addShadow(this, 8, QPointF(0, 2), {10, 0});
}

// The size steps with the window, not the card: 16 below 600 px, 18 from 600 to 1099 and 20 from
// 1100.
double SummaryCard::valuePixelSize() const {
    const int window = windowWidth(this);
    if (window < 600) {
        return 16;
    }
    return window < 1100 ? 18 : 20;
}

// Adds up the parts that paintEvent stacks, so the two must change together. The value line is
// measured at the largest size, 20, which keeps the height the same when the value is drawn
// smaller. With a font height of 24 the sum is 14 + 25 + 12 + 24 + 6 + 16 + 14 = 111.
int SummaryCard::cardHeight() {
    const int value = QFontMetrics(AppTheme::font(20, QFont::Bold)).height();
    return kPad + kIconBox + 12 + value + 6 + kTrendLine + kPad;
}

void SummaryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors colors = AppTheme::colors();
    const bool dark = AppTheme::isDark();

    QPainterPath box;
    // Half a pixel inwards puts the 1 px outline on whole pixels and keeps it inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(box, dark ? QColor(0x17, 0x17, 0x17) : QColor(0xFF, 0xFF, 0xFF));
    painter.setPen(QPen(AppTheme::withOpacity(colors.border, 0.4), 1));
    painter.drawPath(box);

    const int inner = width() - 2 * kPad;
    const int narrowWindow = windowWidth(this) < 600;
    const int valueHeight = QFontMetrics(AppTheme::font(20, QFont::Bold)).height();
    const int content = kIconBox + 12 + valueHeight + 6 + kTrendLine;
    // Centres the content in a card taller than cardHeight(), but never starts above the padding.
    int y = std::max(kPad, (height() - content) / 2);

    // Label and icon tile.
    const QRect tile(kPad + inner - kIconBox, y, kIconBox, kIconBox);
    QPainterPath tilePath;
    tilePath.addRoundedRect(QRectF(tile), 4, 4);
    const QColor accent = roleColor(m_data.role);
    painter.fillPath(tilePath, AppTheme::withOpacity(accent, 0.10));
    AppFonts::paintIcon(painter, tile, m_data.icon, 13, accent);

    QFont labelFont = AppTheme::font(narrowWindow ? 10 : 11, QFont::DemiBold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    painter.setFont(labelFont);
    painter.setPen(colors.textMuted);
    // Keeps the icon tile and a gap of 8 px free; a very narrow card gets width 0 instead of a
    // negative one.
    const QRect labelBox(kPad, y, std::max(0, inner - kIconBox - 8), kIconBox);
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(labelFont).elidedText(m_data.label, Qt::ElideRight, labelBox.width()));
    y += kIconBox + 12;

    // Value.
    const QFont valueFont = AppTheme::font(valuePixelSize(), QFont::Bold);
    painter.setFont(valueFont);
    painter.setPen(colors.textPrimary);
    const QRect valueBox(kPad, y, inner, valueHeight);
    painter.drawText(valueBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(valueFont).elidedText(m_data.value, Qt::ElideRight, inner));
    y += valueHeight + 6;

    // Trend arrow, trend text and caption.
    const QColor trend = m_data.trendUp ? AppTheme::success() : AppTheme::errorColor();
    int x = kPad;
    AppFonts::paintIcon(painter, QRectF(x, y + 2, 12, 12), m_data.trendUp ? AppIcons::arrowUp : AppIcons::arrowDown, 12,
                        trend);
    x += 12 + 4;
    const QFont trendFont = AppTheme::font(11, QFont::DemiBold);
    painter.setFont(trendFont);
    painter.setPen(trend);
    const int trendWidth = QFontMetrics(trendFont).horizontalAdvance(m_data.trendText);
    painter.drawText(QRect(x, y, trendWidth, kTrendLine), Qt::AlignLeft | Qt::AlignVCenter, m_data.trendText);
    x += trendWidth + 6;
    const QFont captionFont = AppTheme::font(11);
    painter.setFont(captionFont);
    painter.setPen(colors.textMuted);
    // The caption gets what the trend text leaves before the right padding. In a card 220 px wide
    // with a trend text of 40 px, x is 14 + 16 + 40 + 6 = 76 and 206 - 76 = 130 px remain.
    const int captionWidth = std::max(0, kPad + inner - x);
    painter.drawText(QRect(x, y, captionWidth, kTrendLine), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(captionFont).elidedText(m_data.caption, Qt::ElideRight, captionWidth));
}

SummaryCards::SummaryCards(QList<SummaryCardData> cards, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("summaryCards"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The number of rows depends on the width, so the parent layout has to ask for the height by
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCards(std::move(cards));
}

void SummaryCards::setCards(QList<SummaryCardData> cards) {
    // The old cards are deleted at once, so this must not run from inside an event handler of one
    // of them.
    qDeleteAll(m_cards);
    m_cards.clear();
    for (SummaryCardData& data : cards) {
        auto* card = new SummaryCard(std::move(data), this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
        m_cards.append(card);
    }
    setVisible(!m_cards.isEmpty());
    updateGeometry();
    // Called directly because new cards at an unchanged width bring no resize of their own; the
    // handler does not read its event, so null will do.
    resizeEvent(nullptr);
}

// Four cards form a grid, four in a row or two by two when narrow. Any other count flows from left
// to right at a fixed width, or at half the width when narrow.
QList<QRect> SummaryCards::layoutFor(int width) const {
    QList<QRect> boxes;
    const int count = static_cast<int>(m_cards.size());
    const int height = SummaryCard::cardHeight();
    const bool narrow = width < kNarrow;
    if (count == 4) {
        const int perRow = narrow ? 2 : 4;
        // Whole-number division may leave a few pixels free at the right: with 4 per row, at most
        // 3.
        const int cardWidth = (width - kSpacing * (perRow - 1)) / perRow;
        for (int i = 0; i < count; ++i) {
            const int row = i / perRow;
            const int column = i % perRow;
            boxes.append(QRect(column * (cardWidth + kSpacing), row * (height + kSpacing), cardWidth, height));
        }
        return boxes;
    }
    const int cardWidth = narrow ? (width - kSpacing) / 2 : kFlowWidth;
    int x = 0;
    int y = 0;
    for (int i = 0; i < count; ++i) {
        // The test on x lets a card wider than the whole row still take the start of it, rather
        // than leave an empty row above.
        if (x > 0 && x + cardWidth > width) {
            x = 0;
            y += height + kSpacing;
        }
        boxes.append(QRect(x, y, cardWidth, height));
        x += cardWidth + kSpacing;
    }
    return boxes;
}

int SummaryCards::heightForWidth(int width) const {
    if (m_cards.isEmpty()) {
        return 0;
    }
    int bottom = 0;
    for (const QRect& box : layoutFor(width)) {
        // QRect::bottom() is the last row inside the box, so a box at 0 with height 111 gives 110
        // and needs the 1 added.
        bottom = std::max(bottom, box.bottom() + 1);
    }
    return bottom;
}

QSize SummaryCards::sizeHint() const {
    // With no width yet, the hint assumes four flow cards side by side.
    const int w = width() > 0 ? width() : 4 * kFlowWidth + 3 * kSpacing;
    return {w, heightForWidth(w)};
}

QSize SummaryCards::minimumSizeHint() const {
    return {0, heightForWidth(width())};
}

void SummaryCards::resizeEvent(QResizeEvent*) {
    const QList<QRect> boxes = layoutFor(width());
    for (int i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setGeometry(boxes[i]);
    }
    const int needed = heightForWidth(width());
    // Changing the limits can bring another resize event. The width stays the same then, so the
    // needed height does too, and this test ends the cycle once the height fits.
    if (needed != height()) {
        setMinimumHeight(needed);
        setMaximumHeight(needed);
    }
}

bool SummaryCards::event(QEvent* event) {
    // The cards' fonts follow the window's width.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // A card's own size may stay the same when it comes under another window, so the repaint
        // is asked for here.
        for (SummaryCard* card : m_cards) {
            card->update();
        }
    }
    return QWidget::event(event);
}
