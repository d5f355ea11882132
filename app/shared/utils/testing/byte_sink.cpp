#include "app/shared/utils/testing/byte_sink.hpp"

#include "app/tests/support/event_wait.hpp"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listenLoopback(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

ByteSink::ByteSink(Mode mode) : m_mode(mode) {
    m_listener = listenLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

ByteSink::~ByteSink() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QList<QByteArray> ByteSink::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ByteSink::waitForConnections(int count) const {
    const auto until = std::chrono::steady_clock::now() + kEventWait;
    while (std::chrono::steady_clock::now() < until) {
        if (received().size() >= count) {
            return true;
        }
        // The app's own thread goes on with its events meanwhile: a print
        // started by the page runs there.
        if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QThread::msleep(5);
    }
    return received().size() >= count;
}

void ByteSink::serve() {
    while (!m_stop) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        QByteArray bytes;
        if (m_mode == Mode::closeAtOnce) {
            // A reset, as from a printer that drops the connection.
            const linger hard{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else {
            char buffer[65536];
            while (!m_stop) {
                pollfd reading{client, POLLIN, 0};
                if (::poll(&reading, 1, 50) <= 0) {
                    continue;
                }
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                bytes.append(buffer, n);
            }
        }
        ::close(client);
        std::lock_guard lock(m_mutex);
        m_received.append(bytes);
    }
}

quint16 closedLoopbackPort() {
    quint16 port = 0;
    const int fd = listenLoopback(port);
    ::close(fd);
    return port;
}
