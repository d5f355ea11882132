#pragma once

// A scripted HTTP server on the loopback interface for what the real back end
// never sends: each connection takes the next scripted answer (raw bytes, a
// stall, or a close without answer) and records the request it got.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

struct StubRequest {
    QByteArray method;
    /// The request target as sent: path and query.
    QByteArray target;
    /// Names lower-cased.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray path() const { return target.split('?').value(0); }
    QByteArray query() const;
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QJsonObject json() const;
};

class StubServer : public QObject {
    Q_OBJECT
public:
    StubServer();
    ~StubServer() override;

    quint16 port() const { return m_server.serverPort(); }

    /// The next answer: this status and body, with a JSON content type unless given.
    void reply(int status, const QByteArray& body = {}, const QByteArray& contentType = "application/json");
    /// The next answer, byte for byte.
    void replyRaw(const QByteArray& raw);
    /// The next answer, byte for byte, in this many pieces written a moment
    /// apart, so that the client reads it piece by piece.
    void replyInPieces(const QByteArray& raw, int pieces);
    /// The next connection gets no answer at all.
    void stall();
    /// The next connection is closed once its request is read.
    void closeWithoutAnswer();

    const QList<StubRequest>& requests() const { return m_requests; }
    StubRequest last() const { return m_requests.isEmpty() ? StubRequest{} : m_requests.last(); }
    void clear();

private:
    struct Script {
        enum Kind { Raw, Stall, Close } kind = Raw;
        QByteArray raw;
        int pieces = 1;
    };

    void onConnection();
    void onReadable(QTcpSocket* socket);
    static void writePieces(QTcpSocket* socket, QList<QByteArray> pieces);

    QTcpServer m_server;
    QList<Script> m_scripts;
    QList<StubRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
