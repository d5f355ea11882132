#pragma once

// Small pieces of screen that the purchasing and supplier pages share
// beyond the app's common page parts: the form's add-a-line button and
// opening a page as a route.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace purchasing_ui {

/// A full-width outlined button 42 high with a plus icon (`_AddLineButton`).
QPushButton* addLineButton(const QString& label, QWidget* parent = nullptr);

/// Shows `page` as a route over the window of `from` (its page stack), or
/// in a window of its own when there is no stack.
void pushRoute(QWidget* from, QWidget* page);

} // namespace purchasing_ui
