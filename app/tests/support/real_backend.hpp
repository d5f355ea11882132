#pragma once

// The real `server` (VELTMARK_SERVER_BIN) on a fresh database of the test
// cluster (VELTMARK_TEST_DATABASE_URL), started as the app would find it: it
// writes its port to `active_port` in the test home's LOCALAPPDATA. Signed-in
// owners are put straight into the database, their tokens stored only as
// digests, as sign-in stores them.

#include "app/tests/support/test_home.hpp"

#include <QProcess>
#include <QString>
#include <QStringList>

class RealBackend {
public:
    /// Why the real back end cannot run here; empty when it can.
    static QString unavailableReason();

    explicit RealBackend(const TestHome& home);
    ~RealBackend();

    /// Creates the database and starts the server; false with `error` set
    /// when it does not answer within kEventWait. The app's calls then wait
    /// kEventWait for an answer (api::setTimeLimitsForTesting).
    bool start(QString* error);
    int port() const { return m_port; }
    /// The test database's connection URL.
    const QString& url() const { return m_url; }
    /// What the server printed so far.
    QString log();
    /// Stops the server process (SIGSTOP): connections are still accepted
    /// by the system, but nothing is answered until `resume()`.
    void pause();
    void resume();
    /// The connections whose request the server has not read yet (from the
    /// system's table of sockets): while it is stopped, the calls that
    /// reached it.
    int requestsWaiting() const;

    struct Owner {
        QString userId;
        QString businessId;
        QString token;
    };
    /// A user with a business of their own (role "owner" unless given, with
    /// the permission names given) and a live session.
    Owner createMember(const QString& email, const QString& businessName, const QString& role = QStringLiteral("owner"),
                       const QStringList& permissions = {});
    /// Runs SQL on the test database; gives psql's unaligned output.
    QString sql(const QString& statement, QString* error = nullptr) const;
    /// Whether a route answers with anything but 404 (a module's routes may
    /// not be mounted yet).
    bool hasRoute(const QByteArray& method, const QString& path, const QString& token, const QString& businessId);

private:
    const TestHome& m_home;
    QString m_name;
    QString m_url;
    QString m_adminUrl;
    QProcess m_process;
    QString m_log;
    int m_port = 0;
};
