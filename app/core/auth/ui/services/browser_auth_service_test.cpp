// Guarantees that the browser sign-in hands the browser the whole sign-in
// address, accepts only a callback of its own attempt, exchanges Google codes
// through the back end, and always ends: with a token, a failure the page can
// show, a silent cancellation or its time limit, releasing its port each time.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/services/browser_auth_service.hpp"
#include "app/core/auth/ui/services/testing/signin_fixture.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

struct Opened {
    QString path;
    QUrlQuery query;
    quint16 port = 0;
    QString state;
};

// The state is fully decoded so that it can be compared with another and wrapped again; callers
// escape it anew before putting it in a callback. A missing or non-numeric port becomes 0.
Opened parse(const QString& address) {
    const QUrl url(address);
    Opened opened;
    opened.path = url.path();
    opened.query = QUrlQuery(url);
    opened.port = static_cast<quint16>(opened.query.queryItemValue(QStringLiteral("port")).toUInt());
    opened.state = opened.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    return opened;
}

// The query goes in with the last arg(), because a percent escape such as %2B inserted earlier
// would be taken for a place marker by the next call. It must arrive escaped already.
QString callbackUrl(quint16 port, const QString& query) {
    return QStringLiteral("http://127.0.0.1:%1/callback?%2").arg(port).arg(query);
}

// Imitates the back end's wrapping: a JSON object in unpadded base64url. stateMatches() reads just
// the state key, so the port and redirect_uri values are fillers.
QString wrapState(const QString& state) {
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("port"), QStringLiteral("1")},
                                                      {QStringLiteral("state"), state},
                                                      {QStringLiteral("redirect_uri"), QStringLiteral("x")}})
                                .toJson(QJsonDocument::Compact);
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Heading and title both have to be there, since callbackResponseHtml() picks them separately. A
// page that mixed the two outcomes would match neither this check nor isFailurePage().
bool isSuccessPage(const QByteArray& body) {
    return body.contains("Signed in successfully") && body.contains("Veltmark - Authentication Successful");
}

bool isFailurePage(const QByteArray& body) {
    return body.contains("Sign in failed") && body.contains("Veltmark - Authentication Failed");
}

} // namespace

// Drives a real BrowserAuthService against one shared world that supplies the back end and records
// what the browser was asked to open. Qt Test runs the private slots in declaration order, and a
// _data slot supplies the rows for the slot whose name it extends.
class BrowserAuthServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void addressCarriesPortStateModeAndEmailInOrder_data();
    void addressCarriesPortStateModeAndEmailInOrder();
    void stateTest_data();
    void stateTest();

    void emailSignUpThroughTheRealPages();
    void googleCodeExchangedThroughTheBackEnd();
    void googleCancelledAtGoogle();
    void callbacks_data();
    void callbacks();
    void otherPathsAnswer404AndLaterCallbacksChangeNothing();
    void timesOutAndReleasesItsPort();
    void newAttemptCancelsTheRunningOne();
    void busyPortFailsAtOnce();
    void aBrowserThatCannotOpenStillListens();
    void noBackEndFailsAtOnce();

private:
    SigninWorld m_world;
    bool m_ready = false;
    QString m_skip;
};

// A world that cannot start does not fail the run here. The result is kept, so the two tests that
// need no world still run and the others are skipped with the reason.
void BrowserAuthServiceTest::initTestCase() {
    m_ready = m_world.start(&m_skip);
}

// Runs before each test and each data row. The names must match the slots exactly: a new test that
// needs no world is skipped along with the rest until its name is added here.
void BrowserAuthServiceTest::init() {
    if (!m_ready && QByteArray(QTest::currentTestFunction()) != "addressCarriesPortStateModeAndEmailInOrder"
        && QByteArray(QTest::currentTestFunction()) != "stateTest") {
        QSKIP(qPrintable(m_skip));
    }
    // Clearing the log makes waitForOpened(1) and openedAddresses() count from this test's first
    // address. The scenario goes back to record because an earlier test may have chosen another.
    m_world.clearBrowserLog();
    m_world.setBrowserScenario(QStringLiteral("record"));
}

