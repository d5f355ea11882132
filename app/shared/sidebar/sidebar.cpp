/*
 * Paints and drives a side rail whose look hangs on one number, the expansion, from 0 (compact) to
 * 1 (expanded). setCollapsed moves that number, at once or through the animation, and
 * applyExpansion turns each value into a width, paddings and repaints. The entries and the header
 * keep no copy of it: they read it, the selection and the theme colours from the rail and AppTheme
 * whenever they paint. Clicks travel the other way, from an entry or the header to the rail and on
 * to a callback. A click itself changes neither selection nor form; that takes a later call to
 * setSelectedIndex or setCollapsed.
 */
#include "app/shared/sidebar/sidebar.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/mix.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 56;
// Equals the expanded width of 220 less the header's padding of 16 on both sides. It stays fixed
// during the animation, so the title and the toggle are cut by the header's edge instead of being
// squeezed.
constexpr int kHeaderRow = 188;
constexpr int kToggleSize = 36;
constexpr int kEntryRow = 236;

/// One line of text that fades out where the box cuts it.
void drawFadedText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color) {
    // The clip, font and pen set here must not leak into the caller's later drawing.
    painter.save();
    painter.setFont(font);
    painter.setClipRect(box);
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    if (advance <= box.width()) {
        painter.setPen(color);
    } else {
        // The pen itself carries the gradient: full colour up to 24 px before the right edge,
        // transparent at the edge.
        QLinearGradient fade(box.right() - 24, 0, box.right(), 0);
        fade.setColorAt(0, color);
        fade.setColorAt(1, AppTheme::withOpacity(color, 0));
        painter.setPen(QPen(QBrush(fade), 1));
    }
    // The text rectangle is as wide as the whole text, so cutting is left to the clip and the fade
    // rather than to the text layout.
    painter.drawText(QRectF(box.left(), box.top(), std::max(advance, box.width()), box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

/// The main list's and the bottom column's side padding.
int listPadding(double expansion) {
    return qRound(mix(8, 12, expansion));
}

// Alpha 13 of 255 is about 5 %, so the rail's surface shows through the tint.
QColor selectedBackground() {
    return AppTheme::isDark() ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13);
}

QColor entryInk(bool selected) {
    if (AppTheme::isDark()) {
        return selected ? QColor(0xFF, 0xFF, 0xFF) : AppTheme::colors().textMuted;
    }
    return selected ? QColor(0x0F, 0x17, 0x2A) : QColor(0x64, 0x74, 0x8B);
}

} // namespace

AppSidebar::AppSidebar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("appSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 1, 0); // the right border
    column->setSpacing(0);

    m_header = new SidebarHeader(this);
    column->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rail paints its own colour behind the list.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setSpacing(4);
    // The stretch stays last and takes the spare height, which keeps the entries at the top.
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    m_bottom = new QWidget(this);
    m_bottomLayout = new QVBoxLayout(m_bottom);
    m_bottomLayout->setSpacing(4);
    column->addWidget(m_bottom);

    m_animation.setDuration(kAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyExpansion(value.toDouble()); });
    // Colours are looked up at paint time, so a repaint is enough to follow the theme. The search
    // for children is recursive and so reaches the entries inside the scroll area too.
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, [this] {
        update();
        for (QWidget* child : findChildren<QWidget*>()) {
            child->update();
        }
    });
    // Sets the first width and paddings; it uses the header and both layouts, so it must come
    // after they are created.
    applyExpansion(1.0);
}

// Replaces every entry. The old ones are deleted at once, so pointers taken earlier from entries()
// are no longer valid. The selected index is kept and applies to whichever new entry carries it.
void AppSidebar::setItems(const QList<SidebarItemData>& items, const QList<SidebarItemData>& bottomItems) {
    qDeleteAll(m_entries);
    m_entries.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* entry = new SidebarEntry(this, items[i], items[i].index.value_or(i));
        // Deleting the old entries also took them out of the layout, leaving just the stretch;
        // inserting at i therefore puts each entry in front of it, in list order.
        m_listLayout->insertWidget(i, entry);
        m_entries.append(entry);
    }
    for (int i = 0; i < bottomItems.size(); ++i) {
        // With up to nine main entries on default indices (0 to 8), the defaults here, from 9 on,
        // do not overlap them.
        auto* entry = new SidebarEntry(this, bottomItems[i], bottomItems[i].index.value_or(9 + i));
        m_bottomLayout->addWidget(entry);
        m_entries.append(entry);
    }
    // A hidden column takes no height in the layout, and paintEvent then leaves out the divider.
    m_bottom->setVisible(!bottomItems.isEmpty());
    applyExpansion(m_expansion);
}

void AppSidebar::setSelectedIndex(int index) {
    if (m_selectedIndex == index) {
        return;
    }
    m_selectedIndex = index;
    for (SidebarEntry* entry : m_entries) {
        entry->update();
    }
}

