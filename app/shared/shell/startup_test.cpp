// The app's start and its root state: the boot line and the data folder on a
// first start, a saved session opening the shell straight away against the
// real server with one settings read and the tick's next one, sign-in
// completion, sign-out that no late save can undo, the business switch, the
// theme toggle, and the keyring notice on the sign-in page staying until the
// user signs in or closes it.

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/page_stack.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/shell/session_writer.hpp"
#include "app/shared/shell/startup.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/// Writes `session.json` as an earlier run would have left it.
void writeSessionFile(const QString& token, const AuthBusiness& business) {
    QJsonObject json{{"access_token", token},
                     {"business", QJsonObject{{"id", business.id}, {"name", business.name}, {"role", business.role}}},
                     {"saved_at", QStringLiteral("2025-01-31T08:05:09.123")}};
    QFile file(SessionStorage::resolveSessionFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
}

/// Request lines of the server's log for a method and path.
int requestsTo(const QString& log, const QString& method, const QString& path) {
    const QRegularExpression line(QStringLiteral("profile \\w+ id=\\S+ method=%1 path=%2 ")
                                      .arg(QRegularExpression::escape(method), QRegularExpression::escape(path)));
    return static_cast<int>(log.count(line));
}

int deadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

AuthBusiness businessOf(const QString& id, const QString& name) {
    AuthBusiness business;
    business.id = id;
    business.name = name;
    business.role = QStringLiteral("Owner");
    return business;
}

/// A page that counts the contexts the shell hands it after its first.
class CountingPage : public SectionPage {
public:
    explicit CountingPage(PageContext context) : SectionPage(std::move(context)) {}

    int contextsHanded = 0;

protected:
    void contextChanged(const PageContext&) override { ++contextsHanded; }
};

QStringList toastMessages(QWidget* window) {
    QStringList out;
    for (TopToastBanner* toast : window->findChildren<TopToastBanner*>()) {
        out << toast->message();
    }
    return out;
}

/// No back end anywhere: the start-up check settles on the cloud at once.
void withoutAnyBackend(const TestHome& home) {
    BackendProcessManager::Options options;
    options.executableDir = home.path();
    options.fixedPorts = {deadPort()};
    BackendProcessManager::setOptionsForTesting(options);
    BackendProcessManager::resetForTesting();
}

/// The app's own search for a back end, its health probes waiting for an
/// answer as long as the test waits for an event.
void withPatientProbes() {
    BackendProcessManager::Options options;
    options.probeConnectLimit = kEventWait;
    options.probeAnswerLimit = kEventWait;
    BackendProcessManager::setOptionsForTesting(options);
    BackendProcessManager::resetForTesting();
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartWithoutAFolder();
    void savedSessionOpensTheShellAgainstTheRealServer();
    void completingASignIn();
    void signInNoticeStaysUntilActedOn_data();
    void signInNoticeStaysUntilActedOn();
    void signingOutCannotBeUndoneByALateSave();
    void sessionWritesRunInTheOrderAsked();
    void switchingTheBusiness();
    void themeToggle();
    void theWindowFitsTheScreen();

private:
    std::unique_ptr<TestHome> m_home;
    /// Toasts stay until the test ends, however slow the machine.
    ManualToastClock m_clock;
};

void StartupTest::init() {
    m_home = std::make_unique<TestHome>();
    SessionStorage::resetForTesting();
    withoutAnyBackend(*m_home);
    CurrencyFormatter::setCurrency(QStringLiteral("UGX"));
    ToastClock::setCurrent(&m_clock);
}

void StartupTest::cleanup() {
    AppHooks::instance().businessSelectionPage = nullptr;
    AppHooks::instance().locationPinDialog = nullptr;
    BackendProcessManager::setOptionsForTesting({});
    BackendProcessManager::resetForTesting();
    ToastClock::setCurrent(nullptr);
    m_home.reset();
}

void StartupTest::firstStartWithoutAFolder() {
    const QString folder = QDir(m_home->appData()).filePath(QStringLiteral("Veltmark"));
    QVERIFY(!QDir(folder).exists());
    QCOMPARE(Startup::bootLogPath(), QDir(folder).filePath(QStringLiteral("app_startup.log")));

    const std::optional<SavedSession> session = run(Startup::prepare());
    QVERIFY(!session);
    QVERIFY(QDir(folder).exists());
    const QStringList lines = readLines(Startup::bootLogPath());
    QCOMPARE(lines.size(), 1);
    const QRegularExpression boot(
        QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?\\] Boot: session=NULL$"));
    QVERIFY2(boot.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    QVERIFY(BackendProcessManager::usingCloudFallback());

    // The log grows by one line per start, never truncated.
    run(Startup::prepare());
    QCOMPARE(readLines(Startup::bootLogPath()).size(), 2);

    VeltmarkApp window(session, AppClients::instance().auth);
    QVERIFY(!window.hasActiveSession());
    QVERIFY(window.shell() == nullptr);
    QCOMPARE(window.pageStack()->home()->objectName(), QStringLiteral("signedOutPage"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Veltmark"));
}

void StartupTest::savedSessionOpensTheShellAgainstTheRealServer() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    withPatientProbes();
    RealBackend backend(*m_home);
    QString error;
    QVERIFY2(backend.start(&error), qPrintable(error));
    const RealBackend::Owner owner = backend.createMember(QStringLiteral("boot@example.com"), QStringLiteral("Boot Shop"));
    writeSessionFile(owner.token, businessOf(owner.businessId, QStringLiteral("Boot Shop")));

    const std::optional<SavedSession> session = run(Startup::prepare());
    QVERIFY(session);
    QCOMPARE(session->accessToken, owner.token);
    QVERIFY(readLines(Startup::bootLogPath()).last().endsWith(QStringLiteral("] Boot: session=FOUND (Boot Shop)")));
    QVERIFY(!BackendProcessManager::usingCloudFallback());

    // The tick is held still (an hour a beat) and beaten by hand.
    AppShellOptions options;
    options.tickInterval = std::chrono::hours(1);
    VeltmarkApp window(session, AppClients::instance().auth, options);
    window.show();
    QVERIFY(window.hasActiveSession());
    AppShell* shell = window.shell();
    QVERIFY(shell != nullptr);
    QCOMPARE(shell->resolvedBusinessId(), owner.businessId);

    // One settings read at open, and nothing but the back-end check reached
    // the server before it; the next read on the tenth tick.
    QTRY_COMPARE(requestsTo(backend.log(), QStringLiteral("GET"), QStringLiteral("/api/settings")), 1);
    const QString log = backend.log();
    QCOMPARE(log.left(log.indexOf(QStringLiteral(" path=/api/settings"))).count(QStringLiteral(" path=/api/")), 0);
    for (int beat = 0; beat < 9; ++beat) {
        shell->tickForTesting();
    }
    QCOMPARE(shell->settingsLoads(), 1);
    shell->tickForTesting();
    QCOMPARE(shell->settingsLoads(), 2);
    QTRY_COMPARE(requestsTo(backend.log(), QStringLiteral("GET"), QStringLiteral("/api/settings")), 2);

    shell->rebuildNow();
    if (backend.hasRoute("GET", QStringLiteral("/settings"), owner.token, owner.businessId)) {
        // The business's stored settings are applied.
        QTRY_COMPARE(shell->topBar()->businessChip()->label(), QStringLiteral("Boot Shop"));
    } else {
        // No settings route yet: the reads fail and the shell keeps the defaults.
        QCOMPARE(CurrencyFormatter::activeCurrencyCode(), QStringLiteral("UGX"));
        QCOMPARE(shell->topBar()->businessChip()->label(), QStringLiteral("Boot Shop"));
    }
}

void StartupTest::completingASignIn() {
    VeltmarkApp window(std::nullopt, AppClients::instance().auth);
    window.show();
    const AuthBusiness business = businessOf(QStringLiteral("biz-1"), QStringLiteral("Corner Shop"));

    // Without a token nothing is saved and the sign-in page stays (once
    // its greeting is shown, the completion has run its course).
    window.completeAuth(business, QString(), QStringLiteral("Login successful"));
    QTRY_COMPARE(toastMessages(&window), QStringList{QStringLiteral("Login successful")});
    QVERIFY(!window.hasActiveSession());
    QVERIFY(window.shell() == nullptr);
    QVERIFY(!run(SessionStorage::loadSession()));

    window.completeAuth(business, QStringLiteral("tok-9"), QStringLiteral("Account created"));
    QVERIFY(window.shell() == nullptr); // after the frame
    QTRY_VERIFY(window.shell() != nullptr);
    QCOMPARE(window.pageStack()->depth(), 1);
    // Each completion says so once the new home is up (the first over the sign-in page).
    QTRY_COMPARE(toastMessages(&window), (QStringList{QStringLiteral("Login successful"), QStringLiteral("Account created")}));
    QTRY_VERIFY(window.sessionWriter()->pending() == 0);
    const std::optional<SavedSession> saved = run(SessionStorage::loadSession());
    QVERIFY(saved);
    QCOMPARE(saved->accessToken, QStringLiteral("tok-9"));
    QCOMPARE(saved->business.id, QStringLiteral("biz-1"));
}

void StartupTest::signInNoticeStaysUntilActedOn_data() {
    QTest::addColumn<bool>("signIn");
    QTest::newRow("closed") << false;
    QTest::newRow("signed in") << true;
}

void StartupTest::signInNoticeStaysUntilActedOn() {
    QFETCH(bool, signIn);
    // A save that found no keyring: sessions last for this run only.
    const AuthBusiness business = businessOf(QStringLiteral("biz-1"), QStringLiteral("Corner Shop"));
    run(SessionStorage::saveSession(QStringLiteral("tok-1"), business));
    QVERIFY(SessionStorage::keptForThisRunOnly());
    VeltmarkApp window(std::nullopt, AppClients::instance().auth);
    window.show();
    QTRY_COMPARE(toastMessages(&window), QStringList{VeltmarkApp::kRunOnlySignInNotice});

    // Long past a toast's time, the notice is still there.
    m_clock.advance(10 * (TopToastBanner::kShowMs + TopToastBanner::kSlideMs));
    QCOMPARE(toastMessages(&window), QStringList{VeltmarkApp::kRunOnlySignInNotice});
    TopToastBanner* notice = window.findChild<TopToastBanner*>();
    QVERIFY(notice->isVisible());
    QVERIFY(notice->closeButton() != nullptr && notice->closeButton()->isVisible());

    if (signIn) {
        window.completeAuth(business, QStringLiteral("tok-9"), QStringLiteral("Login successful"));
        QTRY_VERIFY(window.shell() != nullptr);
    } else {
        QTest::mouseClick(notice->closeButton(), Qt::LeftButton);
    }
    m_clock.advance(TopToastBanner::kSlideMs);
    QCOMPARE(toastMessages(&window).count(VeltmarkApp::kRunOnlySignInNotice), 0);
}

void StartupTest::signingOutCannotBeUndoneByALateSave() {
    // The back end cannot be reached: the sign-out still happens here.
    const AuthBusiness business = businessOf(QStringLiteral("biz-1"), QStringLiteral("Corner Shop"));
    run(SessionStorage::saveSession(QStringLiteral("tok-1"), business));
    VeltmarkApp window(SavedSession{QStringLiteral("tok-1"), business}, AppClients::instance().auth);
    window.show();
    AppShell* shell = window.shell();
    QVERIFY(shell != nullptr);

    auto logout = window.logout();
    // A settings answer lands while the session file is being deleted.
    BusinessSettingsRecord record;
    record.businessName = QStringLiteral("Corner Shop Renamed");
    shell->updateBusinessFromSettings(record);
    run(std::move(logout));
    QTRY_VERIFY(window.sessionWriter()->pending() == 0);
    QTRY_VERIFY(window.shell() == nullptr);

    QVERIFY(!window.hasActiveSession());
    QCOMPARE(window.pageStack()->home()->objectName(), QStringLiteral("signedOutPage"));
    QVERIFY(!run(SessionStorage::loadSession()));
    QVERIFY(!QFile::exists(SessionStorage::resolveSessionFile()));
}

void StartupTest::sessionWritesRunInTheOrderAsked() {
    const AuthBusiness business = businessOf(QStringLiteral("biz-1"), QStringLiteral("Corner Shop"));
    SessionWriter writer;
    // A save still waiting for the keyring, then a deletion: nothing is left.
    writer.save(QStringLiteral("tok-1"), business);
    run(writer.clear());
    QVERIFY(!run(SessionStorage::loadSession()));

    // The other way round the save stands.
    writer.clear();
    run(writer.save(QStringLiteral("tok-2"), business));
    const std::optional<SavedSession> saved = run(SessionStorage::loadSession());
    QVERIFY(saved);
    QCOMPARE(saved->accessToken, QStringLiteral("tok-2"));
    QCOMPARE(writer.pending(), 0);
}

void StartupTest::switchingTheBusiness() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    withPatientProbes();
    RealBackend backend(*m_home);
    QString error;
    QVERIFY2(backend.start(&error), qPrintable(error));
    run(BackendProcessManager::ensureServerRunning());
    const RealBackend::Owner owner = backend.createMember(QStringLiteral("switch@example.com"), QStringLiteral("First Shop"));
    const QString second = backend.sql(QStringLiteral(
        "WITH b AS (INSERT INTO businesses (name) VALUES ('Second Shop') RETURNING id), "
        "m AS (INSERT INTO business_memberships (user_id, business_id, role) SELECT '%1', b.id, 'owner' FROM b) "
        "SELECT id FROM b").arg(owner.userId));
    const QString guarded = backend.sql(QStringLiteral(
        "WITH b AS (INSERT INTO businesses (name, pin_enabled) VALUES ('Guarded Shop', true) RETURNING id), "
        "m AS (INSERT INTO business_memberships (user_id, business_id, role) SELECT '%1', b.id, 'owner' FROM b) "
        "SELECT id FROM b").arg(owner.userId));
    QVERIFY(!second.isEmpty() && !guarded.isEmpty());

    // The choice page of the test picks the business named in `pick`.
    QString pick;
    QList<AuthBusiness> offered;
    QString backLabel;
    AppHooks::instance().businessSelectionPage = [&](const BusinessSelectionArgs& args) -> QWidget* {
        offered = args.businesses;
        backLabel = args.backLabel;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("choicePage"));
        QTimer::singleShot(0, page, [args, &pick] {
            for (const AuthBusiness& business : args.businesses) {
                if (business.name == pick) {
                    args.onSelect(business);
                }
            }
            args.onBack(); // a refused choice leaves the page by its back button
        });
        return page;
    };

    const AuthBusiness first = businessOf(owner.businessId, QStringLiteral("First Shop"));
    VeltmarkApp window(SavedSession{owner.token, first}, AppClients::instance().auth);
    window.show();

    struct Case {
        QString pick;
        QString chosenId;
        QStringList toasts;
    };
    const Case cases[] = {
        {QStringLiteral("First Shop"), owner.businessId, {}},
        // Guarded by a PIN and no PIN dialog to ask it: not chosen.
        {QStringLiteral("Guarded Shop"), owner.businessId, {}},
        {QStringLiteral("Second Shop"), second, {QStringLiteral("Switched to Second Shop")}},
    };
    for (const Case& c : cases) {
        pick = c.pick;
        const int savesBefore = run(SessionStorage::loadSession()) ? 1 : 0;
        run(window.openBusinessSelection());
        QCOMPARE(offered.size(), 3);
        QCOMPARE(backLabel, QStringLiteral("Back to dashboard"));
        QCOMPARE(window.business()->id, c.chosenId);
        QTRY_COMPARE(window.pageStack()->depth(), 1);
        // This test's computer has no keyring: that notice comes once, apart.
        QStringList toasts = toastMessages(&window);
        toasts.removeAll(VeltmarkApp::kRunOnlyNotice);
        QCOMPARE(toasts, c.toasts);
        if (c.toasts.isEmpty()) {
            QCOMPARE(run(SessionStorage::loadSession()) ? 1 : 0, savesBefore);
        }
    }
    const std::optional<SavedSession> saved = run(SessionStorage::loadSession());
    QVERIFY(saved);
    QCOMPARE(saved->business.id, second);
    window.shell()->rebuildNow();
    QCOMPARE(window.shell()->resolvedBusinessId(), second);
    QCOMPARE(window.shell()->topBar()->businessChip()->label(), QStringLiteral("Second Shop"));
    QTRY_COMPARE(toastMessages(&window).count(VeltmarkApp::kRunOnlyNotice), 1);

    // The back end out of reach: the choice offers the current business alone.
    m_home->writeActivePort(deadPort());
    withoutAnyBackend(*m_home);
    pick = QStringLiteral("Second Shop");
    run(window.openBusinessSelection());
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.first().id, second);
}

