// Guarantees the first run of a new user: the window opens on the sign-in
// page, the person signs up through the browser with an e-mail code (the real
// sign-in page's requests against the real server), and the window lands in
// the shell of the business just created, with the session kept.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/core/auth/ui/pages/login_page.hpp"
#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/auth/ui/services/testing/signin_fixture.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/run.hpp"

#include <QPushButton>
#include <QTest>

class SignInToShellTest : public QObject {
    Q_OBJECT

private slots:
    void newUserLandsInTheShellOfTheirBusiness();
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

    QTRY_VERIFY_WITH_TIMEOUT(window.hasActiveSession(), 30000);
    QTRY_VERIFY(window.shell() != nullptr);
    QCOMPARE(window.shell()->resolvedBusinessName(), QStringLiteral("Fiona's Fabrics"));
    QVERIFY(window.findChild<AuthPage*>() == nullptr || !window.findChild<AuthPage*>()->isVisible());

    const QString token = window.accessToken().value_or(QString());
    const AuthSession session = run(client.me(token));
    QCOMPARE(session.user.email, QStringLiteral("first.run@example.com"));
    QCOMPARE(window.business()->id, session.businesses.first().id);

    // "Account created" greets the person in the new home.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (TopToastBanner* toast : window.findChildren<TopToastBanner*>()) {
                if (toast->message() == QLatin1String("Account created") && toast->type() == ToastType::success) {
                    return true;
                }
            }
            return false;
        }(),
        5000);

    // The session is kept with the chosen business.
    // Read once, as the app does at start.
    std::optional<SavedSession> saved;
    QTest::qWaitFor([&] { return (saved = run(SessionStorage::loadSession())).has_value(); }, 5000);
    QVERIFY(saved.has_value());
    QCOMPARE(saved->accessToken, token);
    QCOMPARE(saved->business.name, QStringLiteral("Fiona's Fabrics"));
}

QTEST_MAIN(SignInToShellTest)
#include "sign_in_to_shell_test.moc"
