#pragma once

// Small style-sheet helpers of the till's widgets, all from the theme. The
// till's widgets are made once and restyled in place when the theme changes
// (followTheme), so a sale being rung up keeps everything typed into it.

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QColor>
#include <QLabel>
#include <QString>

namespace till::style {

inline QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

/// The inverted colours of a filled primary control: white on dark, black on light.
inline QColor invertedFill() {
    return AppTheme::isDark() ? QColor(Qt::white) : QColor(Qt::black);
}
inline QColor invertedText() {
    return AppTheme::isDark() ? QColor(Qt::black) : QColor(Qt::white);
}

/// A push button drawn filled (inverted) or plain with an outline.
inline QString button(bool filled, int radius = 8) {
    const AppThemeColors c = AppTheme::colors();
    if (filled) {
        return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%3px;padding:6px 12px;"
                              "font-weight:600;}QPushButton:disabled{background:%4;}")
            .arg(rgba(invertedFill()), rgba(invertedText()))
            .arg(radius)
            .arg(rgba(AppTheme::withOpacity(invertedFill(), 0.5)));
    }
    return QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;border-radius:%3px;"
                          "padding:6px 12px;font-weight:500;}QPushButton:hover{background:%4;}")
        .arg(rgba(c.textPrimary), rgba(c.border))
        .arg(radius)
        .arg(rgba(c.surfaceAlt));
}

/// A filled input without a visible border.
inline QString input(int radius = 8) {
    const AppThemeColors c = AppTheme::colors();
    const QColor fill = AppTheme::isDark() ? QColor(0x1C, 0x1C, 0x1C) : QColor(0xF5, 0xF5, 0xF5);
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid transparent;border-radius:%3px;"
                          "padding:6px 10px;}QLineEdit:focus{border:1px solid %4;}")
        .arg(rgba(fill), rgba(c.textPrimary))
        .arg(radius)
        .arg(rgba(c.border));
}

inline QString label(const QColor& color, int px, int weight = 400) {
    return QStringLiteral("color:%1;font-size:%2px;font-weight:%3;background:transparent;")
        .arg(rgba(color))
        .arg(px)
        .arg(weight);
}

/// A colour role of the theme.
using Role = QColor AppThemeColors::*;

/// `label` in the current theme's `role`, restyled on every theme change.
inline void roleLabel(QLabel* label, Role role, int px, int weight = 400) {
    followTheme(label, [label, role, px, weight] { label->setStyleSheet(style::label(AppTheme::colors().*role, px, weight)); });
}

} // namespace till::style
