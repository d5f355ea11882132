/*
 * Holds the one changeable set of hooks and builds the no-update answer.
 */
#include "app/shared/shell/app_hooks.hpp"

AppUpdateInfo upToDateInfo(const QString& version) {
    AppUpdateInfo info;
    info.currentVersion = version;
    info.latestVersion = version;
    return info;
}

AppHooks& AppHooks::instance() {
    static AppHooks hooks;
    return hooks;
}
