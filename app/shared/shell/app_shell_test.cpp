// The shell's frame around real widgets: the 600 px breakpoint between the
// sidebar and the drawer with its bottom bar, the sidebar's compact choice,
// titles and the back button, pages kept or rebuilt by their key, callbacks
// of replaced pages ignored, the refresh toast, the update markers and the
// manual check, the account menu, and the business-settings refresh that
// drops an answer for a business no longer chosen.

#include "app/shared/shell/account_menu.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/shell/shell_chrome.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/event_wait.hpp"

#include <QCoro/QCoroTimer>

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QTest>

namespace {

/// A page that records what the shell hands it.
class ProbePage : public SectionPage {
public:
    explicit ProbePage(PageContext context)
        : SectionPage(std::move(context)) {}

    int loads = 0;
    int contextChanges = 0;

protected:
    void load() override { ++loads; }
    void contextChanged(const PageContext&) override { ++contextChanges; }
};

ProbePage* probe(const AppShell& shell) {
    return dynamic_cast<ProbePage*>(shell.currentPage());
}

QStringList toastMessages(QWidget* window) {
    QStringList out;
    for (TopToastBanner* toast : window->findChildren<TopToastBanner*>()) {
        out << toast->message();
    }
    return out;
}

/// The root's side of the shell: what the shell asked of it.
struct Root {
    std::shared_ptr<const AuthBusiness> business;
    std::optional<QString> token = QStringLiteral("tok-1");
    int themeToggles = 0;
    int logouts = 0;
    int switches = 0;
    QList<QPair<QString, AuthBusiness>> saves;

    Root() {
        AuthBusiness b;
        b.id = QStringLiteral("biz-1");
        b.name = QStringLiteral("Kampala Hardware");
        b.role = QStringLiteral("Owner");
        business = std::make_shared<const AuthBusiness>(b);
    }

    AppShellArgs args() {
        AppShellArgs a;
        a.onToggleTheme = [this] { ++themeToggles; };
        a.business = business;
        a.businessId = business ? std::optional<QString>(business->id) : std::nullopt;
        a.businessName = business ? std::optional<QString>(business->name) : std::nullopt;
        a.accessToken = token;
        a.onLogout = [this]() -> QCoro::Task<void> {
            ++logouts;
            co_return;
        };
        a.onSwitchBusiness = [this]() -> QCoro::Task<void> {
            ++switches;
            co_return;
        };
        a.saveSession = [this](const QString& t, const AuthBusiness& b) { saves.append({t, b}); };
        return a;
    }
};

QByteArray settingsAnswer(const QString& name, const QString& currency) {
    return QJsonDocument(QJsonObject{{"business_name", name}, {"currency_code", currency}}).toJson();
}

} // namespace

class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layoutBreakpointAndSidebarChoice();
    void titlesAndBackButtonFollowTheSection();
    void pagesKeepStateUnderTheirKeyAndRebuildOnANewOne();
    void refreshSaysWhatItRefreshed();
    void updateMarkersAndManualCheck();
    void accountMenuAndTooltip();
    void settingsRefreshAppliesOnlyToTheChosenBusiness();

private:
    std::unique_ptr<ClientFixture> m_fixture;
    /// Toasts stay until the test ends, however slow the machine.
    ManualToastClock m_clock;
};

void AppShellTest::initTestCase() {
    AppFonts::load();
    for (int kind = static_cast<int>(PageKind::DashboardPage); kind <= static_cast<int>(PageKind::SettingsPage); ++kind) {
        PageRegistry::instance().add(static_cast<PageKind>(kind), [](const PageContext& c) { return new ProbePage(c); });
    }
}

void AppShellTest::init() {
    // Every settings read of a shell reaches a stub that answers 404 unless
    // a test scripts otherwise.
    ToastClock::setCurrent(&m_clock);
    m_fixture = std::make_unique<ClientFixture>();
    for (int i = 0; i < 20; ++i) {
        m_fixture->stub.reply(404, R"({"error":{"code":"not_found","message":"endpoint not found"}})");
    }
}

