#pragma once

// The colours of the till, the sales records, the stock pages and the
// purchasing pages, by role: a widget names its role in its "tone" property
// and the application style sheet (tradeStyleSheet, the block of
// AppThemeData::styleSheet after the theme's own roles) gives each role its
// colours in the theme shown. A tone gives what theme_roles.hpp gives one
// property at a time, together: a control's fill, text and border in each of
// its states, or a colour these sections alone use; the text tones "text",
// "muted", "error", "success" and "danger" are the theme's roles of those
// names. The widgets' own style sheets keep sizes, paddings, radii and fonts
// only, so a change of theme restyles them all at once.

#include "app/shared/theme/app_theme.hpp"

#include <QString>

class QWidget;

/// The rules of the application style sheet for the widgets of the till,
/// the sales records, stock and purchasing, in `theme`.
QString tradeStyleSheet(const AppThemeData& theme);

/// The till's category chips change from plain to selected in this many
/// steps (their "chipStep" property, 0 plain, kChipSteps selected).
inline constexpr int kChipSteps = 10;

/// Gives `widget` the colour role `tone` (empty: none) and, if it is already
/// styled, restyles it.
void setTone(QWidget* widget, const QString& tone);
