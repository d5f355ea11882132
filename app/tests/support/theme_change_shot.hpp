#pragma once

// A window shown while the theme changes, pictured against the same window
// built in the new theme from the start, both ways.

#include "app/shared/theme/theme_controller.hpp"
#include "app/tests/support/settled_shot.hpp"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

/// For light to dark, then dark to light: shows what `build` makes in the
/// first theme, changes to the second and pictures it once settled, then
/// pictures what `build` makes in the second. Gives an empty text when both
/// ways draw alike, else the way, the count of differing pixels and the
/// first of them.
inline QString differenceAfterThemeChange(const std::function<std::unique_ptr<QWidget>()>& build) {
    ThemeController* theme = ThemeController::instance();
    for (const bool toDark : {true, false}) {
        const QString way = toDark ? QStringLiteral("light to dark") : QStringLiteral("dark to light");
        theme->setMode(toDark ? ThemeMode::light : ThemeMode::dark, false);
        const std::unique_ptr<QWidget> changed = build();
        changed->show();
        if (!waitSettled(changed.get())) {
            return way + QStringLiteral(": never settled");
        }
        theme->setMode(toDark ? ThemeMode::dark : ThemeMode::light, false);
        const QImage after = grabSettled(changed.get());
        const std::unique_ptr<QWidget> fresh = build();
        fresh->show();
        const QImage built = grabSettled(fresh.get());
        if (after.isNull() || built.isNull() || after.size() != built.size()) {
            return way + QStringLiteral(": not pictured alike");
        }
        int differing = 0;
        QString first;
        for (int y = 0; y < built.height(); ++y) {
            for (int x = 0; x < built.width(); ++x) {
                if (after.pixel(x, y) != built.pixel(x, y) && differing++ == 0) {
                    first = QStringLiteral("%1,%2: %3 after the change, %4 built")
                                .arg(x)
                                .arg(y)
                                .arg(QColor(after.pixel(x, y)).name(), QColor(built.pixel(x, y)).name());
                }
            }
        }
        if (differing > 0) {
            return QStringLiteral("%1: %2 pixels differ, the first at %3").arg(way).arg(differing).arg(first);
        }
    }
    return {};
}