void AppShellTest::cleanup() {
    AppHooks::instance().checkForUpdate = nullptr;
    AppHooks::instance().showUpdateDialog = nullptr;
    ToastClock::setCurrent(nullptr);
    m_fixture.reset();
}

void AppShellTest::layoutBreakpointAndSidebarChoice() {
    Root root;
    AppShell shell(root.args());
    shell.resize(900, 700);
    shell.show();
    QVERIFY(shell.sidebar()->collapsed());
    shell.selectDestination(Sections::kCustomers);
    shell.rebuildNow();
    probe(shell)->context().onView(QStringLiteral("cus-1"));
    shell.rebuildNow();

    struct Case {
        int width;
        bool narrow;
    };
    for (const Case c : {Case{600, false}, Case{599, true}, Case{1200, false}}) {
        shell.resize(c.width, 700);
        QCOMPARE(shell.isNarrow(), c.narrow);
        QCOMPARE(shell.sidebar()->isVisible(), !c.narrow);
        QCOMPARE(shell.bottomBar()->isVisible(), c.narrow);
        QCOMPARE(shell.topBar()->menuButton()->isVisible(), c.narrow);
        QCOMPARE(shell.topBar()->layout()->contentsMargins().left(), c.narrow ? 4 : 12);
        // The navigation survives the change of layout.
        QCOMPARE(shell.currentTitle(), QStringLiteral("Customer"));
    }

    // The header's toggle expands the rail, which stays expanded across widths.
    QTest::mouseClick(shell.sidebar()->header(), Qt::LeftButton, {}, shell.sidebar()->header()->toggleRect().center());
    shell.rebuildNow();
    QVERIFY(!shell.sidebarCompact());
    shell.resize(500, 700);
    shell.resize(1000, 700);
    QVERIFY(!shell.sidebar()->collapsed());
    QTRY_COMPARE(shell.sidebar()->width(), AppSidebar::kExpandedWidth);

    // Narrow: the drawer holds the expanded sidebar without a toggle; a choice
    // there selects the section and closes the drawer.
    shell.resize(500, 700);
    QTest::mouseClick(shell.topBar()->menuButton(), Qt::LeftButton);
    QVERIFY(shell.drawer()->isOpen());
    AppSidebar* drawerRail = shell.drawer()->sidebar();
    QVERIFY(!drawerRail->collapsed());
    QVERIFY(!drawerRail->hasToggle());
    QVERIFY(drawerRail->header()->toggleRect().isNull());
    SidebarEntry* stock = drawerRail->entries().at(Sections::kStock);
    QTest::mouseClick(stock, Qt::LeftButton, {}, stock->rect().center());
    QVERIFY(!shell.drawer()->isOpen());
    shell.rebuildNow();
    QCOMPARE(shell.currentTitle(), QStringLiteral("Stock"));

    // The bottom bar carries the first five sections.
    QCOMPARE(shell.bottomBar()->items().size(), 5);
    QTest::mouseClick(shell.bottomBar()->items().at(Sections::kFinances), Qt::LeftButton);
    shell.rebuildNow();
    QCOMPARE(shell.router().state().selectedIndex, Sections::kFinances);
    QVERIFY(shell.bottomBar()->items().at(Sections::kFinances)->current());
}

