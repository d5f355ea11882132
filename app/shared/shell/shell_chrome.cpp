/*
 * Builds, animates and paints the bottom bar and the drawer. A click on the bar only reports its
 * index through onSelect; the highlight moves when setSelectedIndex() is called. The drawer covers
 * its host, and one value, m_shown, running from 0 (closed) to 1 (open), sets both the sidebar's
 * position and the darkness of the shade.
 */
#include "app/shared/shell/shell_chrome.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

BottomNavItem::BottomNavItem(const SidebarItemData& item, int index, QWidget* parent)
    : QAbstractButton(parent), m_item(item), m_index(index) {
    setObjectName(QStringLiteral("bottomNavItem"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(item.label);
    setAccessibleName(item.label);
    m_animation.setDuration(220);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fill = value.toDouble();
        update();
    });
}

void BottomNavItem::setCurrent(bool current) {
    if (m_current == current) {
        return;
    }
    m_current = current;
    m_animation.stop();
    // Starts from the fill now on screen, so a change in mid-animation does not jump: deselected
    // at 0.6, the circle fades from 0.6 to 0.
    m_animation.setStartValue(m_fill);
    m_animation.setEndValue(current ? 1.0 : 0.0);
    m_animation.start();
}

void BottomNavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark();
    // Centred by taking off half of 36: an item 80 wide and 63 high puts the circle at (22, 13.5).
    const QRectF circle(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
    if (m_fill > 0) {
        const QColor fill = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(fill, (dark ? 0.12 : 0.07) * m_fill));
        painter.drawEllipse(circle);
    }
    // The icon colour follows m_current and switches at once, while the circle behind it fades.
    const QColor ink = m_current ? (dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x0F, 0x17, 0x2A)) : AppTheme::colors().textMuted;
    AppFonts::paintIcon(painter, circle, m_item.icon, 20, ink);
}

BottomBar::BottomBar(const QList<SidebarItemData>& entries, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("bottomBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // The 1 px at the top keeps the items off the border line drawn in paintEvent().
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < entries.size() && i < 5; ++i) {
        auto* item = new BottomNavItem(entries[i], i, this);
        item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(item, &QAbstractButton::clicked, this, [this, i] {
            // Read at click time, so onSelect may be set after construction; while it is empty,
            // clicks do nothing.
            if (onSelect) {
                onSelect(i);
            }
        });
        row->addWidget(item, 1);
        m_items.append(item);
    }
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, [this] {
        update();
        for (BottomNavItem* item : m_items) {
            item->update();
        }
    });
}

void BottomBar::setSelectedIndex(int index) {
    // An index that matches no item, such as 7, leaves the whole bar without a highlight.
    for (BottomNavItem* item : m_items) {
        item->setCurrent(item->index() == index);
    }
}

void BottomBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppThemeColors colors = AppTheme::colors();
    painter.fillRect(rect(), AppTheme::withOpacity(colors.background, 0.7));
    painter.fillRect(QRect(0, 0, width(), 1), AppTheme::withOpacity(colors.border, 0.4));
}

ShellDrawer::ShellDrawer(QWidget* host)
    : QWidget(host), m_sidebar(new AppSidebar(this)) {
    setObjectName(QStringLiteral("shellDrawer"));
    m_sidebar->setCollapsed(false, false);
    // No layout sizes the drawer, so it watches the host's resize events to keep covering it.
    host->installEventFilter(this);
    m_slide.setDuration(250);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        place();
        update();
    });
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        // A finished opening slide also lands here; only a closing one may hide the drawer.
        if (!m_open) {
            hide();
        }
    });
    hide();
}

void ShellDrawer::open() {
    m_open = true;
    // Resizes are ignored while the drawer is hidden, so the geometry must be brought up to date
    // before it shows.
    place();
    show();
    raise();
    m_slide.stop();
    m_slide.setStartValue(m_shown);
    m_slide.setEndValue(1.0);
    m_slide.start();
}

void ShellDrawer::close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    m_slide.stop();
    m_slide.setStartValue(m_shown);
    m_slide.setEndValue(0.0);
    m_slide.start();
}

void ShellDrawer::place() {
    if (QWidget* host = parentWidget()) {
        setGeometry(host->rect());
    }
    const int width = AppSidebar::kExpandedWidth;
    // At m_shown 0.25 the sidebar's left edge lies three quarters of its width outside the window;
    // at 1 it is at 0.
    m_sidebar->setGeometry(qRound(-width * (1.0 - m_shown)), 0, width, height());
}

bool ShellDrawer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    // The event is passed on, not consumed, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ShellDrawer::mousePressEvent(QMouseEvent* event) {
    // A press the sidebar leaves unhandled can propagate here, so the position is checked before
    // closing.
    if (!m_sidebar->geometry().contains(event->position().toPoint())) {
        close();
    }
}

void ShellDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The shade deepens with the slide: alpha 69 at half way, 138 when fully open.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(138 * m_shown)));
}
