#pragma once

// A colour as style-sheet text, its opacity kept, in the three forms the
// screens write: "rgba(37,99,235,0.12)", "rgba(37, 99, 235, 31)" (opacity
// from 0 to 255) and "#1f2563eb" (opacity first).

#include <QColor>
#include <QString>

inline QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

inline QString cssColorByteAlpha(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

inline QString cssHexColor(const QColor& c) {
    return c.name(QColor::HexArgb);
}
