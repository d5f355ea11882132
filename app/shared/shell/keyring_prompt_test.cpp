// Guarantees that keeping the session waits for the person at the keyring's
// prompt, however long they take: a save waits while the keyring asks for a
// new password, and says nothing of a missing keyring meanwhile; a start
// waits while the keyring asks to be unlocked, and opens no signed-in page
// with a session it could not read; a refusal (at start or at a save) is
// said once as a refusal, the keyring is not asked again in the run, the
// session then lasts for the run and nothing saved is deleted. The keyring is a stand-in Secret Service on a
// private session bus, reached through the app's real keyring library; its
// prompts stay open until the test answers them.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/tests/support/private_bus.hpp"
#include "app/tests/support/stand_in_secret_service.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/toasts.hpp"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace {

const QString kToken = QStringLiteral("bHq3-session-token_of_the-person-signed-in0");

AuthBusiness shop() {
    AuthBusiness business;
    business.id = QStringLiteral("b1");
    business.name = QStringLiteral("Shop");
    business.role = QStringLiteral("Owner");
    return business;
}

/// Runs the event loop until `done`, however long that takes: it waits for
/// events rather than for time.
template <class Done>
void processUntil(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

/// What is already queued, and nothing more: the app's chance to act on
/// what it has been told so far.
void processQueued() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
}

/// A task started and left to run; `done` once it has ended.
template <class T>
struct Started {
    bool done = false;
    std::optional<T> result;
};

template <class T>
QCoro::Task<> follow(QCoro::Task<T> task, std::shared_ptr<Started<T>> state) {
    state->result = co_await std::move(task);
    state->done = true;
}

QCoro::Task<> followVoid(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

std::shared_ptr<bool> startSave(const QString& token = kToken) {
    auto done = std::make_shared<bool>(false);
    followVoid(SessionStorage::saveSession(token, shop()), done);
    return done;
}

std::shared_ptr<Started<std::optional<SavedSession>>> startLoad() {
    auto state = std::make_shared<Started<std::optional<SavedSession>>>();
    follow(SessionStorage::loadSession(), state);
    return state;
}

} // namespace

class KeyringPromptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_keyring = std::make_unique<StandInSecretService>(StandInSecretService::NoKeyring);
        QVERIFY2(m_keyring->isRegistered(), "the stand-in keyring could not take its name on the bus");
    }

    void init() {
        m_home = std::make_unique<TestHome>(true);
        SessionStorage::resetForTesting();
    }

    void cleanup() { m_home.reset(); }

    void saveWaitsWhileTheNewKeyringIsChosen();
    void startWaitsWhileTheKeyringIsUnlocked();
    void refusedUnlockAtStartIsRememberedForTheRun();
    void refusedUnlockAtSaveIsRememberedAndDeletesNothing();
    void keyringRefusingAtStartIsSaidOnceOnTheSignIn();

private:
    /// Waits until the keyring shows its prompt of `kind`.
    void waitForPrompt(const QString& kind) {
        processUntil([&] { return m_keyring->openPrompts().contains(kind); });
        // Whatever the app does on its own while the person has not answered.
        processQueued();
    }

    /// Runs `saved` to its end; a prompt it opens instead is dismissed and
    /// fails the test (the keyring was asked a second time in one run).
    void expectNoSecondPrompt(const std::shared_ptr<bool>& saved) {
        processUntil([&] { return *saved || !m_keyring->openPrompts().isEmpty(); });
        const QStringList prompts = m_keyring->openPrompts();
        if (!prompts.isEmpty()) {
            m_keyring->answer(false);
            processUntil([&] { return *saved; });
        }
        QVERIFY2(prompts.isEmpty(), qPrintable(QStringLiteral("the keyring asked again: ") + prompts.join(", ")));
    }

    /// A session kept in an unlocked keyring, then the keyring locked: the
    /// next start as after logging in again.
    void keepSessionThenLock() {
        m_keyring->reset(StandInSecretService::Unlocked);
        auto saved = startSave();
        processUntil([&] { return *saved; });
        QCOMPARE(m_keyring->itemCount(), 1);
        m_keyring->lock();
        SessionStorage::resetForTesting();
    }

    std::unique_ptr<StandInSecretService> m_keyring;
    std::unique_ptr<TestHome> m_home;
};

void KeyringPromptTest::saveWaitsWhileTheNewKeyringIsChosen() {
    m_keyring->reset(StandInSecretService::NoKeyring);
    QSignalSpy notices(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly);

    auto saved = startSave();
    waitForPrompt(QStringLiteral("create"));
    // The person is still choosing a password: nothing is given up.
    QVERIFY(!*saved);
    QCOMPARE(notices.count(), 0);
    QVERIFY(!SessionStorage::keptForThisRunOnly());

    m_keyring->answer(true);
    processUntil([&] { return *saved; });
    QCOMPARE(notices.count(), 0);
    QVERIFY(!SessionStorage::keptForThisRunOnly());
    QCOMPARE(m_keyring->itemCount(), 1);
    QVERIFY(QFile::exists(SessionStorage::resolveSessionFile()));

    // The next run reads the session back.
    SessionStorage::resetForTesting();
    auto loaded = startLoad();
    processUntil([&] { return loaded->done; });
    QVERIFY(loaded->result && *loaded->result);
    QCOMPARE((*loaded->result)->accessToken, kToken);
}