// The enums travel as int, which Qt Test can store and print without registration, and are cast
// back in the test. The sign-up row shows trimming and escaping at once: the outer blanks go, +
// becomes %2B, & becomes %26 and @ becomes %40, so the address cannot split the query.
void BrowserAuthServiceTest::addressCarriesPortStateModeAndEmailInOrder_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("expected");

    const QString state = QStringLiteral("abc-_XYZ");
    QTest::newRow("email log-in") << int(BrowserAuthProvider::email) << int(AuthMode::login) << QString()
                                  << "http://127.0.0.1:8090/auth/login?port=51234&state=abc-_XYZ&mode=login";
    QTest::newRow("email sign-up with an address") << int(BrowserAuthProvider::email) << int(AuthMode::signup)
                                                   << QStringLiteral("  a+b&c@example.com ")
                                                   << "http://127.0.0.1:8090/auth/signup?port=51234&state=abc-_XYZ"
                                                      "&mode=signup&email=a%2Bb%26c%40example.com";
    QTest::newRow("blank address left out") << int(BrowserAuthProvider::email) << int(AuthMode::login)
                                            << QStringLiteral("   ")
                                            << "http://127.0.0.1:8090/auth/login?port=51234&state=abc-_XYZ&mode=login";
    QTest::newRow("google ignores mode and address")
        << int(BrowserAuthProvider::google) << int(AuthMode::signup) << QStringLiteral("a@b.c")
        << "http://127.0.0.1:8090/auth/google/login?port=51234&state=abc-_XYZ";
}

void BrowserAuthServiceTest::addressCarriesPortStateModeAndEmailInOrder() {
    QFETCH(int, provider);
    QFETCH(int, mode);
    QFETCH(QString, email);
    QFETCH(QString, expected);
    // A null column means no address at all. The blank row is not null, so it reaches the trimming
    // in signInAddress() and has to give the same query.
    const std::optional<QString> address = email.isNull() ? std::nullopt : std::optional<QString>(email);
    QCOMPARE(BrowserAuthService::signInAddress(QStringLiteral("http://127.0.0.1:8090"),
                                               static_cast<BrowserAuthProvider>(provider), static_cast<AuthMode>(mode),
                                               51234, QStringLiteral("abc-_XYZ"), address),
             expected);
}

