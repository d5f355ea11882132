#pragma once

// A tiny HTTP listener on 127.0.0.1 for the browser sign-in's callback: it
// reads the head of each request (the body is never read), hands the path
// and query to its owner, and writes one answer per connection. Connections
// that send too much or stall are dropped.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <chrono>
#include <functional>

class QTcpSocket;

/// One request on the listener. Answering it closes its connection; a
/// request whose connection has gone is answered into the void.
class LoopbackRequest {
public:
    LoopbackRequest() = default;
    LoopbackRequest(QByteArray method, QString path, QUrlQuery query, QTcpSocket* socket);

    const QByteArray& method() const { return m_method; }
    /// The decoded path without the query.
    const QString& path() const { return m_path; }
    const QUrlQuery& query() const { return m_query; }
    /// The query value of `key` (decoded and trimmed), or none when absent.
    std::optional<QString> value(const QString& key) const;

    void respond(int status, const QByteArray& contentType, const QByteArray& body) const;

private:
    QByteArray m_method;
    QString m_path;
    QUrlQuery m_query;
    QPointer<QTcpSocket> m_socket;
};

class LoopbackListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const LoopbackRequest&)>;

    explicit LoopbackListener(Handler handler, QObject* parent = nullptr);
    ~LoopbackListener() override;

    /// Listens on 127.0.0.1 at `port` (0: a free port the system picks).
    /// False with `error` set when that is refused.
    bool listen(quint16 port, QString* error);
    quint16 port() const;
    /// Stops listening and drops every open connection at once.
    void close();

    /// A connection must have sent its whole head within this time.
    static constexpr std::chrono::milliseconds kHeadLimit{10000};
    static constexpr int kMaxHeadBytes = 16 * 1024;

signals:
    /// The listener itself failed (not one connection).
    void failed(const QString& error);

private:
    void onNewConnection();
    void onReadable(QTcpSocket* socket);

    Handler m_handler;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};
