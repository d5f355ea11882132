#pragma once

// Small pieces of screen that the purchasing and supplier pages share
// beyond the app's common page parts: their hints, a label, the form's
// add-a-line button and opening a page as a route.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace purchasing_ui {

/// What a page says when an action needs a business and none is chosen.
inline const QString kSignInFirst = QStringLiteral("Sign in and select a business first.");
/// What an order page says when it has no order to show.
inline const QString kOpenAnOrder = QStringLiteral("Sign in, select a business, and open a purchase order.");

/// A label of `text` in the theme's font, in the colour role `tone` when one
/// is given (trade_styles.hpp).
QLabel* plain(const QString& text, double size = 13, QFont::Weight weight = QFont::Normal, const QString& tone = {});
/// A label of `text` in the theme's muted text colour.
QLabel* mutedPlain(const QString& text, double size = 13, QFont::Weight weight = QFont::Normal);

/// A full-width outlined button 42 high with a plus icon (`_AddLineButton`).
QPushButton* addLineButton(const QString& label, QWidget* parent = nullptr);

/// Shows `page` as a route over the window of `from` (its page stack), or
/// in a window of its own when there is no stack.
void pushRoute(QWidget* from, QWidget* page);

} // namespace purchasing_ui