// The other row differs in its last character alone, so comparing a prefix would let it through.
// The padded row holds the right state inside and is refused for its = signs; the list row is
// valid JSON but not an object.
void BrowserAuthServiceTest::stateTest_data() {
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("matches");
    const QString state = QStringLiteral("Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFi");
    QTest::newRow("same") << state << true;
    QTest::newRow("other") << QStringLiteral("Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFj") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("wrapped") << wrapState(state) << true;
    QTest::newRow("wrapped other") << wrapState(QStringLiteral("nope")) << false;
    QTest::newRow("wrapped with padding") << wrapState(state) + QStringLiteral("==") << false;
    QTest::newRow("not base64") << QStringLiteral("%%%") << false;
    QTest::newRow("base64 of a list")
        << QString::fromLatin1(QByteArray("[1]").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        << false;
}

void BrowserAuthServiceTest::stateTest() {
    QFETCH(QString, received);
    QFETCH(bool, matches);
    QCOMPARE(BrowserAuthService::stateMatches(received, QStringLiteral("Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFi")), matches);
    // These checks do not depend on the row and simply repeat with each one. An empty state must
    // not match even itself, or a callback without a state would pass whenever none was set.
    QVERIFY(!BrowserAuthService::stateMatches(QString(), QString()));
    QCOMPARE(BrowserAuthService::generateRandomState().size(), 32);
    QVERIFY(BrowserAuthService::generateRandomState() != BrowserAuthService::generateRandomState());
}

void BrowserAuthServiceTest::emailSignUpThroughTheRealPages() {
    m_world.setBrowserScenario(QStringLiteral("email"), QStringLiteral("new.owner@example.com"),
                               QStringLiteral("Nora Owner"), QStringLiteral("Nora's Corner Shop"));
    BrowserAuthService service;
    // The task starts running at the call, up to its first wait, and is awaited only later. In
    // between, the test can look at the address while the attempt listens.
    auto attempt = service.authenticate(std::nullopt, AuthMode::signup, BrowserAuthProvider::email);
    QVERIFY(m_world.waitForOpened(1));

    const QString address = m_world.openedAddresses().first();
    const Opened opened = parse(address);
    QCOMPARE(address.section(QLatin1Char('?'), 0, 0),
             QStringLiteral("http://127.0.0.1:%1/auth/signup").arg(m_world.backend().port()));
    // The query is compared in full, which also shows that no email item is added for
    // std::nullopt. The decoded state fits here because base64url characters need no escaping.
    QCOMPARE(address.section(QLatin1Char('?'), 1),
             QStringLiteral("port=%1&state=%2&mode=signup").arg(opened.port).arg(opened.state));
    QCOMPARE(opened.state.size(), 32);

    const QString token = run(std::move(attempt));
    QVERIFY(!token.isEmpty());
    const QJsonObject page = m_world.waitForEvent(QStringLiteral("page"));
    QCOMPARE(page.value(QLatin1String("page")).toInt(), 200);
    QVERIFY(page.value(QLatin1String("signup_form")).toBool());
    const QJsonObject callback = m_world.waitForEvent(QStringLiteral("callback"));
    QCOMPARE(callback.value(QLatin1String("callback")).toInt(), 200);
    QVERIFY(isSuccessPage(callback.value(QLatin1String("body")).toString().toUtf8()));
    QVERIFY2(!callback.value(QLatin1String("body")).toString().contains(token), "the page never shows the token");

    const AuthSession session = run(AuthApiClient().me(token));
    QCOMPARE(session.user.email, QStringLiteral("new.owner@example.com"));
    QCOMPARE(session.businesses.size(), 1);
    QCOMPARE(session.businesses.first().name, QStringLiteral("Nora's Corner Shop"));

    // The listener stays open for the default close delay of 500 ms after the callback, so the
    // port is polled until it closes.
    QTRY_VERIFY(!portAccepts(opened.port));
}

void BrowserAuthServiceTest::googleCodeExchangedThroughTheBackEnd() {
    m_world.setBrowserScenario(QStringLiteral("google"));
    BrowserAuthService service;
    // Sets the port in advance, so the expected address can be written with it. The options not
    // named here keep their defaults of 300000 ms and 500 ms.
    service.setOptionsForTesting({.listenPort = m_world.googlePort()});
    auto attempt = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google);
    QVERIFY(m_world.waitForOpened(1));
    const QString address = m_world.openedAddresses().first();
    QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:%1/auth/google/login?port=%2&state=")
                                    .arg(m_world.backend().port())
                                    .arg(m_world.googlePort())),
             qPrintable(address));

    const QString token = run(std::move(attempt));
    const QJsonObject callback = m_world.waitForEvent(QStringLiteral("callback"));
    QVERIFY(isSuccessPage(callback.value(QLatin1String("body")).toString().toUtf8()));
    const AuthSession session = run(AuthApiClient().me(token));
    QCOMPARE(session.user.email, QLatin1String(SigninWorld::kGoogleEmail));
}

