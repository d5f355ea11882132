// Guarantees that a person signed in through the browser lands in a business
// of theirs: a new account in the business it created, a person with several
// businesses in the one picked, behind its location PIN when it has one
// (checked by the real back end, also for a lone business), and that failures
// reach the person as toasts while cancellations stay silent.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/core/auth/ui/pages/business_selection_page.hpp"
#include "app/core/auth/ui/pages/login_page.hpp"
#include "app/core/auth/ui/services/testing/signin_fixture.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>

namespace {

// The arguments of one finished sign-in, copied so they can be checked after the callback has
// returned.
struct Completion {
    AuthBusiness business;
    QString token;
    QString message;
};

// Joins two 64-bit random numbers in hexadecimal. Leading zeros aren't padded, so the result has
// at most 32 digits but may be shorter.
QString randomHex() {
    return QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                               + QByteArray::number(QRandomGenerator::system()->generate64(), 16));
}

} // namespace

class AuthPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newAccountByEmailLandsInItsBusiness();
    void severalBusinessesAskForTheChosenOnesPin();
    void loneBusinessWithPinAsksForItToo();
    void madeUpBusinesses_data();
    void madeUpBusinesses();
    void secondPressEndsTheFirstAttemptSilently();
    void browserFailureShownAsToast();
    void browserThatNeverCameUpShowsTheAddress_data();
    void browserThatNeverCameUpShowsTheAddress();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    /// A user with a session; businesses named here, each with a PIN when one is given.
    QString createUser(const QString& email, const QString& fullName, const QList<QPair<QString, QString>>& businesses);
    // The window owns the page, so tests must not delete it themselves.
    AuthPage* makePage();
    LocationPinDialog* waitForPinDialog();

    // Shared by all test functions. Between tests only its browser log and scenario are reset
    // here, so each test creates its users under their own email addresses.
    SigninWorld m_world;
    bool m_ready = false;
    // The reason start() gave when the world could not be set up, shown with each skipped test.
    QString m_skip;
    std::unique_ptr<QWidget> m_window;
    /// The top toasts over the window now.
    QList<TopToastBanner*> toasts() const;
    // One entry per completed sign-in, in order; empty means that nothing has completed yet.
    QList<Completion> m_done;
};

// A failed start does not fail the run; init() turns it into skips.
void AuthPageTest::initTestCase() {
    m_ready = m_world.start(&m_skip);
}

// Searches the window's children anew at each call, so it can be polled. Gives an empty list once
// the window has been destroyed.
QList<TopToastBanner*> AuthPageTest::toasts() const {
    return m_window ? m_window->findChildren<TopToastBanner*>() : QList<TopToastBanner*>();
}

// Runs before each test function and each data row. madeUpBusinesses is let through without a back
// end because its first checks need none; it skips itself afterwards. The name is wrapped in a
// QByteArray so that the text is compared, not the pointer.
void AuthPageTest::init() {
    if (!m_ready && QByteArray(QTest::currentTestFunction()) != "madeUpBusinesses") {
        QSKIP(qPrintable(m_skip));
    }
    // With the log emptied, openedAddresses().at(0) is the first address of the current test.
    m_world.clearBrowserLog();
    m_world.setBrowserScenario(QStringLiteral("record"));
    // Completions must be cleared too, or the size checks would count those of an earlier test.
    m_done.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    // makePage() adds the page through the window's layout, which would be null without this line.
    // The window owns the layout.
    new QVBoxLayout(m_window.get());
    m_window->show();
}

// Destroys the page with its window, and the page's destructor cancels a sign-in still waiting.
// Resetting again after a test has already done so does nothing.
void AuthPageTest::cleanup() {
    m_window.reset();
}

