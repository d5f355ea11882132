/*
 * Paints a round button by hand: a disc while it is hovered or pressed, then one glyph over it.
 * The setters store a value and ask for a repaint, and each paint reads the theme's colours
 * afresh, so following a theme change takes no more than an update. The diameter is the one source
 * of the size, which sizeHint() reports and setFixedSize() pins.
 */
#include "app/shared/widgets/icon_button.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QEvent>
#include <QPainter>

IconButton::IconButton(char16_t glyph, int glyphSize, QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyph), m_glyphSize(glyphSize) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
}

void IconButton::setGlyph(char16_t glyph) {
    m_glyph = glyph;
    update();
}

void IconButton::setRole(ColorRole role) {
    m_role = role;
    update();
}

void IconButton::setDiameter(int diameter) {
    m_diameter = diameter;
    setFixedSize(sizeHint());
}

QSize IconButton::sizeHint() const {
    return {m_diameter, m_diameter};
}

bool IconButton::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        update();
    }
    // Comparing the name with the last tooltip taken tells a copied name from one given outright,
    // so only an empty or copied name is replaced.
    if (event->type() == QEvent::ToolTipChange && (accessibleName().isEmpty() || accessibleName() == m_nameFromTip)) {
        // The button shows no text: screen readers name it by its tooltip,
        // unless it was given a name of its own.
        m_nameFromTip = toolTip();
        setAccessibleName(m_nameFromTip);
    }
    return QAbstractButton::event(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors colors = AppTheme::colors();
    // isDown() is tested besides the pointer, so a press from the keyboard shows the disc too.
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? colors.border : colors.surfaceAlt);
        painter.drawEllipse(rect());
    }
    QColor ink = m_role == ColorRole::none ? colors.textPrimary : roleColor(m_role);
    if (!isEnabled()) {
        ink = AppTheme::withOpacity(ink, 0.38);
    }
    AppFonts::paintIcon(painter, rect(), m_glyph, m_glyphSize, ink);
}