void StartupTest::themeToggle() {
    ThemeController* theme = ThemeController::instance();
    struct Case {
        bool platformDark;
        bool first;
        bool second;
    };
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        theme->setPlatformDark(c.platformDark);
        VeltmarkApp fresh(std::nullopt, AppClients::instance().auth);
        QCOMPARE(fresh.themeMode(), ThemeMode::system);
        QCOMPARE(theme->effectiveDark(), c.platformDark);
        fresh.toggleTheme();
        QCOMPARE(theme->effectiveDark(), c.first);
        fresh.toggleTheme();
        QCOMPARE(theme->effectiveDark(), c.second);
    }
    theme->setPlatformDark(false);

    // Signed in, a toggle changes the colours alone: the shell's page stays
    // the same widget and is handed no context again.
    PageRegistry::instance().add(PageKind::DashboardPage, [](const PageContext& c) { return new CountingPage(c); });
    const AuthBusiness business = businessOf(QStringLiteral("biz-1"), QStringLiteral("Corner Shop"));
    VeltmarkApp window(SavedSession{QStringLiteral("tok-1"), business}, AppClients::instance().auth);
    window.show();
    AppShell* shell = window.shell();
    QVERIFY(shell != nullptr);
    QTRY_VERIFY(shell->settingsLoads() > 0 && shell->settingsLoadsEnded() == shell->settingsLoads());
    shell->rebuildNow();
    const QPointer<CountingPage> page = dynamic_cast<CountingPage*>(shell->currentPage());
    QVERIFY(page);
    const int handed = page->contextsHanded;
    for (int toggle = 0; toggle < 2; ++toggle) {
        window.toggleTheme();
        QVERIFY(theme->animating());
        QTRY_VERIFY(!theme->animating());
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shell->currentPage(), page.data());
    QCOMPARE(page->contextsHanded, handed);
}

void StartupTest::theWindowFitsTheScreen() {
    // The test screen (800 by 600) is smaller than the window's usual size:
    // the whole window, frame included, stays on it.
    VeltmarkApp window(std::nullopt, AppClients::instance().auth);
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(available.width() < VeltmarkApp::kDefaultWidth);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(available.contains(window.frameGeometry()));
    QVERIFY(window.width() >= available.width() - 64);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppFonts::load();
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