void BrowserAuthServiceTest::googleCancelledAtGoogle() {
    m_world.setBrowserScenario(QStringLiteral("google-cancel"));
    BrowserAuthService service;
    service.setOptionsForTesting({.listenPort = m_world.googlePort()});
    const auto failure = failureOf(service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google));
    QCOMPARE(textOf(failure), QStringLiteral("Bad state: access_denied"));
    const QJsonObject callback = m_world.waitForEvent(QStringLiteral("callback"));
    QVERIFY(isFailurePage(callback.value(QLatin1String("body")).toString().toUtf8()));
}

void BrowserAuthServiceTest::callbacks_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("successPage");

    // {state} is the attempt's state, {wrapped} the back end's wrapping of it;
    // an outcome ending in "*" is a prefix.
    QTest::newRow("token") << "token=tok-1&state={state}" << "token:tok-1" << true;
    // A plus sign is a blank in form encoding. answerCallback() does not trim, so this row holds
    // LoopbackRequest::value() to both decoding and trimming.
    QTest::newRow("token with form blanks trimmed") << "token=+tok-2+&state={state}" << "token:tok-2" << true;
    QTest::newRow("wrapped state") << "token=tok-3&state={wrapped}" << "token:tok-3" << true;
    // The code is left alone when a token is present. An exchange that failed would take the place
    // of the token as the outcome.
    QTest::newRow("token wins over code") << "token=tok-4&code=never-exchanged&state={state}" << "token:tok-4" << true;
    QTest::newRow("wrong state") << "token=tok-5&state=someone-else" << "Bad state: " + BrowserAuthService::kStateMismatch
                                 << false;
    QTest::newRow("no state") << "token=tok-6" << "Bad state: " + BrowserAuthService::kStateMismatch << false;
    QTest::newRow("error") << "error=access_denied&state={state}" << "Bad state: access_denied" << false;
    QTest::newRow("empty error key still fails the page")
        << "error=&token=tok-7&state={state}" << "token:tok-7" << false;
    QTest::newRow("nothing") << "state={state}" << "Bad state: " + BrowserAuthService::kNoToken << false;
    // The message is the back end's own, without the prefix for a failed exchange, because a
    // readable error answer counts as a refusal in exchangeGoogleCode().
    QTest::newRow("code refused by Google")
        << "code=unknown-code&state={wrapped}"
        << "Bad state: Failed to complete Google authentication: google token exchange failed (status 400)*"
        << false;
}

void BrowserAuthServiceTest::callbacks() {
    QFETCH(QString, query);
    QFETCH(QString, outcome);
    QFETCH(bool, successPage);

    BrowserAuthService service;
    service.setOptionsForTesting({.listenPort = m_world.googlePort()});
    auto attempt = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::email);
    QVERIFY(m_world.waitForOpened(1));
    const Opened opened = parse(m_world.openedAddresses().first());
    query.replace(QStringLiteral("{state}"), QString::fromLatin1(QUrl::toPercentEncoding(opened.state)));
    query.replace(QStringLiteral("{wrapped}"), wrapState(opened.state));

    const HttpResult page = httpGet(callbackUrl(opened.port, query));
    QCOMPARE(page.status, 200);
    QCOMPARE(isSuccessPage(page.body), successPage);
    QCOMPARE(isFailurePage(page.body), !successPage);
    QVERIFY2(!page.body.contains("tok-") && !page.body.contains("access_denied"), "no query value is echoed");

    QString result;
    // Both kinds of ending are folded into one text, either token: and the token or the error's
    // text, so a single column can describe success and failure.
    try {
        result = QStringLiteral("token:") + run(std::move(attempt));
    } catch (const std::exception& error) {
        result = errorText(error);
    }
    if (outcome.endsWith(QLatin1Char('*'))) {
        QVERIFY2(result.startsWith(outcome.chopped(1)), qPrintable(result));
    } else {
        QCOMPARE(result, outcome);
    }
}

