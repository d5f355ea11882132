#pragma once

// The world of the sign-in tests: a private home, the real `server` on a
// fresh database (development mode, so a code request answers with the code),
// the Google stand-in behind the server's Google settings, and a stub
// `xdg-open` first on PATH that records each address and can play the browser.

#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/test_home.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class SigninWorld {
public:
    /// The code the Google stand-in accepts for a verified account.
    static constexpr const char* kGoogleCode = "code-alice";
    static constexpr const char* kGoogleEmail = "alice@example.com";

    SigninWorld();
    ~SigninWorld();

    /// Starts the stand-in and the server; false with `error` set when the
    /// world cannot be built here (the test should skip).
    bool start(QString* error);

    TestHome& home() { return m_home; }
    RealBackend& backend() { return *m_backend; }
    /// The listener port that the Google stand-in accepts as redirect address.
    quint16 googlePort() const { return m_googlePort; }

    /// The next opener runs this scenario: "record", "email", "google",
    /// "google-cancel" or "fail"; the person's details for "email".
    void setBrowserScenario(const QString& scenario, const QString& email = {}, const QString& fullName = {},
                            const QString& businessName = {});
    /// The stub's events so far, one JSON object each.
    QList<QJsonObject> browserEvents() const;
    /// The addresses the stub was given, in order.
    QStringList openedAddresses() const;
    /// Waits (spinning the event loop) until `count` addresses were opened.
    bool waitForOpened(int count, int timeoutMs = kEventWaitMs) const;
    /// Waits until an event with `key` arrived and gives it.
    QJsonObject waitForEvent(const QString& key, int timeoutMs = kEventWaitMs) const;
    void clearBrowserLog();

private:
    TestHome m_home;
    std::unique_ptr<RealBackend> m_backend;
    QTemporaryDir m_stubDir;
    QProcess m_google;
    quint16 m_googlePort = 0;
};

struct HttpResult {
    int status = 0;
    QByteArray body;
};

/// A blocking GET for tests (no redirects followed); the event loop runs meanwhile.
HttpResult httpGet(const QString& url, int timeoutMs = kEventWaitMs);
/// Whether something accepts connections on 127.0.0.1:port.
bool portAccepts(quint16 port);
/// Whether a browser opener (`xdg-open` or the stub behind it) that this
/// process started is still there: running, or ended but not yet seen to end
/// by the app (Qt takes an ended child's exit as it handles its end, and
/// the app's waiting coroutine goes on right then).
bool openerRuns();
/// A port that was free a moment ago.
quint16 freePort();
