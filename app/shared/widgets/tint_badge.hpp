#pragma once

// A small pill: the text in a colour on a faint tint of that colour, as the
// status and type badges of the list and detail pages draw it.

#include <QColor>
#include <QLabel>

class TintBadge : public QLabel {
    Q_OBJECT
public:
    /// `tint` is the share of the colour in the background (0.1 by default);
    /// an explicit `background` replaces the tint.
    TintBadge(const QString& text, const QColor& color, QWidget* parent = nullptr, double tint = 0.1,
              QColor background = {});

    QColor color() const { return m_color; }

private:
    QColor m_color;
};