void AppShellTest::titlesAndBackButtonFollowTheSection() {
    Root root;
    AppShell shell(root.args());
    shell.resize(1200, 800);
    shell.show();
    QCOMPARE(shell.topBar()->titleLabel()->font().pointSizeF(), AppTheme::font(14.5).pointSizeF());

    // Stock: details, then a restock's editor; back shows the list.
    SidebarEntry* stock = shell.sidebar()->entries().at(Sections::kStock);
    QTest::mouseClick(stock, Qt::LeftButton, {}, stock->rect().center());
    shell.rebuildNow();
    probe(shell)->context().onView(QStringLiteral("item-1"));
    shell.rebuildNow();
    QCOMPARE(shell.topBar()->titleLabel()->text(), QStringLiteral("Stock Item"));
    probe(shell)->context().onEditRestock(QStringLiteral("mov-2"));
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().kind, PageKind::EditRestockStockPage);
    QCOMPARE(probe(shell)->context().recordId, OptionalId(QStringLiteral("item-1")));
    QCOMPARE(probe(shell)->context().restockId, OptionalId(QStringLiteral("mov-2")));
    QVERIFY(shell.topBar()->backButton()->isVisible());
    QTest::mouseClick(shell.topBar()->backButton(), Qt::LeftButton);
    shell.rebuildNow();
    QCOMPARE(shell.topBar()->titleLabel()->text(), QStringLiteral("Stock"));
    QVERIFY(!shell.topBar()->backButton()->isVisible());

    // Point of Sale: history, a sale's details, back twice.
    shell.selectDestination(Sections::kPointOfSale);
    shell.rebuildNow();
    probe(shell)->context().onShowHistoryChanged(true);
    shell.rebuildNow();
    probe(shell)->context().onViewSale(QStringLiteral("sale-9"));
    shell.rebuildNow();
    QCOMPARE(shell.topBar()->titleLabel()->text(), QStringLiteral("Sale Details"));
    QCOMPARE(probe(shell)->context().viewSaleId, OptionalId(QStringLiteral("sale-9")));
    QTest::mouseClick(shell.topBar()->backButton(), Qt::LeftButton);
    shell.rebuildNow();
    QCOMPARE(shell.topBar()->titleLabel()->text(), QStringLiteral("Sales History"));
    QTest::mouseClick(shell.topBar()->backButton(), Qt::LeftButton);
    shell.rebuildNow();
    QCOMPARE(shell.topBar()->titleLabel()->text(), QStringLiteral("Point of Sale"));
    QVERIFY(!shell.topBar()->backButton()->isVisible());

    // Between 600 and 1100 px the title is the smaller size.
    shell.resize(900, 800);
    QCOMPARE(shell.topBar()->titleLabel()->font().pointSizeF(), AppTheme::font(13).pointSizeF());
}