QString AuthPageTest::createUser(const QString& email, const QString& fullName,
                                 const QList<QPair<QString, QString>>& businesses) {
    // The PINs are set in a session of their own, as from another computer:
    // the back end keeps a session's businesses for a while once read.
    const QString token = randomHex();
    const QString setter = randomHex();
    // One statement inserts the user and a session for each of the two tokens. The sessions table
    // gets the SHA-256 of a token in hexadecimal, while the test keeps the token itself to send.
    // PostgreSQL runs an inserting WITH part to its end even when, like "s", the final SELECT
    // doesn't read it.
    const QString userId = m_world.backend().sql(
        QStringLiteral("WITH u AS (INSERT INTO users (email, full_name) VALUES ('%1', '%2') RETURNING id), "
                       "s AS (INSERT INTO sessions (user_id, token_hash, expires_at) "
                       "      SELECT id, encode(digest(t, 'sha256'), 'hex'), now() + interval '1 day' "
                       "      FROM u, (VALUES ('%3'), ('%4')) AS tokens(t)) "
                       "SELECT id FROM u")
            .arg(email, fullName, token, setter));
    for (const auto& [name, pin] : businesses) {
        // Inserts the business and the user's owner membership together, so no business exists
        // without its owner. The result is the new business's ID, needed for the PIN call.
        const QString businessId = m_world.backend().sql(
            QStringLiteral("WITH b AS (INSERT INTO businesses (name) VALUES ('%1') RETURNING id), "
                           "m AS (INSERT INTO business_memberships (user_id, business_id, role) "
                           "      SELECT '%2', id, 'owner' FROM b) SELECT id FROM b")
                .arg(name, userId));
        if (!pin.isEmpty()) {
            // The PIN is set the way the settings screen sets it.
            const bool on = run(AuthApiClient().setBusinessPin(setter, businessId, std::nullopt, pin, true));
            // The call stands outside the assertion because Q_ASSERT is compiled out of release
            // builds, and the PIN would then not be set.
            Q_ASSERT(on);
        }
    }
    // Only the first token is given out; the one that set the PINs is not used again.
    return token;
}

// The callback takes its arguments by value and moves them into m_done, so the entries don't refer
// to the page's members. Adding the page to the layout makes the window its parent.
AuthPage* AuthPageTest::makePage() {
    auto* page = new AuthPage(AuthApiClient(), [this](AuthBusiness business, QString token, QString message) {
        m_done.append({std::move(business), std::move(token), std::move(message)});
    });
    m_window->layout()->addWidget(page);
    return page;
}

// The dialog appears only after back-end calls have finished, so the search is repeated while
// events are processed. If none appears in time the result is null, which callers check.
LocationPinDialog* AuthPageTest::waitForPinDialog() {
    LocationPinDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        dialog = m_window->findChild<LocationPinDialog*>();
        return dialog != nullptr && dialog->isVisible();
    }, kEventWaitMs);
    return dialog;
}

// Goes from the login page to sign-up by the link, then through the email sign-up to completion
// without any further input.
void AuthPageTest::newAccountByEmailLandsInItsBusiness() {
    m_world.setBrowserScenario(QStringLiteral("email"), QStringLiteral("signup.page@example.com"),
                               QStringLiteral("Sam Page"), QStringLiteral("Sam's Hardware"));
    AuthPage* page = makePage();
    auto* login = qobject_cast<LoginPage*>(page->currentPage());
    QVERIFY(login != nullptr);
    QCOMPARE(login->googleButton()->text(), QStringLiteral("Log in with Google"));
    QTest::mouseClick(login->switchLink(), Qt::LeftButton);
    QCOMPARE(page->step(), AuthPage::Step::signup);
    auto* signup = qobject_cast<SignupPage*>(page->currentPage());
    QVERIFY(signup != nullptr);
    QCOMPARE(signup->emailButton()->text(), QStringLiteral("Sign up with Email"));

    QTest::mouseClick(signup->emailButton(), Qt::LeftButton);
    // The form marks the running provider during the click itself, before the browser has
    // answered, so no waiting is needed here.
    QCOMPARE(signup->runningProvider(), std::optional(BrowserAuthProvider::email));
    QCOMPARE(signup->emailButton()->text(), QStringLiteral("Retry with Email"));
    // The account has one business without PIN, so the page completes without showing the list.
    QTRY_COMPARE(m_done.size(), 1);

    const Completion done = m_done.first();
    QCOMPARE(done.message, QStringLiteral("Account created"));
    QCOMPARE(done.business.name, QStringLiteral("Sam's Hardware"));
    QCOMPARE(done.business.role, QStringLiteral("Owner"));
    // Asks the back end again with the token that was handed over, which proves that it is a
    // working session and that the business belongs to this user.
    const AuthSession session = run(AuthApiClient().me(done.token));
    QCOMPARE(session.user.email, QStringLiteral("signup.page@example.com"));
    QCOMPARE(session.businesses.first().id, done.business.id);
    QVERIFY(toasts().isEmpty());
    // The callback runs inside the sign-in coroutine, so the form can still count as busy when
    // m_done fills; hence the wait. The sign-up page still exists because completing doesn't
    // change the step.
    QTRY_VERIFY(!signup->runningProvider().has_value());
    QVERIFY(m_world.openedAddresses().first().contains(QStringLiteral("/auth/signup?port=")));
}

