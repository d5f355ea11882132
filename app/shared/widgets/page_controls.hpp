#pragma once

// Small pieces of the finance and employee pages beyond the shared page
// parts: plain and muted labels, the suggestion field, page backgrounds
// that scrolling never smears, and the push of a page as a route of its own.

#include "app/shared/widgets/form_inputs.hpp"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

/// A label in the text colour.
QLabel* textLabel(const QString& text, double pixelSize = 13, QFont::Weight weight = QFont::Normal,
                  QWidget* parent = nullptr);
/// A label in the muted colour.
QLabel* mutedLabel(const QString& text, double pixelSize = 13, QWidget* parent = nullptr);
/// A suggestion input with the forms' look offering `suggestions`.
ui::SuggestionInput* suggestionField(const QString& label, const QStringList& suggestions);

/// Fills `page` with the theme's page background (and follows the theme), so
/// nothing of an earlier page shows through its scrolling areas.
void fillPageBackground(QWidget* page);

/// Makes a page's scrolling area paint the page background itself, so
/// scrolling never leaves pixels of what was shown before; the area opens
/// at its top and keeps the keyboard focus off the buttons at its end.
void opaqueScrollArea(QScrollArea* area);

/// Shows `page` as a full-window route over the window of `from` (a window
/// of its own outside the app's page stack); `ui::_cancel` closes it.
void pushRoute(QWidget* from, QWidget* page);
