/*
 * Carries TCP connections from a listener on a free loopback port to the server's port, slowing
 * the client's direction. One thread accepts; each connection that reaches the server gets a Link
 * and a thread running carry, which starts a second thread for the server's answers. Both
 * directions share the Link's sockets and its serverBroke flag, which decides whether the client's
 * connection ends in a reset. Links stay in m_links until the relay is destroyed, which stops the
 * acceptor first and then joins their threads.
 */
#include "app/tests/support/paced_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// send may take just part of the data, so the loop goes on with the rest; MSG_NOSIGNAL turns a
// broken connection into a false result instead of a SIGPIPE that could end the process.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Ends the connection with a reset, keeping the descriptor.
void reset(int fd) {
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(fd, &unspecified, sizeof unspecified);
}

} // namespace

struct PacedRelay::Link {
    int client = -1;
    int server = -1;
    std::atomic<bool> serverBroke{false};
    std::thread thread;

    ~Link() {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        // The shutdowns wake a recv or send blocked in carry, and the join comes before the closes
        // so that no thread uses a descriptor number the system may have given out again.
        if (thread.joinable()) {
            thread.join();
        }
        ::close(client);
        ::close(server);
    }
};

PacedRelay::PacedRelay(int serverPort, std::size_t piece, std::chrono::milliseconds pause)
    : m_serverPort(serverPort), m_piece(piece), m_pause(pause) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Inherited by the accepted connections: what the client has sent and
    // the relay has not passed on waits mostly in the client's own system.
    const int small = 16 * 1024;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Port 0 lets the system pick a free port, which getsockname then reads back for port().
    sockaddr_in addr = loopback(0);
    socklen_t size = sizeof addr;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        ::close(m_listener);
        throw std::runtime_error("the relay cannot listen");
    }
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

PacedRelay::~PacedRelay() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    ::shutdown(m_listener, SHUT_RDWR); // ends the wait for a connection
    m_acceptor.join();
    ::close(m_listener);
    m_links.clear();
}

void PacedRelay::accept() {
    for (;;) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in server = loopback(m_serverPort);
        if (::connect(link->server, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
            continue; // the client's connection closes with the link
        }
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        // Stays valid after the move below, which hands over the pointer and leaves the Link where
        // it is.
        Link& carried = *link;
        carried.thread = std::thread([&carried, piece = m_piece, pause = m_pause] { carry(carried, piece, pause); });
        m_links.push_back(std::move(link));
    }
}

void PacedRelay::carry(Link& link, std::size_t piece, std::chrono::milliseconds pause) {
    // The server's bytes go back at once.
    std::thread down([&link] {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(link.server, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                // Broken: the client's side is reset once its sending stops.
                link.serverBroke = true;
                ::shutdown(link.client, SHUT_RD);
                return;
            }
            if (n == 0) {
                ::shutdown(link.client, SHUT_WR);
                return;
            }
            if (!sendAll(link.client, buffer.data(), static_cast<std::size_t>(n))) {
                return;
            }
        }
    });
    // The client's go on a piece at a time.
    std::vector<char> buffer(piece);
    // Each round passes on at most piece bytes and then pauses: 4096 bytes with 100 ms give about
    // 40 KB a second at most. piece must be above 0, as recv into an empty buffer returns 0, which
    // reads as the client's end.
    for (;;) {
        const ssize_t n = ::recv(link.client, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            ::shutdown(link.server, SHUT_WR);
            break;
        }
        if (!sendAll(link.server, buffer.data(), static_cast<std::size_t>(n))) {
            link.serverBroke = true;
            ::shutdown(link.server, SHUT_RDWR);
            break;
        }
        std::this_thread::sleep_for(pause); // the pace of the uplink
    }
    // After this join both directions have ended, so serverBroke is final and neither thread still
    // uses the client's socket when it is reset.
    down.join();
    if (link.serverBroke) {
        reset(link.client);
    }
}