void KeyringPromptTest::startWaitsWhileTheKeyringIsUnlocked() {
    keepSessionThenLock();

    auto loaded = startLoad();
    waitForPrompt(QStringLiteral("unlock"));
    // The window, signed in or not, opens only once the session is read.
    QVERIFY(!loaded->done);

    m_keyring->answer(true);
    processUntil([&] { return loaded->done; });
    QVERIFY(loaded->result && *loaded->result);
    QCOMPARE((*loaded->result)->accessToken, kToken);
    QCOMPARE((*loaded->result)->business, shop());
}

void KeyringPromptTest::refusedUnlockAtStartIsRememberedForTheRun() {
    keepSessionThenLock();
    QSignalSpy notices(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly);

    auto loaded = startLoad();
    waitForPrompt(QStringLiteral("unlock"));
    m_keyring->answer(false);
    processUntil([&] { return loaded->done; });
    // No session: the window shows the sign-in, not pages that every
    // request would answer "Authentication is required." for.
    QVERIFY(loaded->result);
    QVERIFY2(!*loaded->result, qPrintable(QStringLiteral("read the token %1").arg((*loaded->result)->accessToken)));
    // The refusal is remembered, and said as what it was: a keyring is there.
    QCOMPARE(notices.count(), 1);
    QVERIFY(SessionStorage::keyringRefused());
    AuthApiClient authApi;
    VeltmarkApp window(*loaded->result, authApi);
    window.show();
    processQueued();
    QVERIFY(!window.hasActiveSession());
    QVERIFY(window.shell() == nullptr);
    // Said as it is on the sign-in page: nobody is signed in to stay so.
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRefusedSignInNotice), 1);
    for (const QString& untrue : {VeltmarkApp::kRefusedNotice, VeltmarkApp::kRunOnlyNotice, VeltmarkApp::kRunOnlySignInNotice}) {
        QCOMPARE(toastsSaying(&window, untrue), 0);
    }

    // Signed in again, the session is kept for the run without asking the
    // keyring a second time, and the saved file and its key stay.
    expectNoSecondPrompt(startSave());
    QCOMPARE(notices.count(), 1);
    QVERIFY(QFile::exists(SessionStorage::resolveSessionFile()));
    QCOMPARE(m_keyring->itemCount(), 1);
    auto again = startLoad();
    processUntil([&] { return again->done; });
    QVERIFY(again->result && *again->result);
    QCOMPARE((*again->result)->accessToken, kToken);
}

void KeyringPromptTest::refusedUnlockAtSaveIsRememberedAndDeletesNothing() {
    keepSessionThenLock();
    QSignalSpy notices(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly);

    // The session is to be kept (after a sign-in): the keyring asks to be
    // unlocked, and the person refuses.
    auto saved = startSave(kToken + QStringLiteral("2"));
    waitForPrompt(QStringLiteral("unlock"));
    QCOMPARE(notices.count(), 0);
    m_keyring->answer(false);
    processUntil([&] { return *saved; });
    QCOMPARE(notices.count(), 1);
    QVERIFY(SessionStorage::keptForThisRunOnly());
    QVERIFY(SessionStorage::keyringRefused());
    QVERIFY(QFile::exists(SessionStorage::resolveSessionFile()));
    QCOMPARE(m_keyring->itemCount(), 1);

    // Refused once, not asked again in this run; said once, as a refusal.
    expectNoSecondPrompt(startSave(kToken + QStringLiteral("3")));
    QCOMPARE(notices.count(), 1);
    QVERIFY(QFile::exists(SessionStorage::resolveSessionFile()));
    AuthApiClient authApi;
    VeltmarkApp window(std::nullopt, authApi);
    window.show();
    processQueued();
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRefusedSignInNotice), 1);
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRunOnlySignInNotice), 0);
}

void KeyringPromptTest::keyringRefusingAtStartIsSaidOnceOnTheSignIn() {
    m_keyring->reset(StandInSecretService::Unlocked);
    auto saved = startSave();
    processUntil([&] { return *saved; });
    m_keyring->refuseEverything();
    SessionStorage::resetForTesting();

    auto loaded = startLoad();
    processUntil([&] { return loaded->done; });
    QVERIFY(loaded->result);
    QVERIFY2(!*loaded->result, qPrintable(QStringLiteral("read the token %1").arg((*loaded->result)->accessToken)));
    QVERIFY(SessionStorage::keptForThisRunOnly());

    AuthApiClient authApi;
    VeltmarkApp window(*loaded->result, authApi);
    window.show();
    processQueued();
    QVERIFY(!window.hasActiveSession());
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRunOnlySignInNotice), 1);
    QCOMPARE(toastsSaying(&window, VeltmarkApp::kRunOnlyNotice), 0);
}

int main(int argc, char* argv[]) {
    // Never the user's own session bus.
    if (int code = 0; rerunOnPrivateBus(argc, argv, &code)) {
        return code;
    }
    QApplication app(argc, argv);
    KeyringPromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "keyring_prompt_test.moc"
