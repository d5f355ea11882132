#pragma once

/// Registers the dashboard and the settings page with the shell's page registry.
void registerDashboardAndSettingsPages();
