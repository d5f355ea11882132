#pragma once

// The colour role of a customer's status, shared by the list and the detail page:
// "Active" green, "VIP" blue, "Blocked" the theme's error colour, any other
// status (compared exactly) the muted text colour.

#include "app/shared/theme/theme_roles.hpp"

#include <QString>

inline ColorRole customerStatusRole(const QString& status) {
    if (status == QLatin1String("Active")) {
        return ColorRole::success;
    }
    if (status == QLatin1String("VIP")) {
        return ColorRole::accent;
    }
    if (status == QLatin1String("Blocked")) {
        return ColorRole::error;
    }
    return ColorRole::muted;
}
