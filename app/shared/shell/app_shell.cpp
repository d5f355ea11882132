/*
 * Lays out the signed-in window (sidebar or bottom bar, top bar, one page) and keeps it in step
 * with the router, the business and the update state. A change stores its new state and calls
 * scheduleRebuild; rebuild then pushes the state to the bars, and rebuildSection keeps or replaces
 * the page. Network work runs in coroutines that are started without being awaited, so they test a
 * QPointer before touching the shell again. After a switch of business, m_switchedTo holds the
 * page back until that business's settings read has ended.
 */
#include "app/shared/shell/app_shell.hpp"

#include "app/shared/shell/account_menu.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/shell/shell_chrome.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QCoro/QCoroSignal>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QString builtInVersion() {
    return QStringLiteral(VELTMARK_APP_VERSION);
}

/// Waits for an update check at most `limit`; a check that ends later is ignored.
class UpdateCheckRace : public QObject {
    Q_OBJECT
public:
    // Both stay unset while the check is running, which is how the waiting side tells a timeout
    // from an answer or an error.
    std::optional<AppUpdateInfo> result;
    bool failed = false;

    void run(std::function<QCoro::Task<AppUpdateInfo>()> check) { watch(std::move(check)); }

signals:
    void done();

private:
    // The check is taken by value, so the function object lives in the coroutine's frame until the
    // answer is in. done() follows success and failure alike. If the check ends without
    // suspending, it is emitted inside run(), before anyone can wait for it.
    QCoro::Task<void> watch(std::function<QCoro::Task<AppUpdateInfo>()> check) {
        QPointer<UpdateCheckRace> self(this);
        try {
            AppUpdateInfo info = co_await check();
            if (self) {
                self->result = std::move(info);
            }
        } catch (...) {
            if (self) {
                self->failed = true;
            }
        }
        if (self) {
            emit self->done();
        }
    }
};

} // namespace

// The sidebar, the bottom bar and the drawer all take this list, so a new entry shows up in all
// three.
QList<SidebarItemData> AppShell::mainEntries() {
    return {
        {QStringLiteral("Dashboard"), AppIcons::dashboard, std::nullopt},
        {QStringLiteral("Point of Sale"), AppIcons::pointOfSale, std::nullopt},
        {QStringLiteral("Stock"), AppIcons::stock, std::nullopt},
        {QStringLiteral("Purchasing"), AppIcons::purchasing, std::nullopt},
        {QStringLiteral("Finances"), AppIcons::finances, std::nullopt},
        {QStringLiteral("Employee"), AppIcons::employee, std::nullopt},
        {QStringLiteral("Customers"), AppIcons::customers, std::nullopt},
        {QStringLiteral("Suppliers"), AppIcons::suppliers, std::nullopt},
        {QStringLiteral("Documents"), AppIcons::documents, std::nullopt},
    };
}

QList<SidebarItemData> AppShell::bottomEntries() {
    return {{QStringLiteral("Settings"), AppIcons::settings, Sections::kSettings}};
}

