#pragma once

// What a widget really draws as text: the widget (with its children) is
// painted onto a device that keeps every run of text handed to the paint
// engine. A button that took "&" for a shortcut marker draws its text
// without it, whatever its `text()` returns.

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

/// One run of text as drawn: where it lands on the widget and the clip it
/// was drawn in (the painter's clip and the region of the widget that draws
/// it, so within its parents).
struct DrawnText {
    QString text;
    QRectF box;
    QRectF clip;

    /// Whether the run is seen only in part across its width (a letter cut
    /// at an edge, or a piece from its middle), or not at all.
    bool cut() const;
};

/// The texts `widget` and its visible children paint, in painting order.
QStringList renderedTexts(QWidget* widget);

/// Whether one of the texts `widget` paints is exactly `text` (runs of one
/// line drawn in pieces are joined).
bool rendersText(QWidget* widget, const QString& text);

/// The font `widget` paints `text` with; none when it does not paint it.
std::optional<QFont> renderedFontOf(QWidget* widget, const QString& text);

/// Every run of text `widget` and its visible children draw, in order.
QList<DrawnText> drawnTexts(QWidget* widget);

/// The texts drawn cut across their width: what a person sees cut
/// mid-letter or from the middle, where the house rule wants the whole text
/// or its start and "…".
QStringList cutTextsIn(QWidget* widget);

/// Whether `widget` draws exactly `text` and shows all of it.
bool drawsWhole(QWidget* widget, const QString& text);

/// The run `widget` draws for `text` shortened to its start and "…", shown
/// whole; empty when there is none.
QString drawnShortened(QWidget* widget, const QString& text);