void BrowserAuthServiceTest::otherPathsAnswer404AndLaterCallbacksChangeNothing() {
    BrowserAuthService service;
    auto attempt = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::email);
    QVERIFY(m_world.waitForOpened(1));
    const Opened opened = parse(m_world.openedAddresses().first());
    const QString state = QString::fromLatin1(QUrl::toPercentEncoding(opened.state));

    const HttpResult icon = httpGet(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(opened.port));
    QCOMPARE(icon.status, 404);
    QCOMPARE(icon.body, QByteArray("Not found"));
    // This request carries the right state and a token, so it is the exact path check that keeps
    // it from ending the attempt.
    const HttpResult deeper = httpGet(QStringLiteral("http://127.0.0.1:%1/callback/x?token=t&state=%2").arg(opened.port).arg(state));
    QCOMPARE(deeper.status, 404);

    // The first callback settles the result. The next one has the right state and gets a page for
    // its own error, yet the task still yields first, because a settled result ignores later
    // outcomes. Both requests have to fall within the close delay of 500 ms.
    QVERIFY(isSuccessPage(httpGet(callbackUrl(opened.port, QStringLiteral("token=first&state=") + state)).body));
    // Within the close delay the listener still answers, with its own page.
    QVERIFY(isFailurePage(httpGet(callbackUrl(opened.port, QStringLiteral("error=late&state=") + state)).body));
    QCOMPARE(run(std::move(attempt)), QStringLiteral("first"));
    QTRY_VERIFY(!portAccepts(opened.port));
}

void BrowserAuthServiceTest::timesOutAndReleasesItsPort() {
    BrowserAuthService service;
    service.setOptionsForTesting({.timeout = std::chrono::milliseconds(300)});
    // waitingAt is emitted inside authenticate() before it first waits, so shown is filled when
    // the call returns, without waiting for the browser's log.
    QString shown;
    connect(&service, &BrowserAuthService::waitingAt, this, [&shown](const QString& address) { shown = address; });
    auto attempt = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google);
    // The limit runs from the opener's end, which no event has told yet: the
    // listener is open.
    const Opened opened = parse(shown);
    QVERIFY(portAccepts(opened.port));
    QVERIFY(m_world.waitForOpened(1));
    QCOMPARE(textOf(failureOf(std::move(attempt))),
             QStringLiteral("TimeoutException: Browser authentication timed out. Please try again."));
    // No polling here: the timeout closes the port through cancel() at once, without the delay
    // that follows a callback.
    QVERIFY(!portAccepts(opened.port));
}

void BrowserAuthServiceTest::newAttemptCancelsTheRunningOne() {
    BrowserAuthService service;
    auto first = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google);
    QVERIFY(m_world.waitForOpened(1));
    auto second = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google);
    QVERIFY(m_world.waitForOpened(2));
    QCOMPARE(textOf(failureOf(std::move(first))), QStringLiteral("Bad state: Authentication was cancelled."));

    const Opened one = parse(m_world.openedAddresses().at(0));
    const Opened two = parse(m_world.openedAddresses().at(1));
    QVERIFY(one.port != two.port);
    QVERIFY(one.state != two.state);
    QVERIFY(!portAccepts(one.port));

    // The first attempt's state is no good on the second's listener.
    const QString stale = QString::fromLatin1(QUrl::toPercentEncoding(one.state));
    // A wrong state does more than bring up the failure page: it ends the second attempt, which is
    // then over before the third begins.
    QVERIFY(isFailurePage(httpGet(callbackUrl(two.port, QStringLiteral("token=t&state=") + stale)).body));
    QCOMPARE(textOf(failureOf(std::move(second))), "Bad state: " + BrowserAuthService::kStateMismatch);

    // Closing the page ends a waiting attempt the same way.
    auto third = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::email);
    // The second attempt's delayed close may still be scheduled here. It checks that its own
    // attempt is the current one, so it leaves the third alone.
    QVERIFY(m_world.waitForOpened(3));
    service.cancel();
    QCOMPARE(textOf(failureOf(std::move(third))), QStringLiteral("Bad state: Authentication was cancelled."));
}

