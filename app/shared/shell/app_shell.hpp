#pragma once

// The signed-in frame of the app: the sidebar (or, in a narrow window, a
// drawer and a bottom bar), the top bar with the title, back action, business
// chip, update chip and account menu, and the section area with the one page
// the section router chooses. The shell also keeps the business's name and
// the app's currency code fresh from the business settings (at start, every
// 60 s and when the app is resumed) and runs the quiet update check.

#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/shell/section_router.hpp"
#include "app/shared/sidebar/sidebar.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BottomBar;
class QMenu;
class QScrollArea;
class QStackedLayout;
class ShellDrawer;
class TopBar;

/// What the root builds the shell with; a rebuild of the root hands new args.
struct AppShellArgs {
    std::function<void()> onToggleTheme;
    std::optional<QString> businessName;
    std::optional<QString> businessId;
    /// The chosen business as the root holds it; a new object is a new choice.
    std::shared_ptr<const AuthBusiness> business;
    std::optional<QString> accessToken;
    std::function<QCoro::Task<void>()> onLogout;
    std::function<QCoro::Task<void>()> onSwitchBusiness;
    /// The root's one path for session-file writes.
    std::function<void(const QString& token, const AuthBusiness& business)> saveSession;
};

/// Timings that tests shorten; the defaults are the app's.
struct AppShellOptions {
    std::chrono::milliseconds tickInterval{6000};
    int ticksPerSettingsLoad = 10;
    std::chrono::milliseconds manualUpdateLimit{6000};
    /// Empty: the app's built-in version.
    QString appVersion;
};

class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;

    explicit AppShell(AppShellArgs args, AppShellOptions options = {}, QWidget* parent = nullptr);
    ~AppShell() override;

    /// The root rebuilt: adopt a newly chosen business, keep everything else.
    void setArgs(AppShellArgs args);
    const AppShellArgs& args() const { return m_args; }

    // Navigation of the frame.
    void selectDestination(int index);
    void clearModuleState();
    /// Rebuilds the current page afresh and says so in an info toast.
    void refreshActivePage();
    QString currentLabel() const { return m_router.currentLabel(); }
    /// The manual update check (the account menu and the update chip).
    QCoro::Task<void> runUpdater();
    /// The top bar's back action.
    void goBack();

    // Business settings.
    QCoro::Task<void> loadBusinessSettings();
    void updateBusinessFromSettings(const BusinessSettingsRecord& record);
    QString resolvedBusinessId() const;
    QString resolvedBusinessName() const;
    std::optional<AuthBusiness> business() const { return m_business; }

    bool updateAvailable() const { return m_updateAvailable; }
    std::optional<AppUpdateInfo> updateInfo() const { return m_updateInfo; }
    bool checkingForUpdate() const { return m_checkingForUpdate; }
    bool sidebarCompact() const { return m_sidebarToggled ? m_sidebarCompact : true; }

    // For tests and the frame's parts.
    const SectionRouter& router() const { return m_router; }
    QWidget* currentPage() const { return m_page; }
    QString currentTitle() const { return m_router.title(); }
    bool isNarrow() const { return width() < kNarrowBelow; }
    AppSidebar* sidebar() const { return m_sidebar; }
    TopBar* topBar() const { return m_topBar; }
    BottomBar* bottomBar() const { return m_bottomBar; }
    ShellDrawer* drawer() const { return m_drawer; }
    /// Settings reads started so far, and those ended (applied, dropped or failed).
    int settingsLoads() const { return m_settingsLoads; }
    int settingsLoadsEnded() const { return m_settingsLoadsEnded; }
    /// A business switch's settings read is still out: the section shows no
    /// page, so no figure appears under the business before's currency.
    bool awaitingSwitchedSettings() const { return !m_switchedTo.isEmpty(); }
    /// One beat of the settings tick now, for tests that hold its timer still.
    void tickForTesting() { onTick(); }
    /// Opens the account menu under the account button.
    QMenu* openAccountMenu();
    /// Applies the pending state change now instead of on the next turn of
    /// the event loop.
    void rebuildNow();

    /// The nine section entries and the Settings entry.
    static QList<SidebarItemData> mainEntries();
    static QList<SidebarItemData> bottomEntries();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildSection();
    PageContext makeContext(const PageSpec& spec, quint64 serial);
    void onTick();
    QCoro::Task<void> checkForUpdatesQuietly();
    void toggleSidebar();
    void showDrawer();

    AppShellArgs m_args;
    AppShellOptions m_options;
    SectionRouter m_router;

    std::optional<AuthBusiness> m_business;
    /// The business switched to whose settings (and currency) are being
    /// read; empty when none is.
    QString m_switchedTo;
    QTimer m_settingsTimer;
    int m_tickCount = 0;
    int m_settingsLoads = 0;
    int m_settingsLoadsEnded = 0;
    bool m_updateAvailable = false;
    std::optional<AppUpdateInfo> m_updateInfo;

    bool m_sidebarCompact = true;
    bool m_sidebarToggled = false;
    bool m_checkingForUpdate = false;
    bool m_rebuildPending = false;
    bool m_appWasActive = false;
    bool m_appLeftActive = false;

    AppSidebar* m_sidebar = nullptr;
    TopBar* m_topBar = nullptr;
    BottomBar* m_bottomBar = nullptr;
    ShellDrawer* m_drawer = nullptr;
    QWidget* m_sectionArea = nullptr;
    QStackedLayout* m_containers = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_scrollBody = nullptr;
    QWidget* m_direct = nullptr;

    QPointer<QWidget> m_page;
    QString m_pageKey;
    PageKind m_pageKind = PageKind::None;
    quint64 m_pageSerial = 0;
};
