#pragma once

// The colour of a customer's status, shared by the list and the detail page:
// "Active" green, "VIP" blue, "Blocked" the theme's error colour, any other
// status (compared exactly) the muted text colour.

#include "app/shared/theme/app_theme.hpp"

#include <QColor>
#include <QString>

inline QColor customerStatusColor(const QString& status) {
    if (status == QLatin1String("Active")) {
        return QColor(0x16, 0xA3, 0x4A);
    }
    if (status == QLatin1String("VIP")) {
        return QColor(0x25, 0x63, 0xEB);
    }
    if (status == QLatin1String("Blocked")) {
        return AppTheme::errorColor();
    }
    return AppTheme::current().colors.textMuted;
}
