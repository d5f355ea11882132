#pragma once

// What a widget really draws as text: the widget (with its children) is
// painted onto a device that keeps every run of text handed to the paint
// engine. A button that took "&" for a shortcut marker draws its text
// without it, whatever its `text()` returns.

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

/// The texts `widget` and its visible children paint, in painting order.
QStringList renderedTexts(QWidget* widget);

/// Whether one of the texts `widget` paints is exactly `text` (runs of one
/// line drawn in pieces are joined).
bool rendersText(QWidget* widget, const QString& text);

/// The font `widget` paints `text` with; none when it does not paint it.
std::optional<QFont> renderedFontOf(QWidget* widget, const QString& text);