// Covers the list, a wrong PIN, a second try in the same dialog, and the way back to login.
void AuthPageTest::severalBusinessesAskForTheChosenOnesPin() {
    const QString token = createUser(QStringLiteral("two.shops@example.com"), QStringLiteral("Tess Two"),
                                     {{QStringLiteral("Open Shop"), QString()}, {QStringLiteral("Locked Shop"), QStringLiteral("4321")}});
    AuthPage* page = makePage();
    // Can be run to its end: with two businesses the coroutine stops at the list and doesn't wait
    // for a choice.
    run(page->processAccessToken(token, false));
    QCOMPARE(page->step(), AuthPage::Step::businessSelection);
    auto* list = qobject_cast<BusinessSelectionPage*>(page->currentPage());
    QVERIFY(list != nullptr);
    QCOMPARE(list->businessButtons().size(), 2);
    QCOMPARE(list->backButton()->text(), QStringLiteral("Back to login"));

    // Found by name, so the test doesn't depend on the order in which the back end lists the
    // businesses.
    BusinessButton* locked = nullptr;
    for (BusinessButton* button : list->businessButtons()) {
        if (button->business().name == QLatin1String("Locked Shop")) {
            locked = button;
        }
    }
    // The PIN was set through the other session; the flag seen here came with the answer to "me".
    QVERIFY(locked != nullptr && locked->business().pinEnabled);
    QTest::mouseClick(locked, Qt::LeftButton);
    LocationPinDialog* dialog = waitForPinDialog();
    QVERIFY(dialog != nullptr);

    // Typing the fourth digit submits the PIN; there is no button to press.
    QTest::keyClicks(dialog->input(), QStringLiteral("1234"));
    QTRY_COMPARE(dialog->errorText(), QStringLiteral("The location PIN is incorrect."));
    // A refused PIN clears the field and its boxes, so the next four digits start from nothing.
    QCOMPARE(dialog->input()->text(), QString());
    QCOMPARE(dialog->boxes()->count(), 0);
    QVERIFY(dialog->isShaking());
    // The refusal must leave the sign-in open.
    QVERIFY(m_done.isEmpty());

    QTest::keyClicks(dialog->input(), QStringLiteral("4321"));
    // The wrong PIN added no entry, so the correct one makes the first.
    QTRY_COMPARE(m_done.size(), 1);
    QCOMPARE(m_done.first().business.name, QStringLiteral("Locked Shop"));
    QCOMPARE(m_done.first().token, token);
    QCOMPARE(m_done.first().message, QStringLiteral("Login successful"));

    // "Back to login" leaves the list.
    QTest::mouseClick(qobject_cast<BusinessSelectionPage*>(page->currentPage())->backButton(), Qt::LeftButton);
    QCOMPARE(page->step(), AuthPage::Step::login);
}

// A lone business with a PIN opens the dialog by itself, and dismissing it must leave a way to try
// again.
void AuthPageTest::loneBusinessWithPinAsksForItToo() {
    const QString token = createUser(QStringLiteral("lone.shop@example.com"), QStringLiteral("Lou Lone"),
                                     {{QStringLiteral("Lone Shop"), QStringLiteral("2580")}});
    AuthPage* page = makePage();
    // Started but not awaited: the coroutine ends only when the dialog does, so run() would block
    // here. A QCoro task begins at once and goes on after its Task object is dropped.
    page->processAccessToken(token, false);
    LocationPinDialog* dialog = waitForPinDialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(page->step(), AuthPage::Step::businessSelection);

    // A click outside dismisses the dialog; the list stays and nothing completes.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    // Waits until the dialog is destroyed, so that the next waitForPinDialog() can't find the old
    // one.
    QTRY_VERIFY(m_window->findChild<LocationPinDialog*>() == nullptr);
    QCOMPARE(page->step(), AuthPage::Step::businessSelection);
    QVERIFY(m_done.isEmpty());

    // The first selectBusiness() ended with the dismissal; this click starts a new one with a new
    // dialog.
    QTest::mouseClick(qobject_cast<BusinessSelectionPage*>(page->currentPage())->businessButtons().first(), Qt::LeftButton);
    dialog = waitForPinDialog();
    QVERIFY(dialog != nullptr);
    QTest::keyClicks(dialog->input(), QStringLiteral("2580"));
    QTRY_COMPARE(m_done.size(), 1);
    QCOMPARE(m_done.first().business.name, QStringLiteral("Lone Shop"));
}

