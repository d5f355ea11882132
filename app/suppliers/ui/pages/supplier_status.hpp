#pragma once

// The colour role of a supplier's status, the same in the list and on the detail
// page; statuses compare with their case.

#include "app/shared/theme/theme_roles.hpp"

#include <QString>

inline ColorRole supplierStatusRole(const QString& status) {
    if (status == QLatin1String("Active")) {
        return ColorRole::success;
    }
    if (status == QLatin1String("Preferred")) {
        return ColorRole::accent;
    }
    if (status == QLatin1String("Blocked")) {
        return ColorRole::error;
    }
    return ColorRole::muted;
}