void AppShellTest::pagesKeepStateUnderTheirKeyAndRebuildOnANewOne() {
    Root root;
    AppShell shell(root.args());
    shell.resize(1000, 700);
    shell.show();
    shell.selectDestination(Sections::kCustomers);
    shell.rebuildNow();
    QPointer<ProbePage> list = probe(shell);
    QVERIFY(list);
    QCOMPARE(list->loads, 1);
    QVERIFY(!list->context().standalone);
    QCOMPARE(list->context().businessId, QStringLiteral("biz-1"));
    QVERIFY(list->context().onCreate && list->context().onView && list->context().onEdit);
    QVERIFY(!list->context().onCancel);

    // A new business reaches the same page as new arguments and reloads it,
    // once the new business's settings were read (here refused: the page
    // then shows all the same).
    AuthBusiness other = *root.business;
    other.id = QStringLiteral("biz-2");
    other.name = QStringLiteral("Entebbe Depot");
    root.business = std::make_shared<const AuthBusiness>(other);
    shell.setArgs(root.args());
    QTRY_VERIFY(!shell.awaitingSwitchedSettings());
    shell.rebuildNow();
    QCOMPARE(probe(shell), list.data());
    QCOMPARE(list->context().businessId, QStringLiteral("biz-2"));
    QCOMPARE(list->loads, 2);
    QCOMPARE(shell.topBar()->businessChip()->label(), QStringLiteral("Entebbe Depot"));

    // A rebuild with the same business object keeps the page without a reload.
    shell.setArgs(root.args());
    shell.rebuildNow();
    QCOMPARE(list->loads, 2);

    // Moving to the details builds another page; the list's callbacks no
    // longer act.
    const std::function<void()> staleCreate = list->context().onCreate;
    list->context().onView(QStringLiteral("cus-7"));
    shell.rebuildNow();
    QVERIFY(probe(shell) != list.data());
    QCOMPARE(probe(shell)->context().kind, PageKind::ShowCustomerPage);
    staleCreate();
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().kind, PageKind::ShowCustomerPage);

    // The detail's edit moves the id; saving the editor shows the list again.
    probe(shell)->context().onEdit(QString());
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().kind, PageKind::EditCustomerPage);
    QCOMPARE(probe(shell)->context().recordId, OptionalId(QStringLiteral("cus-7")));
    probe(shell)->context().onSaved();
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().kind, PageKind::CustomerPage);

    // Documents: one page for every state, given its new sub-state in place.
    shell.selectDestination(Sections::kDocuments);
    shell.rebuildNow();
    QPointer<ProbePage> documents = probe(shell);
    documents->context().onView(QStringLiteral("doc-1"));
    shell.rebuildNow();
    QCOMPARE(probe(shell), documents.data());
    QCOMPARE(documents->context().viewId, OptionalId(QStringLiteral("doc-1")));
    QCOMPARE(documents->loads, 1);
    QCOMPARE(shell.currentTitle(), QStringLiteral("Document"));

    // Settings: the page's section choice, and back to the profile from the sidebar.
    shell.selectDestination(Sections::kSettings);
    shell.rebuildNow();
    QVERIFY(probe(shell)->context().isOwner);
    probe(shell)->context().onSectionChanged(SettingsSection::dangerZone);
    shell.rebuildNow();
    QCOMPARE(shell.currentTitle(), QStringLiteral("Settings / Danger Zone"));
    SidebarEntry* settings = shell.sidebar()->entries().last();
    QCOMPARE(settings->index(), Sections::kSettings);
    QTest::mouseClick(settings, Qt::LeftButton, {}, settings->rect().center());
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().section, SettingsSection::businessProfile);
}

void AppShellTest::refreshSaysWhatItRefreshed() {
    Root root;
    AppShell shell(root.args());
    shell.resize(1000, 700);
    shell.show();
    shell.selectDestination(Sections::kCustomers);
    shell.rebuildNow();
    probe(shell)->context().onView(QStringLiteral("cus-1"));
    shell.rebuildNow();
    QPointer<ProbePage> before = probe(shell);

    QMenu* menu = shell.openAccountMenu();
    QTest::mouseClick(menu->findChild<IconButton*>(QStringLiteral("menuRefresh")), Qt::LeftButton);
    QTRY_VERIFY(probe(shell) != before.data());
    QCOMPARE(probe(shell)->context().kind, PageKind::ShowCustomerPage);
    QCOMPARE(probe(shell)->context().key, QStringLiteral("section-6-1"));
    QCOMPARE(probe(shell)->loads, 1);
    QCOMPARE(toastMessages(&shell), QStringList{QStringLiteral("Customers refreshed.")});

    shell.selectDestination(Sections::kSettings);
    shell.rebuildNow();
    probe(shell)->context().onSectionChanged(SettingsSection::receiptTemplates);
    shell.rebuildNow();
    shell.refreshActivePage();
    QVERIFY(toastMessages(&shell).contains(QStringLiteral("Settings / Receipt Templates refreshed.")));
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().section, SettingsSection::receiptTemplates);

    // Stock refresh also reloads the till; the dashboard's does not.
    shell.selectDestination(Sections::kStock);
    shell.refreshActivePage();
    QCOMPARE(shell.router().state().posReloadCounter, 1);
    shell.selectDestination(Sections::kDashboard);
    shell.refreshActivePage();
    QCOMPARE(shell.router().state().posReloadCounter, 1);
    shell.rebuildNow();
    QCOMPARE(probe(shell)->context().innerKey, QStringLiteral("dashboard-4"));
}