// Each row leads to a business that the back end did not name. The columns give the user to
// create, whether the token is a real session, the sign-up flag, and the expected business name
// and message.
void AuthPageTest::madeUpBusinesses_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<bool>("validToken");
    QTest::addColumn<bool>("accountCreated");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    QTest::newRow("full name") << "nobiz.named@example.com" << "Nadia Nobiz" << true << false
                               << "Nadia Nobiz's Store" << "Login successful";
    // The empty full name makes the part of the email before the @ the store's name.
    QTest::newRow("no full name") << "nobiz.plain@example.com" << "" << true << true << "nobiz.plain"
                                  << "Account created";
    // No user is created for this row, so its email and name stay empty and unused.
    QTest::newRow("me fails") << "" << "" << false << true << "My Store" << "Account created";
}

// A made-up business has no PIN, so each row must complete at once, with the token it was given
// and without a list or dialog.
void AuthPageTest::madeUpBusinesses() {
    QFETCH(QString, email);
    QFETCH(QString, fullName);
    QFETCH(bool, validToken);
    QFETCH(bool, accountCreated);
    QFETCH(QString, name);
    QFETCH(QString, message);

    // Without any user detail there is still a name.
    QCOMPARE(AuthPage::businessFromUser(AuthUser{}).name, QStringLiteral("My Business"));
    QCOMPARE(AuthPage::businessFromUser(AuthUser{}).id, QStringLiteral("veltmark-store"));
    // Placed after the checks on the static method, which run even when the world could not start.
    if (!m_ready) {
        QSKIP(qPrintable(m_skip));
    }

    // The text "not-a-session" matches no session, so "me" fails and the fallback business is
    // used.
    const QString token = validToken ? createUser(email, fullName, {}) : QStringLiteral("not-a-session");
    AuthPage* page = makePage();
    // Nothing waits for a person on this path, so the completion is already there when run()
    // returns.
    run(page->processAccessToken(token, accountCreated));
    QCOMPARE(m_done.size(), 1);
    const Completion done = m_done.first();
    QCOMPARE(done.business.name, name);
    QCOMPARE(done.token, token);
    QCOMPARE(done.message, message);
    QCOMPARE(done.business.role, QStringLiteral("Owner"));
    QCOMPARE(done.business.location, QStringLiteral("Main branch"));
    QVERIFY(!done.business.pinEnabled);
    // A business made from the user carries the user's ID; the fallback one has the fixed ID
    // "default".
    if (validToken) {
        QCOMPARE(done.business.id, run(AuthApiClient().me(token)).user.id);
    } else {
        QCOMPARE(done.business.id, QStringLiteral("default"));
    }
}

// Uses the "record" scenario from init(), in which nothing opens the page, so both attempts stay
// waiting until something ends them.
void AuthPageTest::secondPressEndsTheFirstAttemptSilently() {
    AuthPage* page = makePage();
    auto* login = qobject_cast<LoginPage*>(page->currentPage());
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    // The first attempt must have reached the opener before the second press, or there would be no
    // first address to compare.
    QVERIFY(m_world.waitForOpened(1));
    QCOMPARE(login->googleButton()->text(), QStringLiteral("Retry with Google"));
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    QVERIFY(m_world.waitForOpened(2));

    // Only the second attempt's listener is still open; the first ended
    // without a word.
    const QUrlQuery first(QUrl(m_world.openedAddresses().at(0)));
    // Each address names the port on which its attempt listens, so the two ports tell the attempts
    // apart.
    const QUrlQuery second(QUrl(m_world.openedAddresses().at(1)));
    // The old listener closes through the event loop, so its port is polled.
    QTRY_VERIFY(!portAccepts(first.queryItemValue(QStringLiteral("port")).toUShort()));
    QVERIFY(portAccepts(second.queryItemValue(QStringLiteral("port")).toUShort()));
    QVERIFY(toasts().isEmpty());
    QVERIFY(m_done.isEmpty());

    // Closing the page ends the waiting attempt, silently too.
    m_window.reset();
    // Destroying the window destroys the page, whose destructor cancels the second attempt and so
    // frees its port.
    QTRY_VERIFY(!portAccepts(second.queryItemValue(QStringLiteral("port")).toUShort()));
}

// The refusal arrives as an error text, not as a cancellation by the person, so it has to be
// shown.
void AuthPageTest::browserFailureShownAsToast() {
    m_world.setBrowserScenario(QStringLiteral("google-cancel"));
    AuthPage* page = makePage();
    auto* login = qobject_cast<LoginPage*>(page->currentPage());
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    QTRY_COMPARE(toasts().size(), 1);
    // The text contains neither "cancelled" nor "canceled", so isCancellation() lets it through to
    // the toast.
    QCOMPARE(toasts().first()->message(), QStringLiteral("Bad state: access_denied"));
    QCOMPARE(toasts().first()->type(), ToastType::error);
    // The toast is shown before the sign-in coroutine has ended, so the button's return to its
    // first state may come slightly later.
    QTRY_VERIFY(!login->runningProvider().has_value());
    QCOMPARE(login->googleButton()->text(), QStringLiteral("Log in with Google"));
    QVERIFY(m_done.isEmpty());
}