// Builds the frame once; rebuild() reuses these widgets later. The start-up reads come after the
// widgets and m_business are set, and the direct rebuild() at the end gives the window its first
// page without waiting for the event loop.
AppShell::AppShell(AppShellArgs args, AppShellOptions options, QWidget* parent)
    : QWidget(parent), m_args(std::move(args)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("appShell"));
    if (m_options.appVersion.isEmpty()) {
        m_options.appVersion = builtInVersion();
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new AppSidebar(this);
    m_sidebar->setItems(mainEntries(), bottomEntries());
    m_sidebar->setCollapsed(true, false);
    m_sidebar->onSelect = [this](int index) { selectDestination(index); };
    m_sidebar->setOnToggleCollapse([this] { toggleSidebar(); });
    row->addWidget(m_sidebar);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addLayout(column, 1);

    m_topBar = new TopBar(this);
    m_topBar->onMenu = [this] { showDrawer(); };
    m_topBar->onBack = [this] { goBack(); };
    m_topBar->onBusiness = [this] {
        if (m_args.onSwitchBusiness) {
            m_args.onSwitchBusiness();
        }
    };
    m_topBar->onUpdate = [this] { runUpdater(); };
    m_topBar->onAccount = [this] { openAccountMenu(); };
    column->addWidget(m_topBar);

    m_sectionArea = new QWidget(this);
    m_sectionArea->setObjectName(QStringLiteral("sectionArea"));
    m_containers = new QStackedLayout(m_sectionArea);
    m_scroll = new QScrollArea(m_sectionArea);
    m_scroll->setObjectName(QStringLiteral("sectionScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The shell paints the background behind the page.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea#sectionScroll, QScrollArea#sectionScroll > QWidget > QWidget#sectionBody"
                                           " { background: transparent; }"));
    m_scrollBody = new QWidget;
    m_scrollBody->setObjectName(QStringLiteral("sectionBody"));
    m_scrollBody->setAutoFillBackground(false);
    auto* bodyLayout = new QVBoxLayout(m_scrollBody);
    bodyLayout->setSpacing(0);
    m_scroll->setWidget(m_scrollBody);
    m_direct = new QWidget(m_sectionArea);
    m_direct->setObjectName(QStringLiteral("sectionDirect"));
    auto* directLayout = new QVBoxLayout(m_direct);
    directLayout->setSpacing(0);
    m_containers->addWidget(m_scroll);
    m_containers->addWidget(m_direct);
    column->addWidget(m_sectionArea, 1);

    m_bottomBar = new BottomBar(mainEntries(), this);
    m_bottomBar->onSelect = [this](int index) { selectDestination(index); };
    column->addWidget(m_bottomBar);

    m_drawer = new ShellDrawer(this);
    m_drawer->sidebar()->setItems(mainEntries(), bottomEntries());
    m_drawer->sidebar()->onSelect = [this](int index) {
        selectDestination(index);
        m_drawer->close();
    };

    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
    // Resumed: active again after the app had been active and then left that
    // state. The first activation of a starting app is not a resume.
    m_appWasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // An app that starts inactive and becomes active finds m_appLeftActive false and loads
    // nothing. Leaving then copies the true of m_appWasActive into it, so the next activation
    // reads the settings again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            m_appLeftActive = m_appWasActive;
            return;
        }
        const bool resumed = m_appLeftActive;
        m_appWasActive = true;
        m_appLeftActive = false;
        if (resumed) {
            loadBusinessSettings();
        }
    });

    // When the state starts: the business, the quiet update check, the first
    // settings read and the 6 s tick.
    m_business = m_args.business ? std::optional<AuthBusiness>(*m_args.business) : std::nullopt;
    checkForUpdatesQuietly();
    loadBusinessSettings();
    m_settingsTimer.setInterval(m_options.tickInterval);
    connect(&m_settingsTimer, &QTimer::timeout, this, &AppShell::onTick);
    m_settingsTimer.start();

    rebuild();
}

AppShell::~AppShell() = default;

// Businesses are compared by pointer, so a new object with the same id replaces the copy in
// m_business but does not hold the page back. A changed id sets m_switchedTo before the load
// starts, since the load is what clears it again. The old id must be read before m_args is
// replaced.
void AppShell::setArgs(AppShellArgs args) {
    const bool newBusiness = args.business.get() != m_args.business.get();
    const QString before = resolvedBusinessId();
    m_args = std::move(args);
    if (newBusiness) {
        m_business = m_args.business ? std::optional<AuthBusiness>(*m_args.business) : std::nullopt;
        // The app-wide currency code is still the business before's: the
        // new business's settings are read now, and its page waits for them.
        const QString after = resolvedBusinessId();
        if (after != before) {
            m_switchedTo = after;
            loadBusinessSettings();
        }
    }
    scheduleRebuild();
}

// m_business comes first because it carries the name from the latest settings. The loose id in the
// args serves when there is no business object, and the result is empty when that is missing too.
// resolvedBusinessName() follows the same order.
QString AppShell::resolvedBusinessId() const {
    if (m_business) {
        return m_business->id;
    }
    if (m_args.business) {
        return m_args.business->id;
    }
    return m_args.businessId.value_or(QString());
}

QString AppShell::resolvedBusinessName() const {
    if (m_business) {
        return m_business->name;
    }
    if (m_args.business) {
        return m_args.business->name;
    }
    return m_args.businessName.value_or(QString());
}