void AppShellTest::updateMarkersAndManualCheck() {
    struct Case {
        QString version;
        QString chip;
    };
    for (const Case& c : {Case{QStringLiteral("1.6.0"), QStringLiteral("Update v1.6.0")},
                          Case{QString(), QStringLiteral("Update Available")}}) {
        AppHooks::instance().checkForUpdate = [version = c.version]() -> QCoro::Task<AppUpdateInfo> {
            AppUpdateInfo info;
            info.updateAvailable = true;
            info.latestVersion = version;
            co_return info;
        };
        Root root;
        AppShell shell(root.args());
        shell.resize(1000, 700);
        shell.show();
        QTRY_VERIFY(shell.updateAvailable());
        shell.rebuildNow();
        QVERIFY(shell.topBar()->updateChip()->isVisible());
        QCOMPARE(shell.topBar()->updateChip()->label(), c.chip);
        QVERIFY(shell.topBar()->accountButton()->updateDot());
    }

    // No dialog to show: the manual check ends with its error toast.
    AppHooks::instance().checkForUpdate = nullptr;
    {
        Root root;
        AppShell shell(root.args());
        shell.show();
        QVERIFY(!shell.updateAvailable());
        QVERIFY(!shell.topBar()->updateChip()->isVisible());
        shell.runUpdater();
        QTRY_VERIFY(!shell.checkingForUpdate());
        QCOMPARE(toastMessages(&shell),
                 QStringList{QStringLiteral("Could not check for updates. Check internet connection.")});
    }

    // A check that does not answer within the limit (100 ms here; the check
    // would take an hour): the dialog shows the app's own version as up to
    // date; a second press meanwhile does nothing.
    int checks = 0;
    AppHooks::instance().checkForUpdate = [&checks]() -> QCoro::Task<AppUpdateInfo> {
        ++checks;
        co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return AppUpdateInfo{};
    };
    std::optional<AppUpdateInfo> shown;
    AppHooks::instance().showUpdateDialog = [&shown](QWidget*, AppUpdateInfo info) -> QCoro::Task<void> {
        shown = info;
        co_return;
    };
    AppShellOptions options;
    options.manualUpdateLimit = std::chrono::milliseconds(100);
    options.appVersion = QStringLiteral("1.5.7");
    Root root;
    AppShell shell(root.args(), options);
    shell.show();
    checks = 0; // the quiet check at start
    shell.runUpdater();
    QVERIFY(shell.checkingForUpdate());
    shell.runUpdater();
    QTRY_VERIFY(shown.has_value());
    QCOMPARE(checks, 1);
    QVERIFY(!shown->updateAvailable);
    QCOMPARE(shown->currentVersion, QStringLiteral("1.5.7"));
    QCOMPARE(shown->latestVersion, QStringLiteral("1.5.7"));
    QTRY_VERIFY(!shell.checkingForUpdate());
}

