// Guarantees the first run of a new user: the window opens on the sign-in
// page, the person signs up through the browser with an e-mail code (the real
// sign-in page's requests against the real server), and the window lands in
// the shell of the business just created, with the session kept. On a
// desktop whose keyring refuses (no default keyring), the keyring is asked
// once, the person is told once that the session lasts for this run, and no
// later save asks again.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/core/auth/ui/pages/login_page.hpp"
#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/auth/ui/services/testing/signin_fixture.hpp"
#include "app/core/platform/secret_store.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/toasts.hpp"

#include <QPushButton>
#include <QTest>

namespace {

/// A keyring with no default collection: every write would be a prompt the
/// person has to answer, and it is refused.
class RefusingKeyring : public SecretStore::Backend {
public:
    int writes = 0;
    QCoro::Task<SecretStore::ReadResult> read(QString) override { co_return SecretStore::ReadResult{}; }
    QCoro::Task<bool> write(QString, QByteArray) override {
        ++writes;
        co_return false;
    }
    QCoro::Task<void> remove(QString) override { co_return; }
};

} // namespace

class SignInToShellTest : public QObject {
    Q_OBJECT

private slots:
    void newUserLandsInTheShellOfTheirBusiness();

private:
    /// Every toast shown stays until the test moves the toasts' time.
    HeldToasts m_toasts;
};

void SignInToShellTest::newUserLandsInTheShellOfTheirBusiness() {
    SigninWorld world;
    QString skip;
    if (!world.start(&skip)) {
        QSKIP(qPrintable(skip));
    }
    // As the app's start-up connects them.
    AppHooks::instance().signInPage = [](const AuthApiClient& client, CompleteAuth onComplete) -> QWidget* {
        return new AuthPage(client, std::move(onComplete));
    };
    RefusingKeyring keyring;
    SecretStore::setBackendForTesting(&keyring);
    world.setBrowserScenario(QStringLiteral("email"), QStringLiteral("first.run@example.com"),
                             QStringLiteral("Fiona First"), QStringLiteral("Fiona's Fabrics"));

    const AuthApiClient client;
    VeltmarkApp window(std::nullopt, client);
    window.resize(1200, 800);
    window.show();
    AuthPage* page = nullptr;
    QTRY_VERIFY((page = window.findChild<AuthPage*>()) != nullptr);
    QVERIFY(!window.hasActiveSession());

    auto* login = qobject_cast<LoginPage*>(page->currentPage());
    QVERIFY(login != nullptr);
    QTest::mouseClick(login->switchLink(), Qt::LeftButton);
    auto* signup = qobject_cast<SignupPage*>(page->currentPage());
    QVERIFY(signup != nullptr);
    QTest::mouseClick(signup->emailButton(), Qt::LeftButton);

    QTRY_VERIFY(window.hasActiveSession());
    QTRY_VERIFY(window.shell() != nullptr);
    QCOMPARE(window.shell()->resolvedBusinessName(), QStringLiteral("Fiona's Fabrics"));
    QVERIFY(window.findChild<AuthPage*>() == nullptr || !window.findChild<AuthPage*>()->isVisible());

    const QString token = window.accessToken().value_or(QString());
    const AuthSession session = run(client.me(token));
    QCOMPARE(session.user.email, QStringLiteral("first.run@example.com"));
    QCOMPARE(window.business()->id, session.businesses.first().id);

    // "Account created" greets the person in the new home.
    QTRY_VERIFY(
        [&] {
            for (TopToastBanner* toast : window.findChildren<TopToastBanner*>()) {
                if (toast->message() == QLatin1String("Account created") && toast->type() == ToastType::success) {
                    return true;
                }
            }
            return false;
        }());

    // The session is kept with the chosen business.
    // Read once, as the app does at start.
    std::optional<SavedSession> saved;
    (void)QTest::qWaitFor([&] { return (saved = run(SessionStorage::loadSession())).has_value(); }, kEventWaitMs);
    QVERIFY(saved.has_value());
    QCOMPARE(saved->accessToken, token);
    QCOMPARE(saved->business.name, QStringLiteral("Fiona's Fabrics"));

    // One keyring prompt, refused: the person hears once, after the greeting
    // (which goes once its time has run), that the session lasts for this
    // run; the shell's later saves ask nothing.
    QCOMPARE(keyring.writes, 1);
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRunOnlyNotice), 0);
    m_toasts.runOut();
    QTRY_COMPARE(toastsSaying(&window, VeltmarkApp::kRunOnlyNotice), 1);
    QCOMPARE(toastsSaying(&window, QStringLiteral("Account created")), 0);
    BusinessSettingsRecord renamed;
    renamed.businessName = QStringLiteral("Fiona's Fabrics & Tailoring");
    window.shell()->updateBusinessFromSettings(renamed);
    window.shell()->updateBusinessFromSettings(renamed);
    QTRY_COMPARE(window.sessionWriter()->pending(), 0);
    QCOMPARE(keyring.writes, 1);
    QCOMPARE(run(SessionStorage::loadSession())->business.name, QStringLiteral("Fiona's Fabrics & Tailoring"));
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRunOnlyNotice), 1);
    SecretStore::setBackendForTesting(nullptr);
}

QTEST_MAIN(SignInToShellTest)
#include "sign_in_to_shell_test.moc"