void AppShell::onTick() {
    ++m_tickCount;
    // With ticksPerSettingsLoad at 5, ticks 5, 10 and 15 load. Zero or less turns the periodic
    // load off and keeps the modulo from dividing by zero.
    if (m_options.ticksPerSettingsLoad > 0 && m_tickCount % m_options.ticksPerSettingsLoad == 0) {
        loadBusinessSettings();
    }
}

// Token and id are copied before the request, so the answer can be matched with what is shown when
// it arrives. Loads may overlap; the two counters tell how many were started and how many have
// ended.
QCoro::Task<void> AppShell::loadBusinessSettings() {
    const QString token = m_args.accessToken.value_or(QString());
    const QString businessId = resolvedBusinessId();
    if (token.isEmpty() || businessId.isEmpty()) {
        // Without a token or an id no answer will come to release the page, so the wait ends here.
        if (!m_switchedTo.isEmpty()) {
            m_switchedTo.clear();
            scheduleRebuild();
        }
        co_return;
    }
    ++m_settingsLoads;
    QPointer<AppShell> self(this);
    try {
        const BusinessSettingsRecord record =
            co_await AppClients::instance().settings.getSettings(token, businessId, false);
        // An answer for a business (or a session) that is no longer shown is
        // dropped whole, the currency code included.
        if (self && self->resolvedBusinessId() == businessId && self->m_args.accessToken.value_or(QString()) == token) {
            self->updateBusinessFromSettings(record);
        }
    } catch (...) {
        // Silent: the next tick tries again.
    }
    if (self) {
        ++self->m_settingsLoadsEnded;
        // The switched business's read ended, applied or failed: its page
        // shows now (after a failure, with the code the app had).
        if (self->m_switchedTo == businessId) {
            // A read for an earlier business does not get here: after going from A to B to C, B's
            // answer finds C in m_switchedTo and leaves it.
            self->m_switchedTo.clear();
            self->scheduleRebuild();
        }
    }
}

// The currency code is set first, so it also takes effect when there is no business object to
// rename. A blank name in the settings keeps the present one. The rebuild is requested before the
// equality check, so a new currency code alone still leads to one.
void AppShell::updateBusinessFromSettings(const BusinessSettingsRecord& record) {
    CurrencyFormatter::setCurrency(record.currencyCode);
    std::optional<AuthBusiness> current = m_business;
    if (!current && m_args.business) {
        current = *m_args.business;
    }
    if (!current) {
        return;
    }
    const QString name = record.businessName.trimmed();
    const AuthBusiness copy = current->copyWith(name.isEmpty() ? current->name : name);
    m_business = copy;
    scheduleRebuild();
    // Saving what is already saved would only ask the keyring again.
    if (copy == *current) {
        return;
    }
    if (m_args.accessToken && m_args.saveSession) {
        m_args.saveSession(*m_args.accessToken, copy);
    }
}

QCoro::Task<void> AppShell::checkForUpdatesQuietly() {
    // The copy keeps the function object alive in the coroutine's frame while its task runs.
    const auto check = AppHooks::instance().checkForUpdate;
    if (!check) {
        co_return;
    }
    QPointer<AppShell> self(this);
    try {
        const AppUpdateInfo info = co_await check();
        if (self && info.updateAvailable) {
            self->m_updateAvailable = true;
            self->m_updateInfo = info;
            self->scheduleRebuild();
        }
    } catch (...) {
    }
}