void AppSidebar::setCollapsed(bool collapsed, bool animate) {
    const double target = collapsed ? 0.0 : 1.0;
    // Nothing to do when the form is unchanged and the rail is already there or on its way. Every
    // change of the flag restarts or stops the animation, so one that is running heads for the
    // current flag's form. It runs on even if this call passes animate as false.
    if (m_collapsed == collapsed && (m_animation.state() == QAbstractAnimation::Running || m_expansion == target)) {
        return;
    }
    m_collapsed = collapsed;
    m_animation.stop();
    if (!animate) {
        applyExpansion(target);
        return;
    }
    // Starting from the present value avoids a jump when the direction changes midway: reversed at
    // 0.6 on the way to compact, the rail goes from 0.6 back to 1.
    m_animation.setStartValue(m_expansion);
    m_animation.setEndValue(target);
    m_animation.start();
}

// An empty function removes the toggle. The header repaints because its title width and button
// depend on hasToggle.
void AppSidebar::setOnToggleCollapse(std::function<void()> onToggleCollapse) {
    m_onToggleCollapse = std::move(onToggleCollapse);
    m_header->update();
}

// The one place where the expansion changes. Halfway, at 0.5, the rail is 146 px wide with a list
// padding of 10. The width is fixed, so the surrounding layout has to follow each step.
void AppSidebar::applyExpansion(double value) {
    m_expansion = value;
    setFixedWidth(qRound(mix(kCompactWidth, kExpandedWidth, value)));
    const int pad = listPadding(value);
    m_listLayout->setContentsMargins(pad, 8, pad, 8);
    m_bottomLayout->setContentsMargins(pad, 8, pad, 8);
    update();
    m_header->update();
    for (SidebarEntry* entry : m_entries) {
        entry->update();
    }
}

void AppSidebar::entryClicked(int index) {
    if (onSelect) {
        onSelect(index);
    }
}

void AppSidebar::toggleClicked() {
    if (m_onToggleCollapse) {
        m_onToggleCollapse();
    }
}

void AppSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppThemeColors colors = AppTheme::colors();
    painter.fillRect(rect(), colors.surface);
    const QColor line = AppTheme::withOpacity(colors.border, 0.5);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
    if (m_bottom->isVisible()) {
        // Drawn by the rail in the top row of the bottom column, whose padding of 8 keeps entries
        // off it. It ends 1 px early so that the two translucent lines do not overlap in the
        // corner.
        painter.fillRect(QRect(0, m_bottom->y(), width() - 1, 1), line);
    }
}

SidebarEntry::SidebarEntry(AppSidebar* sidebar, SidebarItemData data, int index)
    : m_sidebar(sidebar), m_data(std::move(data)), m_index(index) {
    setObjectName(QStringLiteral("sidebarEntry"));
    // Makes Qt send the hover events on which event() repaints the highlight.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    // The label is painted rather than held by a text widget, so assistive tools get it from here.
    setAccessibleName(m_data.label);
}

bool SidebarEntry::selected() const {
    return m_index == m_sidebar->selectedIndex();
}

void SidebarEntry::mouseReleaseEvent(QMouseEvent* event) {
    // The release must still be inside the entry: pressing and then sliding off cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_sidebar->entryClicked(m_index);
    }
}

bool SidebarEntry::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        // From the halfway point on, the label is taken as readable in the rail and a tooltip
        // still open is hidden.
        if (m_sidebar->expansion() < 0.5) {
            // Above the entry, 24 px away.
            const QPoint anchor = mapToGlobal(QPoint(width() / 2, -24));
            QToolTip::showText(anchor, m_data.label, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The box is painted first, at full opacity; after it the compact and expanded contents cross-fade
// with opacities 1 - t and t. At 0 or 1 just one of them is drawn.
void SidebarEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = m_sidebar->expansion();
    const bool isSelected = selected();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 4, 4);
    if (isSelected) {
        painter.fillPath(box, selectedBackground());
    } else if (underMouse()) {
        painter.fillPath(box, AppTheme::colors().surfaceAlt);
    }
    const QColor ink = entryInk(isSelected);
    constexpr int kTop = 8;

    // Compact: the icon, 20 px, centred in a 24 px high box.
    if (t < 1.0) {
        painter.setOpacity(1.0 - t);
        AppFonts::paintIcon(painter, QRectF(0, kTop, width(), 24), m_data.icon, 20, ink);
    }
    // Expanded: the icon, 18 px, then the label, laid out at a fixed width
    // inside the clip so nothing wraps while the rail changes width.
    if (t > 0.0) {
        painter.setOpacity(t);
        const double left = mix(0, 12, t);
        AppFonts::paintIcon(painter, QRectF(left, kTop, 18, 24), m_data.icon, 18, ink);
        const double textLeft = left + 18 + 12;
        QFont font = AppTheme::font(12, isSelected ? QFont::Medium : QFont::Normal);
        // At full width, with no scroll bar, an entry is 195 px wide (220 less the border and
        // twice 12). The text starts at 42 and has 195 - 42 - 12 = 141 px, below the cap of 206.
        const double available = std::min<double>(width() - textLeft - left, kEntryRow - 18 - 12);
        drawFadedText(painter, QRectF(textLeft, kTop, std::max(0.0, available), 24), m_data.label, font, ink);
    }
}

