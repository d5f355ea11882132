/*
 * Draws a small pill label whose text colour and fill are fixed in a style sheet at construction,
 * so a later theme change leaves them as they are.
 */
#include "app/shared/widgets/tint_badge.hpp"

#include "app/shared/theme/app_theme.hpp"

namespace {

QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

TintBadge::TintBadge(const QString& text, const QColor& color, QWidget* parent, double tint, QColor background)
    : QLabel(text, parent), m_color(color) {
    setObjectName(QStringLiteral("tintBadge"));
    setFont(AppTheme::font(11, QFont::DemiBold));
    const QColor fill = background.isValid() ? background : AppTheme::withOpacity(color, tint);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 8px; }")
                      .arg(css(color), css(fill)));
    // Maximum stops a layout from stretching the pill beyond its text and padding.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}