void AppShellTest::accountMenuAndTooltip() {
    Root root;
    AppShell shell(root.args());
    shell.resize(1000, 700);
    shell.show();
    QCOMPARE(shell.topBar()->accountButton()->tip(), QStringLiteral("Kampala Hardware (Owner)"));
    // The account button shows its tooltip itself; screen readers name it by it.
    QCOMPARE(QAccessible::queryAccessibleInterface(shell.topBar()->accountButton())->text(QAccessible::Name),
             QStringLiteral("Kampala Hardware (Owner)"));
    QCOMPARE(shell.topBar()->businessChip()->toolTip(), QStringLiteral("Switch Business Workspace"));
    QTest::mouseClick(shell.topBar()->businessChip(), Qt::LeftButton);
    QCOMPARE(root.switches, 1);

    auto* menu = qobject_cast<AccountMenu*>(shell.openAccountMenu());
    QVERIFY(menu);
    QStringList tips;
    for (QWidget* button : menu->rowButtons()) {
        tips << button->toolTip();
    }
    QCOMPARE(tips, (QStringList{"Switch Business Workspace", "Refresh", "Update", "Toggle Theme"}));
    // Screen readers name each button by its tooltip.
    QStringList names;
    for (QWidget* button : menu->rowButtons()) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
        names << (reader != nullptr ? reader->text(QAccessible::Name) : QString());
    }
    QCOMPARE(names, tips);
    QTest::mouseClick(menu->findChild<IconButton*>(QStringLiteral("menuToggleTheme")), Qt::LeftButton);
    QTRY_COMPARE(root.themeToggles, 1);
    menu = qobject_cast<AccountMenu*>(shell.openAccountMenu());
    QTest::mouseClick(menu->logoutRow(), Qt::LeftButton);
    QTRY_COMPARE(root.logouts, 1);

    // A role left empty reads "User"; without a business name there is no
    // chip and the tooltip is the generic one.
    AuthBusiness plain;
    plain.id = QStringLiteral("biz-3");
    plain.name = QStringLiteral("Jinja Shop");
    plain.role.clear();
    root.business = std::make_shared<const AuthBusiness>(plain);
    shell.setArgs(root.args());
    shell.rebuildNow();
    QCOMPARE(shell.topBar()->accountButton()->tip(), QStringLiteral("Jinja Shop (User)"));
    plain.name.clear();
    root.business = std::make_shared<const AuthBusiness>(plain);
    shell.setArgs(root.args());
    shell.rebuildNow();
    QVERIFY(!shell.topBar()->businessChip()->isVisible());
    QCOMPARE(shell.topBar()->accountButton()->tip(), QStringLiteral("Account & Settings"));
}

