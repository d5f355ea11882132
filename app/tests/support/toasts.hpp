#pragma once

// The toasts a window shows, for tests of the shell's notices.

#include "app/shared/widgets/top_toast.hpp"

#include <QString>
#include <QWidget>

/// How many toasts in `window` say `message`.
inline int toastsSaying(QWidget* window, const QString& message) {
    int count = 0;
    for (TopToastBanner* toast : window->findChildren<TopToastBanner*>()) {
        count += toast->message() == message ? 1 : 0;
    }
    return count;
}