// Both rows must behave alike, since the page can't tell from the opener whether a browser really
// came up.
void AuthPageTest::browserThatNeverCameUpShowsTheAddress_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("email");
    // The opener says it started the browser, but nothing opens the page.
    QTest::newRow("opener reports success") << "record" << "no.browser@example.com";
    // The opener fails (xdg-open exits 4): the same, no error and no end.
    QTest::newRow("opener fails") << "fail" << "failed.opener@example.com";
}

void AuthPageTest::browserThatNeverCameUpShowsTheAddress() {
    // Either way the page shows the address to open in any browser, and the
    // attempt listens for it.
    QFETCH(QString, scenario);
    QFETCH(QString, email);
    // Replaces the scenario that init() set, so it must come before the click.
    m_world.setBrowserScenario(scenario);
    // The user exists beforehand, because the token is handed to the listener by the test itself
    // at the end.
    const QString token = createUser(email, QStringLiteral("Nora Browser"), {{QStringLiteral("Nora Hardware"), QString()}});
    AuthPage* page = makePage();
    auto* login = qobject_cast<LoginPage*>(page->currentPage());
    QVERIFY(login->waitingPanel()->isHidden());
    QTest::mouseClick(login->emailButton(), Qt::LeftButton);
    QVERIFY(m_world.waitForOpened(1));
    const QString address = m_world.openedAddresses().at(0);
    // The panel appears when the service reports the address it is waiting at, which can be later
    // than the opener's log entry.
    QTRY_VERIFY(login->waitingPanel()->isVisible());
    QCOMPARE(login->addressField()->text(), address);
    // After the opener ended, no error came and the page still waits.
    QTRY_VERIFY(!openerRuns());
    QVERIFY(toasts().isEmpty());
    QVERIFY(login->waitingPanel()->isVisible());
    QCOMPARE(login->runningProvider(), std::optional<BrowserAuthProvider>(BrowserAuthProvider::email));
    QTest::mouseClick(login->copyButton(), Qt::LeftButton);
    // The copied text must be the full address, with its port and state, or another browser could
    // not hand the token back to this attempt.
    QCOMPARE(QGuiApplication::clipboard()->text(), address);

    // Cancel ends the wait silently and releases the port.
    const quint16 firstPort = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("port")).toUShort();
    // Shows that the port was open before the cancel, so that finding it closed afterwards means
    // something.
    QVERIFY(portAccepts(firstPort));
    QTest::mouseClick(login->cancelButton(), Qt::LeftButton);
    // The running provider clears when the sign-in coroutine has ended, so the port is checked
    // only after that.
    QTRY_VERIFY(!login->runningProvider().has_value());
    QTRY_VERIFY(login->waitingPanel()->isHidden());
    QVERIFY(!portAccepts(firstPort));
    QVERIFY(toasts().size() <= 1); // only the "copied" note
    QVERIFY(m_done.isEmpty());

    // Opened in another browser later: the hand-back still signs in.
    QTest::mouseClick(login->emailButton(), Qt::LeftButton);
    QVERIFY(m_world.waitForOpened(2));
    const QUrlQuery second(QUrl(m_world.openedAddresses().at(1)));
    // The field may still show the first address for a moment. The second attempt has its own, and
    // only that one leads to the open listener.
    QTRY_COMPARE(login->addressField()->text(), m_world.openedAddresses().at(1));
    // Plays the browser's hand-back: the port and state come from the second address, the token
    // from createUser(). FullyEncoded keeps the state's percent-encoding, so it can be put into
    // the new address unchanged.
    const HttpResult back = httpGet(QStringLiteral("http://127.0.0.1:%1/callback?token=%2&state=%3")
                                        .arg(second.queryItemValue(QStringLiteral("port")), token,
                                             second.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded)));
    QCOMPARE(back.status, 200);
    // The 200 answers the browser's request; the page still has to fetch the businesses before it
    // completes, hence the wait.
    QTRY_COMPARE(m_done.size(), 1);
    QCOMPARE(m_done.first().business.name, QStringLiteral("Nora Hardware"));
}

// Widgets need a QApplication, which this macro creates when the program is linked with Qt
// Widgets.
QTEST_MAIN(AuthPageTest)
#include "auth_page_test.moc"
