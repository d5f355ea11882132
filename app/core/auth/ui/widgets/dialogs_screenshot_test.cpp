// The location PIN and software update dialogs over the signed-in window,
// drawn by a real X server (Xvfb) from real data: a business whose PIN was
// set through the real server, and the real server's version answer. The
// pictures show the page under each dialog's shade; they are kept in the
// screenshot folder (VELTMARK_SCREENSHOT_DIR, else docs/screenshots) as
// shell/pin-dialog.png and shell/update-dialog.png. Beside them, the sign-in
// page at 1366 x 768 when no browser can start (the opener fails): the
// address of the real server's sign-in page and "Copy link", as
// auth/no-browser.png.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/core/auth/ui/pages/login_page.hpp"
#include "app/core/auth/ui/services/testing/signin_fixture.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/core/update/update_dialog.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class DialogsScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pinDialog();
    void updateDialog();
    void signInWithoutBrowser();
    void cleanupTestCase();

private:
    /// Saves the window's picture and checks the shade over the top bar.
    void keep(const QString& name, double shade);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
    AuthBusiness m_business;
    std::unique_ptr<VeltmarkApp> m_window;
    QTemporaryDir m_temp;
    QString m_outDir;
};

void DialogsScreenshotTest::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("Xvfb is not available here");
    }
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    m_home = std::make_unique<TestHome>();
    m_backend = std::make_unique<RealBackend>(*m_home);
    QString error;
    QVERIFY2(m_backend->start(&error), qPrintable(error));
    m_owner = m_backend->createMember(QStringLiteral("owner@kampala-hardware.example"), QStringLiteral("Kampala Hardware"));

    // The business as sign-in reads it, with the PIN set as the settings
    // page sets it.
    const AuthApiClient client;
    const AuthSession session = run(client.me(m_owner.token));
    QCOMPARE(session.businesses.size(), 1);
    const bool pinEnabled =
        run(client.setBusinessPin(m_owner.token, m_owner.businessId, std::nullopt, QStringLiteral("4826"), true));
    QVERIFY(pinEnabled);
    m_business = session.businesses.first().copyWith(std::nullopt, pinEnabled);

    ThemeController::instance()->setMode(ThemeMode::light, false);
    m_window = std::make_unique<VeltmarkApp>(SavedSession{m_owner.token, m_business}, client);
    m_window->resize(1280, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(m_window->shell() != nullptr);

    m_outDir = VirtualScreen::screenshotDir();
    if (m_outDir.isEmpty()) {
        m_outDir = m_temp.path();
    }
    QVERIFY(QDir().mkpath(QDir(m_outDir).filePath(QStringLiteral("shell"))));
}

void DialogsScreenshotTest::keep(const QString& name, double shade) {
    const QImage picture = grabSettled(m_window.get());
    QVERIFY2(!picture.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    QVERIFY(picture.save(QDir(m_outDir).filePath(QStringLiteral("shell/") + name)));
    // The top bar's white, under black at the shade's opacity.
    const QWidget* bar = m_window->shell()->topBar();
    const QPoint at = bar->mapTo(m_window.get(), QPoint(bar->width() / 2, 4)) * picture.devicePixelRatio();
    const QColor seen = picture.pixelColor(at);
    const int expected = qRound(255 * (1.0 - shade));
    QVERIFY2(qAbs(seen.red() - expected) <= 2, qPrintable(seen.name()));
}

void DialogsScreenshotTest::pinDialog() {
    const AuthApiClient client;
    const QString token = m_owner.token;
    const QString businessId = m_owner.businessId;
    const LocationPinDialog::PinCheck check = [client, token, businessId](QString pin) {
        return client.verifyBusinessPin(token, businessId, std::move(pin));
    };
    auto answer = LocationPinDialog::show(m_window->shell(), m_business, check);
    LocationPinDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<LocationPinDialog*>()) != nullptr && dialog->isVisible());
    // A wrong PIN, refused by the server, then two digits of the next try.
    QTest::keyClicks(dialog->input(), QStringLiteral("1111"));
    QTRY_VERIFY(!dialog->errorText().isEmpty() && !dialog->isShaking());
    QTest::keyClicks(dialog->input(), QStringLiteral("48"));
    keep(QStringLiteral("pin-dialog.png"), 0.55);

    QTest::keyClicks(dialog->input(), QStringLiteral("26"));
    QCOMPARE(QCoro::waitFor(std::move(answer)), std::optional<bool>(true));
}

void DialogsScreenshotTest::updateDialog() {
    // The real server publishes its own version; this app is one behind it.
    UpdateService::Options options;
    options.versionApiBase = QStringLiteral("http://127.0.0.1:%1").arg(m_backend->port());
    options.currentVersion = QStringLiteral("1.5.6");
    const UpdateService service(options);
    const AppUpdateInfo info = run(service.check());
    QVERIFY(info.updateAvailable);

    auto closed = UpdateDialog::show(m_window->shell(), info, service);
    UpdateDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<UpdateDialog*>()) != nullptr && dialog->isVisible());
    QVERIFY(rendersText(dialog->updateButton(), QStringLiteral("Update & Restart")));
    keep(QStringLiteral("update-dialog.png"), 0.65);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QCoro::waitFor(std::move(closed));
}

void DialogsScreenshotTest::signInWithoutBrowser() {
    // An opener that fails as xdg-open does when no browser can start.
    const QString stubDir = QDir(m_temp.path()).filePath(QStringLiteral("opener"));
    QVERIFY(QDir().mkpath(stubDir));
    QFile opener(QDir(stubDir).filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 4\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", stubDir.toUtf8() + ':' + path);

    AuthPage page(AuthApiClient(), [](const AuthBusiness&, const QString&, const QString&) {});
    page.resize(1366, 768);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* login = qobject_cast<LoginPage*>(page.currentPage());
    QVERIFY(login != nullptr);
    QTest::mouseClick(login->emailButton(), Qt::LeftButton);
    QTRY_VERIFY(login->waitingPanel()->isVisible());
    const QString address = login->addressField()->text();
    QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:%1/auth/login?port=").arg(m_backend->port())),
             qPrintable(address));
    // After the opener failed, the page still waits, without an error.
    QTRY_VERIFY(!openerRuns());
    QVERIFY(login->waitingPanel()->isVisible());
    QVERIFY(login->runningProvider().has_value());
    QVERIFY(rendersText(login->copyButton(), QStringLiteral("Copy link")));
    qputenv("PATH", path);

    QVERIFY(QDir().mkpath(QDir(m_outDir).filePath(QStringLiteral("auth"))));
    const QImage picture = grabSettled(&page);
    QVERIFY2(!picture.isNull(), "the sign-in page never settled");
    QVERIFY(picture.save(QDir(m_outDir).filePath(QStringLiteral("auth/no-browser.png"))));
    page.browserAuthService().cancel();
}

void DialogsScreenshotTest::cleanupTestCase() {
    m_window.reset();
    m_backend.reset();
    m_home.reset();
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        AppFonts::load();
        DialogsScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "dialogs_screenshot_test.moc"
