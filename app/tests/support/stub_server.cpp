/*
 * Plays an HTTP server from a queue of scripts: each scripting call appends one, and a request
 * takes the oldest once it has arrived whole. Bytes gather per socket in m_buffers until head and
 * body are complete; the request is then recorded before its answer is written. All of it is
 * driven by socket signals and timers, so the event loop has to run while a test waits for an
 * answer.
 */
#include "app/tests/support/stub_server.hpp"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

QByteArray StubRequest::query() const {
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QJsonObject StubRequest::json() const {
    return QJsonDocument::fromJson(body).object();
}

StubServer::StubServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &StubServer::onConnection);
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
}

StubServer::~StubServer() {
    m_server.close();
}

void StubServer::reply(int status, const QByteArray& body, const QByteArray& contentType) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Stub\r\n";
    raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    raw += body;
    m_scripts.append(Script{Script::Raw, raw});
}

void StubServer::replyRaw(const QByteArray& raw) {
    m_scripts.append(Script{Script::Raw, raw});
}

void StubServer::replyInPieces(const QByteArray& raw, int pieces) {
    // At least one piece, because onReadable divides by this count.
    m_scripts.append(Script{Script::Raw, raw, std::max(1, pieces)});
}

void StubServer::stall() {
    m_scripts.append(Script{Script::Stall, {}});
}

void StubServer::closeWithoutAnswer() {
    m_scripts.append(Script{Script::Close, {}});
}

void StubServer::clear() {
    m_scripts.clear();
    m_requests.clear();
}

void StubServer::onConnection() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Needs a non-empty list. Each round sends the first piece and hands the rest to a timer bound to
// the socket, so a socket deleted meanwhile cancels it.
void StubServer::writePieces(QTcpSocket* socket, QList<QByteArray> pieces) {
    socket->write(pieces.takeFirst());
    socket->flush();
    if (pieces.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    // A pause between pieces, so that each reaches the client on its own.
    QTimer::singleShot(100, socket, [socket, pieces] { writePieces(socket, pieces); });
}

void StubServer::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    StubRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const int length = request.headers.value("content-length", "0").toInt();
    // The 4 is the blank line ending the head: a head of 50 bytes with a Content-Length of 10
    // waits for 64 bytes.
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    // This ends the life of the `buffer` reference, so the body is copied out first.
    m_buffers.remove(socket);
    m_requests.append(request);

    // With nothing scripted, the empty Raw script becomes the 200 answer with `{}` below.
    const Script script = m_scripts.isEmpty() ? Script{Script::Raw, {}} : m_scripts.takeFirst();
    switch (script.kind) {
    case Script::Raw: {
        QByteArray raw = script.raw;
        if (raw.isEmpty()) {
            raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        }
        QList<QByteArray> pieces;
        // Rounded up, so no bytes are left over: 10 bytes in 3 pieces go as 4, 4 and 2. A short
        // answer may need fewer pieces than asked.
        const qsizetype size = (raw.size() + script.pieces - 1) / script.pieces;
        for (qsizetype at = 0; at < raw.size(); at += size) {
            pieces.append(raw.mid(at, size));
        }
        writePieces(socket, pieces);
        break;
    }
    case Script::Stall:
        break;
    case Script::Close:
        socket->abort();
        socket->deleteLater();
        break;
    }
}