SidebarHeader::SidebarHeader(AppSidebar* sidebar)
    : QWidget(sidebar), m_sidebar(sidebar) {
    setObjectName(QStringLiteral("sidebarHeader"));
    setFixedHeight(kHeaderHeight);
    // Without tracking, moves would arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

// Shared by hover and click handling; paintEvent computes the same boxes itself, so both must
// change together. Expanded, the box starts at 16 + 188 - 36 = 168. At 0.5 it would start at 164
// in a header 145 px wide, so it slides into view as the rail grows.
QRect SidebarHeader::toggleRect() const {
    const double t = m_sidebar->expansion();
    // The compact box is returned even without a callback, because the greyed icon is still
    // painted there; toggleClicked then ignores the click.
    if (t < 0.5) {
        return QRect((width() - kToggleSize) / 2, (kHeaderHeight - kToggleSize) / 2, kToggleSize, kToggleSize);
    }
    if (!m_sidebar->hasToggle()) {
        return {};
    }
    const int pad = qRound(mix(8, 16, t));
    return QRect(pad + kHeaderRow - kToggleSize, (kHeaderHeight - kToggleSize) / 2, kToggleSize, kToggleSize);
}

void SidebarHeader::mouseMoveEvent(QMouseEvent* event) {
    const bool hovered = toggleRect().contains(event->position().toPoint());
    // Cursor and repaint are touched just when the pointer crosses the box's edge, not on every
    // move.
    if (hovered != m_toggleHovered) {
        m_toggleHovered = hovered;
        setCursor(hovered && m_sidebar->hasToggle() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void SidebarHeader::leaveEvent(QEvent*) {
    // No move event follows once the pointer has left, so the highlight has to be cleared here.
    m_toggleHovered = false;
    update();
}

void SidebarHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && toggleRect().contains(event->position().toPoint())) {
        m_sidebar->toggleClicked();
    }
}

void SidebarHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const AppThemeColors colors = AppTheme::colors();
    const double t = m_sidebar->expansion();
    painter.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::withOpacity(colors.border, 0.5));
    const bool canToggle = m_sidebar->hasToggle();
    const QColor buttonInk = canToggle ? colors.textPrimary : AppTheme::withOpacity(colors.textPrimary, 0.38);

    if (t < 1.0) {
        painter.setOpacity(1.0 - t);
        const QRect button((width() - kToggleSize) / 2, (kHeaderHeight - kToggleSize) / 2, kToggleSize, kToggleSize);
        // The split at 0.5 matches toggleRect, so during the cross-fade only the button that takes
        // clicks is highlighted.
        if (m_toggleHovered && canToggle && t < 0.5) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.surfaceAlt);
            painter.drawEllipse(button);
        }
        AppFonts::paintIcon(painter, button, AppIcons::expandRail, 20, buttonInk);
    }
    if (t > 0.0) {
        painter.setOpacity(t);
        painter.save();
        // Leaves out the bottom row, where the divider has already been painted.
        painter.setClipRect(rect().adjusted(0, 0, 0, -1));
        const int pad = qRound(mix(8, 16, t));
        // Loaded on the first paint that needs it and then kept for all later ones.
        static const QPixmap logo(QStringLiteral(":/assets/icon/veltmark.jpg"));
        const QRectF logoBox(pad, (kHeaderHeight - 28) / 2.0, 28, 28);
        QPainterPath rounded;
        rounded.addRoundedRect(logoBox, 3, 3);
        painter.save();
        // Intersecting keeps the header's clip in force while rounding the logo's corners; the
        // restore below lifts the rounding again for the title and the toggle.
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.drawPixmap(logoBox.toRect(), logo);
        painter.restore();
        QFont title = AppTheme::font(12, QFont::DemiBold);
        title.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
        const double titleLeft = pad + 28 + 12;
        // The toggle and a gap of 4 are reserved only when there is a toggle: expanded, the title
        // gets 164 - 56 = 108 px with it and 148 without.
        const double titleRight = pad + kHeaderRow - (canToggle ? kToggleSize + 4 : 0);
        drawFadedText(painter, QRectF(titleLeft, 0, std::max(0.0, titleRight - titleLeft), kHeaderHeight),
                      QStringLiteral("Veltmark"), title, colors.textPrimary);
        if (canToggle) {
            const QRect button(pad + kHeaderRow - kToggleSize, (kHeaderHeight - kToggleSize) / 2, kToggleSize, kToggleSize);
            if (m_toggleHovered && t >= 0.5) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(colors.surfaceAlt);
                painter.drawEllipse(button);
            }
            AppFonts::paintIcon(painter, button, AppIcons::collapseRail, 20, colors.textPrimary);
        }
        painter.restore();
    }
}