void AppShellTest::settingsRefreshAppliesOnlyToTheChosenBusiness() {
    StubServer& stub = m_fixture->stub;
    CurrencyFormatter::setCurrency(QStringLiteral("UGX"));
    // The tick is held still (an hour a beat) and beaten by hand.
    AppShellOptions held;
    held.tickInterval = std::chrono::hours(1);

    // Lower-case code and blanks around the name: the code is upper-cased,
    // the chip and the saved session get the trimmed name.
    stub.clear();
    stub.reply(200, settingsAnswer(QStringLiteral("  Kampala Hardware Ltd  "), QStringLiteral("kes")));
    {
        Root root;
        AppShell shell(root.args(), held);
        shell.show();
        QTRY_COMPARE(CurrencyFormatter::activeCurrencyCode(), QStringLiteral("KES"));
        shell.rebuildNow();
        QCOMPARE(shell.topBar()->businessChip()->label(), QStringLiteral("Kampala Hardware Ltd"));
        QCOMPARE(root.saves.size(), 1);
        QCOMPARE(root.saves.first().first, QStringLiteral("tok-1"));
        QCOMPARE(root.saves.first().second.name, QStringLiteral("Kampala Hardware Ltd"));
        QCOMPARE(root.saves.first().second.id, QStringLiteral("biz-1"));
        QCOMPARE(stub.requests().size(), 1);
        QCOMPARE(stub.last().target, QByteArray("/api/settings?include_logo=false"));
        QCOMPARE(stub.last().header("x-business-id"), QByteArray("biz-1"));
        // Later reads that change nothing save nothing (each save may ask
        // the keyring).
        BusinessSettingsRecord same;
        same.businessName = QStringLiteral("Kampala Hardware Ltd ");
        same.currencyCode = QStringLiteral("KES");
        shell.updateBusinessFromSettings(same);
        shell.updateBusinessFromSettings(same);
        QCOMPARE(root.saves.size(), 1);
    }

    // The answer arrives after the user switched to another business: it is
    // dropped whole, the currency code included. The switch reads the new
    // business's settings at once, and its page waits for them.
    stub.clear();
    // The old business's answer comes in two pieces a moment apart, so that
    // it ends after the switch.
    const QByteArray old = settingsAnswer(QStringLiteral("Old Shop"), QStringLiteral("usd"));
    stub.replyInPieces("HTTP/1.1 200 Stub\r\nContent-Type: application/json\r\nContent-Length: " +
                           QByteArray::number(old.size()) + "\r\nConnection: close\r\n\r\n" + old,
                       2);
    stub.reply(200, settingsAnswer(QStringLiteral("Entebbe Depot"), QStringLiteral("ugx")));
    {
        Root root;
        AppShell shell(root.args(), held);
        shell.rebuildNow();
        ProbePage* before = probe(shell);
        QVERIFY(before != nullptr);
        QTRY_COMPARE(stub.requests().size(), 1);
        const bool oldAnswerLate = shell.settingsLoadsEnded() == 0;
        AuthBusiness other = *root.business;
        other.id = QStringLiteral("biz-2");
        other.name = QStringLiteral("Entebbe Depot");
        root.business = std::make_shared<const AuthBusiness>(other);
        shell.setArgs(root.args());
        shell.rebuildNow();
        QVERIFY(shell.awaitingSwitchedSettings());
        // Not handed the new business (it would load under the code before).
        QCOMPARE(before->context().businessId, QStringLiteral("biz-1"));
        QVERIFY(before->isHidden());
        QTRY_COMPARE(shell.settingsLoadsEnded(), 2);
        QCOMPARE(stub.requests().size(), 2);
        QCOMPARE(stub.requests().at(1).header("x-business-id"), QByteArray("biz-2"));
        QCOMPARE(CurrencyFormatter::activeCurrencyCode(), QStringLiteral("UGX"));
        QVERIFY(!shell.awaitingSwitchedSettings());
        shell.rebuildNow();
        QCOMPARE(probe(shell)->context().businessId, QStringLiteral("biz-2"));
        QVERIFY(!probe(shell)->isHidden());
        QCOMPARE(shell.resolvedBusinessName(), QStringLiteral("Entebbe Depot"));
        if (oldAnswerLate) {
            // Dropped whole: nothing of it was kept for the new business.
            for (const auto& save : root.saves) {
                QVERIFY(save.second.name != QStringLiteral("Old Shop"));
            }
        }
    }
    CurrencyFormatter::setCurrency(QStringLiteral("KES"));

    // Without a token nothing is asked, not even on the tenth beat; with one,
    // the tick reads again on its tenth beat.
    stub.clear();
    {
        Root root;
        root.token.reset();
        AppShell shell(root.args(), held);
        for (int beat = 0; beat < 10; ++beat) {
            shell.tickForTesting();
        }
        QCOMPARE(shell.settingsLoads(), 0);
    }
    for (int i = 0; i < 4; ++i) {
        stub.reply(200, settingsAnswer(QStringLiteral("Kampala Hardware"), QStringLiteral("UGX")));
    }
    Root root;
    AppShell shell(root.args(), held);
    QCOMPARE(shell.settingsLoads(), 1);
    for (int beat = 0; beat < 9; ++beat) {
        shell.tickForTesting();
    }
    QCOMPARE(shell.settingsLoads(), 1);
    shell.tickForTesting();
    QCOMPARE(shell.settingsLoads(), 2);
    QTRY_COMPARE(stub.requests().size(), 2);

    // Resumed (active again after leaving) reads once more; activation alone does not.
    const int before = shell.settingsLoads();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(shell.settingsLoads(), before);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(shell.settingsLoads(), before + 1);

    // The tick's own timer beats: every beat a read here.
    AppShellOptions beating;
    beating.tickInterval = std::chrono::milliseconds(1);
    beating.ticksPerSettingsLoad = 1;
    AppShell ticking(root.args(), beating);
    QTRY_VERIFY(ticking.settingsLoads() > 1);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_shell_test.moc"