// Runs the manual check and then the update dialog. m_checkingForUpdate stays set until the dialog
// has closed, so a second request in the meantime returns at once.
QCoro::Task<void> AppShell::runUpdater() {
    if (m_checkingForUpdate) {
        co_return;
    }
    m_checkingForUpdate = true;
    scheduleRebuild();
    QPointer<AppShell> self(this);

    // Stays the answer when there is no check hook or the limit passes first; the dialog then gets
    // the app's own version as the latest.
    AppUpdateInfo info = upToDateInfo(m_options.appVersion);
    bool failed = false;
    if (const auto check = AppHooks::instance().checkForUpdate) {
        // The race has no parent, so a late check still finds it even if the shell is gone by
        // then.
        auto* race = new UpdateCheckRace;
        race->run(check);
        // A check that ended at once has already emitted done(), and waiting for it now would last
        // until the limit.
        if (!race->result && !race->failed) {
            co_await qCoro(race, &UpdateCheckRace::done, m_options.manualUpdateLimit);
        }
        if (race->result) {
            info = *race->result;
        }
        failed = race->failed;
        // A late check still finishes into the race object, which then goes.
        if (race->result || race->failed) {
            race->deleteLater();
        } else {
            QObject::connect(race, &UpdateCheckRace::done, race, &QObject::deleteLater);
        }
    }
    if (!self) {
        co_return;
    }
    try {
        // Throwing brings a failed check, a missing dialog and a dialog that cannot open to the
        // same toast.
        if (failed) {
            throw std::runtime_error("update check failed");
        }
        const auto showDialog = AppHooks::instance().showUpdateDialog;
        if (!showDialog) {
            throw std::runtime_error("no update dialog");
        }
        co_await showDialog(self, info);
    } catch (...) {
        if (self) {
            showTopToast(self, QStringLiteral("Could not check for updates. Check internet connection."), ToastType::error);
        }
    }
    if (self) {
        self->m_checkingForUpdate = false;
        self->scheduleRebuild();
    }
}

void AppShell::selectDestination(int index) {
    m_router.selectDestination(index);
    scheduleRebuild();
}

void AppShell::clearModuleState() {
    m_router.clearModuleState();
    scheduleRebuild();
}

void AppShell::refreshActivePage() {
    m_router.refresh();
    scheduleRebuild();
    showTopToast(this, currentLabel() + QStringLiteral(" refreshed."), ToastType::info);
}

void AppShell::goBack() {
    if (!m_router.hasBackAction()) {
        return;
    }
    m_router.back();
    scheduleRebuild();
}

void AppShell::toggleSidebar() {
    // sidebarCompact() is read before the toggled flag is set, so the first click flips the state
    // on screen.
    m_sidebarCompact = !sidebarCompact();
    m_sidebarToggled = true;
    scheduleRebuild();
}

void AppShell::showDrawer() {
    m_drawer->sidebar()->setSelectedIndex(m_router.state().selectedIndex);
    m_drawer->open();
}

// The spec is a snapshot for this one opening, but the callbacks look at m_args when they run and
// so use args set in between. The menu deletes itself after closing, so callers must not use the
// returned pointer beyond that.
QMenu* AppShell::openAccountMenu() {
    AccountMenuSpec spec;
    spec.dark = AppTheme::isDark();
    spec.updateAvailable = m_updateAvailable;
    spec.checkingForUpdate = m_checkingForUpdate;
    QPointer<AppShell> self(this);
    spec.onSwitchBusiness = [self] {
        if (self && self->m_args.onSwitchBusiness) {
            self->m_args.onSwitchBusiness();
        }
    };
    spec.onRefresh = [self] {
        if (self) {
            self->refreshActivePage();
        }
    };
    spec.onUpdate = [self] {
        if (self) {
            self->runUpdater();
        }
    };
    spec.onToggleTheme = [self] {
        if (self && self->m_args.onToggleTheme) {
            self->m_args.onToggleTheme();
        }
    };
    spec.onLogout = [self] {
        if (self && self->m_args.onLogout) {
            self->m_args.onLogout();
        }
    };
    auto* menu = new AccountMenu(spec, this);
    AccountButton* button = m_topBar->accountButton();
    const QSize size = menu->sizeHint();
    // Lines up the right edges: a button 40 wide and a menu 200 wide give x = 40 - 200 = -160 from
    // the button's left.
    menu->popup(button->mapToGlobal(QPoint(button->width() - size.width(), 40)));
    return menu;
}

// Several changes in one turn of the event loop lead to one queued rebuild, because the later ones
// find the flag set. rebuild() clears the flag before it reads the state, so a change made during
// a rebuild queues another.
void AppShell::scheduleRebuild() {
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, &AppShell::rebuild, Qt::QueuedConnection);
}

void AppShell::rebuildNow() {
    rebuild();
}

void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout is chosen from the width at every build.
    rebuild();
}

void AppShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::colors().background);
}

