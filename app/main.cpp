// The desktop app's entry: prepares the app in a fixed order (saved session,
// boot line, local back end) and then opens its one window.

#include "app/app_pages.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/core/auth/ui/pages/business_selection_page.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/core/update/update_dialog.hpp"
#include "app/core/update/update_service.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/startup.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QApplication>
#include <QLocale>
#include <QStyleFactory>

#include <QCoro/QCoroTask>

namespace {

QCoro::Task<bool> askForPin(QWidget* page, AuthBusiness business, LocationPinDialog::PinCheck check) {
    const std::optional<bool> verified = co_await LocationPinDialog::show(page, business, check);
    co_return verified.value_or(false);
}

QCoro::Task<AppUpdateInfo> checkForUpdate() {
    const UpdateService service = UpdateService::fromSettings();
    co_return co_await service.check();
}

/// The sign-in flow and the update service, as the root and the shell open them.
void connectScreens(AppHooks& hooks) {
    hooks.signInPage = [](const AuthApiClient& client, CompleteAuth onComplete) -> QWidget* {
        return new AuthPage(client, std::move(onComplete));
    };
    hooks.businessSelectionPage = [](const BusinessSelectionArgs& args) -> QWidget* {
        const auto onSelect = args.onSelect;
        BusinessSelectionPage::SelectFn select = [onSelect](AuthBusiness business) -> QCoro::Task<void> {
            onSelect(business);
            co_return;
        };
        return new BusinessSelectionPage(args.businesses, select, args.onBack, args.backLabel);
    };
    hooks.locationPinDialog = askForPin;
    hooks.checkForUpdate = checkForUpdate;
    hooks.showUpdateDialog = [](QWidget* page, AppUpdateInfo info) { return UpdateDialog::show(page, info); };
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltmark"));
    QApplication::setOrganizationName(QStringLiteral("Veltmark"));
    QApplication::setApplicationVersion(QStringLiteral(VELTMARK_APP_VERSION));
    // The one supported locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The platform's brightness is read before the app sets its own palette.
    ThemeController::instance();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    AppFonts::load();
    registerAppPages(PageRegistry::instance());
    connectScreens(AppHooks::instance());

    const std::optional<SavedSession> session = QCoro::waitFor(Startup::prepare());

    VeltmarkApp window(session, AppClients::instance().auth);
    window.show();
    return QApplication::exec();
}
