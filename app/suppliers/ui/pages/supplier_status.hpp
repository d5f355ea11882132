#pragma once

// The colour of a supplier's status, the same in the list and on the detail
// page; statuses compare with their case.

#include "app/shared/theme/app_theme.hpp"

#include <QColor>
#include <QString>

inline QColor supplierStatusColor(const QString& status) {
    if (status == QLatin1String("Active")) {
        return QColor(0x16, 0xA3, 0x4A);
    }
    if (status == QLatin1String("Preferred")) {
        return QColor(0x25, 0x63, 0xEB);
    }
    if (status == QLatin1String("Blocked")) {
        return AppTheme::errorColor();
    }
    return AppTheme::colors().textMuted;
}