// Updates the hidden bars as well, so one that comes back at another width already has the right
// selection. An open drawer is closed once the window is wide, as the sidebar is visible again.
void AppShell::rebuild() {
    m_rebuildPending = false;
    const ShellNavigation& nav = m_router.state();
    const bool narrow = isNarrow();

    m_sidebar->setVisible(!narrow);
    m_sidebar->setSelectedIndex(nav.selectedIndex);
    m_sidebar->setCollapsed(sidebarCompact());
    m_bottomBar->setVisible(narrow);
    m_bottomBar->setSelectedIndex(nav.selectedIndex);
    m_drawer->sidebar()->setSelectedIndex(nav.selectedIndex);
    if (!narrow && m_drawer->isOpen()) {
        m_drawer->close();
    }

    TopBar::State bar;
    bar.narrow = narrow;
    bar.windowWidth = window() != nullptr ? window()->width() : width();
    bar.showBack = m_router.hasBackAction();
    bar.title = m_router.title();
    bar.businessName = resolvedBusinessName();
    bar.updateAvailable = m_updateAvailable;
    bar.latestVersion = m_updateInfo ? m_updateInfo->latestVersion : QString();
    if (!bar.businessName.isEmpty()) {
        const QString role = m_args.business ? m_args.business->role : QString();
        bar.accountTooltip =
            bar.businessName + QStringLiteral(" (") + (role.isEmpty() ? QStringLiteral("User") : role) + QLatin1Char(')');
    } else {
        bar.accountTooltip = QStringLiteral("Account & Settings");
    }
    m_topBar->setState(bar);

    rebuildSection();
}

// Keeps the page while the router's key and kind stay the same, otherwise builds a new one, then
// puts it into the container its section needs.
void AppShell::rebuildSection() {
    if (!m_switchedTo.isEmpty() && m_switchedTo == resolvedBusinessId()) {
        // Until the switched business's currency is known, its page is not
        // handed the business (it would load and show figures under the
        // code before) and the page before is not shown.
        if (m_page) {
            m_page->hide();
        }
        return;
    }
    const PageSpec spec = m_router.page();
    const bool samePage = m_page && spec.key == m_pageKey && spec.kind == m_pageKind;
    if (samePage) {
        if (auto* page = qobject_cast<SectionPage*>(m_page.data())) {
            // The serial is the one the page was built with; it goes up just when a page is
            // replaced.
            page->setContext(makeContext(spec, m_pageSerial));
        }
    } else {
        if (m_page) {
            m_page->hide();
            // Unparenting takes the old page out of its container at once. deleteLater keeps the
            // object alive until control is back in the event loop, in case one of its own
            // handlers is still running.
            m_page->setParent(nullptr);
            m_page->deleteLater();
        }
        ++m_pageSerial;
        m_pageKey = spec.key;
        m_pageKind = spec.kind;
        m_page = spec.kind == PageKind::None ? new QWidget : PageRegistry::instance().build(makeContext(spec, m_pageSerial));
        m_page->setObjectName(m_page->objectName().isEmpty() ? pageKindName(spec.kind) : m_page->objectName());
    }

    // Where the page sits: in a scroll container (dashboard and record lists),
    // filling the padded area (the till, stock and open records), or without
    // padding (settings).
    const int section = spec.section;
    // Relies on the numbers from kPurchasing to kDocuments being one run of record sections; a
    // section numbered in between would be treated as one too.
    const bool recordSection = section >= Sections::kPurchasing && section <= Sections::kDocuments;
    const bool recordOpen = recordSection && m_router.hasBackAction();
    const bool scrolls = section == Sections::kDashboard || (recordSection && !recordOpen);
    const int pad = section == Sections::kSettings ? 0 : (isNarrow() ? 8 : 16);
    QWidget* holder = scrolls ? m_scrollBody : m_direct;
    holder->layout()->setContentsMargins(pad, pad, pad, pad);
    // Opening a record can change the container while the page stays the same, so the move depends
    // on the parent and not on whether the page is new.
    if (m_page->parentWidget() != holder) {
        m_page->setParent(holder);
        holder->layout()->addWidget(m_page);
    }
    m_containers->setCurrentWidget(scrolls ? static_cast<QWidget*>(m_scroll) : m_direct);
    // setParent() hides a widget, and so does the wait for a switched business, so the page has to
    // be shown again here.
    m_page->show();
}

#include "app_shell.moc"
