#pragma once

// Small style-sheet helpers of the till's widgets. Their own style sheets
// hold sizes and fonts; their colours come by role from the application
// style sheet (trade_styles.hpp), so a change of theme restyles them in
// place and a sale being rung up keeps everything typed into it.

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace till::style {

/// `button` drawn filled (inverted) or plain with an outline, with `extra`
/// rules of its own after the till's.
inline void button(QPushButton* button, bool filled, int radius = 8, const QString& extra = QString()) {
    setTone(button, filled ? QStringLiteral("tillFilled") : QStringLiteral("tillOutlined"));
    button->setStyleSheet(QStringLiteral("QPushButton{border-radius:%1px;padding:6px 12px;font-weight:%2;}")
                              .arg(radius)
                              .arg(filled ? 600 : 500) +
                          extra);
}

/// `field` filled, without a visible border.
inline void input(QLineEdit* field, int radius = 8) {
    setTone(field, QStringLiteral("tillInput"));
    field->setStyleSheet(QStringLiteral("QLineEdit{border-radius:%1px;padding:6px 10px;}").arg(radius));
}

/// `widget`'s text in the colour role `tone`, at `px` and `weight`.
inline void label(QWidget* widget, const QString& tone, int px, int weight = 400) {
    setTone(widget, tone);
    widget->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:%2;background:transparent;").arg(px).arg(weight));
}

/// A colour role of the theme's text.
using Role = QColor AppThemeColors::*;

inline QString tone(Role role) {
    return role == &AppThemeColors::textMuted ? QStringLiteral("muted") : QStringLiteral("text");
}

/// `label` in the theme's `role` (textPrimary or textMuted).
inline void roleLabel(QLabel* label, Role role, int px, int weight = 400) {
    style::label(label, tone(role), px, weight);
}

} // namespace till::style
