#pragma once

// Small pieces of screen that the purchasing and supplier pages share
// beyond the app's common page parts: the icon tile of list rows and
// headers, the form's add-a-line button and opening a page as a route.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace purchasing_ui {

/// A square tile with one glyph on the colour at 10 %.
QWidget* iconTile(char16_t glyph, const QColor& color, int size = 36);

/// A full-width outlined button 42 high with a plus icon (`_AddLineButton`).
QPushButton* addLineButton(const QString& label, QWidget* parent = nullptr);

/// Shows `page` as a route over the window of `from` (its page stack), or
/// in a window of its own when there is no stack.
void pushRoute(QWidget* from, QWidget* page);

} // namespace purchasing_ui
