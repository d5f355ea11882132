#pragma once

// A colour as style-sheet text, its opacity kept: "rgba(37,99,235,0.12)".

#include <QColor>
#include <QString>

inline QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
