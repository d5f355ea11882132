/*
 * Turns raw bytes on local TCP connections into one parsed request per connection. Each new socket
 * gets a time limit and feeds its bytes to onReadable, which gathers them until the blank line
 * that ends the head, then calls the handler with a LoopbackRequest. The handler answers through
 * that object, at once or later, while malformed or oversized heads are answered here without
 * reaching it. Progress is stored on the socket itself as properties, and m_sockets lets close()
 * find the connections still open.
 */
#include "app/core/auth/ui/services/loopback_listener.hpp"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Status";
    }
}

void writeAnswer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    // The length counts bytes, not characters: "Request too large" gives 17.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Referrer-Policy: no-referrer\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    // Closes only after the queued answer has been sent; abort() here would discard it.
    socket->disconnectFromHost();
}

} // namespace

LoopbackRequest::LoopbackRequest(QByteArray method, QString path, QUrlQuery query, QTcpSocket* socket)
    : m_method(std::move(method))
    , m_path(std::move(path))
    , m_query(std::move(query))
    , m_socket(socket) {}

// A key that is present but empty, as in "?code=", gives an empty string, not none. For a repeated
// key the first value counts.
std::optional<QString> LoopbackRequest::value(const QString& key) const {
    if (!m_query.hasQueryItem(key)) {
        return std::nullopt;
    }
    return m_query.queryItemValue(key, QUrl::FullyDecoded).trimmed();
}

// The first answer starts closing the socket, so it leaves ConnectedState and a second call does
// nothing.
void LoopbackRequest::respond(int status, const QByteArray& contentType, const QByteArray& body) const {
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        writeAnswer(m_socket, status, contentType, body);
    }
}

LoopbackListener::LoopbackListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackListener::onNewConnection);
    connect(&m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        emit failed(m_server.errorString());
    });
}

LoopbackListener::~LoopbackListener() {
    close();
}

bool LoopbackListener::listen(quint16 port, QString* error) {
    // Only this computer may reach the listener: the token arrives on it.
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        if (error != nullptr) {
            *error = m_server.errorString();
        }
        return false;
    }
    return true;
}

// After listening on port 0 this gives the port the system picked; it is 0 while not listening.
quint16 LoopbackListener::port() const {
    return m_server.serverPort();
}

void LoopbackListener::close() {
    m_server.close();
    // abort() emits disconnected at once, and that handler removes from m_sockets, so the loop
    // walks a copy.
    const auto sockets = m_sockets;
    m_sockets.clear();
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void LoopbackListener::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_sockets.append(socket);
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] { socket->abort(); });
        limit->start(kHeadLimit);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_sockets.removeAll(socket);
            socket->deleteLater();
        });
        // Bytes may have arrived with the connection itself.
        if (socket->bytesAvailable() > 0) {
            onReadable(socket);
        }
    }
}

void LoopbackListener::onReadable(QTcpSocket* socket) {
    if (socket->property("veltmarkHandled").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("veltmarkHead").toByteArray() + socket->readAll();
    // The search covers all bytes so far, so an end mark split across two reads is still found.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxHeadBytes) {
            socket->setProperty("veltmarkHandled", true);
            writeAnswer(socket, 431, "text/plain; charset=utf-8", "Request too large");
            return;
        }
        socket->setProperty("veltmarkHead", buffer);
        return;
    }
    // Set before the handler runs, so bytes arriving later, such as a body, are dropped and the
    // handler is not called twice.
    socket->setProperty("veltmarkHandled", true);
    socket->setProperty("veltmarkHead", QVariant());
    // The head is in; the answer may take as long as its owner needs.
    if (auto* limit = socket->findChild<QTimer*>()) {
        limit->stop();
    }

    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    // "GET /cb?code=a+b HTTP/1.1" splits into three parts and yields path "/cb" and query
    // "code=a%20b"; a real plus sent as "%2B" is untouched.
    if (parts.size() != 3 || !parts[1].startsWith('/')) {
        writeAnswer(socket, 400, "text/plain; charset=utf-8", "Bad request");
        return;
    }
    const QByteArray target = parts[1];
    const qsizetype mark = target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? target : target.left(mark);
    QByteArray rawQuery = mark < 0 ? QByteArray() : target.mid(mark + 1);
    // Query values may come form-encoded, with "+" for a blank.
    rawQuery.replace('+', "%20");
    const QString path = QUrl::fromPercentEncoding(rawPath);
    const QUrlQuery query(QString::fromLatin1(rawQuery));
    if (m_handler) {
        m_handler(LoopbackRequest(parts[0], path, query, socket));
    }
}
