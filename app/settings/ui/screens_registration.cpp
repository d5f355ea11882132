/*
 * Adds both pages through their own register functions, the dashboard's first.
 */
#include "app/settings/ui/screens_registration.hpp"

#include "app/dashboard/ui/dashboard_page.hpp"
#include "app/settings/ui/settings_page.hpp"

void registerDashboardAndSettingsPages() {
    registerDashboardPage();
    registerSettingsPage();
}