void BrowserAuthServiceTest::busyPortFailsAtOnce() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    BrowserAuthService service;
    service.setOptionsForTesting({.listenPort = holder.serverPort()});
    const QString text = textOf(failureOf(service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::email)));
    QVERIFY2(text.startsWith(QStringLiteral("Bad state: Failed to start local loopback authentication listener: ")),
             qPrintable(text));
    QVERIFY(m_world.openedAddresses().isEmpty());
}

void BrowserAuthServiceTest::aBrowserThatCannotOpenStillListens() {
    // xdg-open exits 4 (a browser that refuses to start): the attempt goes on
    // as after a launched browser, so the address can be opened in another
    // browser of this machine, and it ends at its time limit.
    m_world.setBrowserScenario(QStringLiteral("fail"));
    BrowserAuthService service;
    // An hour keeps the time limit out of the first half, so the token can come from the callback
    // alone.
    service.setOptionsForTesting({.timeout = std::chrono::hours(1)});
    QString shown;
    connect(&service, &BrowserAuthService::waitingAt, this, [&shown](const QString& address) { shown = address; });
    auto attempt = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::email);
    QVERIFY(m_world.waitForOpened(1));
    QCOMPARE(shown, m_world.openedAddresses().first());
    const Opened opened = parse(shown);
    // After the opener's failure, the attempt still listens.
    QTRY_VERIFY(!openerRuns());
    // Tested after the opener has ended, since an earlier check would not show whether its failure
    // closes the port.
    QVERIFY(portAccepts(opened.port));
    const QString state = QString::fromLatin1(QUrl::toPercentEncoding(opened.state));
    QVERIFY(isSuccessPage(httpGet(callbackUrl(opened.port, QStringLiteral("token=by-hand&state=") + state)).body));
    QCOMPARE(run(std::move(attempt)), QStringLiteral("by-hand"));

    // The new options take hold with the next attempt. The short limit lets the second half show
    // that an unanswered attempt still ends after the opener has failed.
    service.setOptionsForTesting({.timeout = std::chrono::milliseconds(300)});
    auto unanswered = service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google);
    QVERIFY(m_world.waitForOpened(2));
    QCOMPARE(textOf(failureOf(std::move(unanswered))),
             QStringLiteral("TimeoutException: Browser authentication timed out. Please try again."));
}

void BrowserAuthServiceTest::noBackEndFailsAtOnce() {
    // No local back end answers and no cloud address is set.
    BackendProcessManager::Options options;
    options.executableDir = m_world.home().path();
    options.fixedPorts = {freePort()};
    BackendProcessManager::setOptionsForTesting(options);
    // Nothing here stops the world's back end, so the port recorded for it has to go, or it could
    // still be found. The check of ensureServerRunning() proves the premise before the service is
    // tried.
    m_world.home().removePortFiles();
    qunsetenv("VELTMARK_CLOUD_API_URL");
    QVERIFY(!run(BackendProcessManager::ensureServerRunning()));

    BrowserAuthService service;
    // A limit of two minutes makes it plain that the expected failure is not the time limit
    // passing.
    service.setOptionsForTesting({.timeout = std::chrono::minutes(2)});
    const QString text =
        textOf(failureOf(service.authenticate(std::nullopt, AuthMode::login, BrowserAuthProvider::google)));
    QCOMPARE(text, QStringLiteral("Cannot reach the Veltmark server."));
    QVERIFY(m_world.openedAddresses().isEmpty());

    // The manager's settings are shared by the whole process, so they and the recorded port are
    // put back for whatever runs next.
    BackendProcessManager::setOptionsForTesting({});
    BackendProcessManager::resetForTesting();
    m_world.home().writeActivePort(m_world.backend().port());
}

// Creates a QCoreApplication, so the event loop that timers and sockets need is there but no
// display is required.
QTEST_GUILESS_MAIN(BrowserAuthServiceTest)
#include "browser_auth_service_test.moc"
