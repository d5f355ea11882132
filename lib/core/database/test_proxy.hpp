#pragma once

// A TCP proxy for tests that stands between the client and PostgreSQL and can
// reset connections on demand, the way a restarted server or a broken network
// would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::db::testsupport {

class ResetProxy {
public:
    explicit ResetProxy(int targetPort) : m_targetPort(targetPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(0);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 64) != 0) {
            throw std::runtime_error("proxy: bind failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { loop(); });
    }

    ~ResetProxy() {
        m_stop = true;
        m_thread.join();
        for (Pair& p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        ::close(m_listen);
    }

    int port() const { return m_port; }

    /// Resets the next `times` connections whose client sends `marker`,
    /// before the data reaches the server.
    void resetOnMarker(std::string marker, int times) {
        std::lock_guard lock(m_mutex);
        m_marker = std::move(marker);
        m_markerTimes = times;
    }

    /// Holds back what the next connection whose client sends `marker` sends,
    /// the marker's bytes included, until `releaseHeld`; once.
    void holdOnMarker(std::string marker) {
        std::lock_guard lock(m_mutex);
        m_holdMarker = std::move(marker);
    }
    /// True while a connection's bytes are held back.
    bool holding() const { return m_holding; }
    /// Sends on what was held back, and what follows.
    void releaseHeld() { m_release = true; }

    /// Resets every connection open now.
    void resetAll() {
        m_resetAll = true;
        while (m_resetAll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int resets() const { return m_resets; }
    /// Connections that opened with a cancel request (libpq's `PQcancel`).
    int cancelRequests() const { return m_cancels; }

private:
    struct Pair {
        int client;
        int server;
        std::string tail; // the client's last bytes, for markers split across reads
        bool held = false;
        std::string pending; // held back from the server
        bool opened = false; // its first bytes were seen
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    static bool sendAll(int fd, const char* data, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0) {
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    void reset(Pair& p) {
        linger l{1, 0}; // close with RST instead of FIN
        ::setsockopt(p.client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::setsockopt(p.server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(p.client);
        ::close(p.server);
        p.client = p.server = -1;
        ++m_resets;
    }

    void loop() {
        while (!m_stop) {
            if (m_resetAll) {
                for (Pair& p : m_pairs) {
                    reset(p);
                }
                m_pairs.clear();
                m_resetAll = false;
            }
            if (m_release) {
                for (Pair& p : m_pairs) {
                    if (p.held) {
                        p.held = false;
                        if (!sendAll(p.server, p.pending.data(), p.pending.size())) {
                            reset(p);
                        }
                        p.pending.clear();
                    }
                }
                std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
                m_holding = false;
                m_release = false;
            }
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                int client = ::accept(m_listen, nullptr, nullptr);
                int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in addr = loopback(m_targetPort);
                if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                    m_pairs.push_back({client, server, {}});
                } else {
                    ::close(client);
                    ::close(server);
                }
                continue; // the pair list changed under the poll set
            }
            for (std::size_t i = 0; i < m_pairs.size(); ++i) {
                Pair& p = m_pairs[i];
                const pollfd& c = fds[1 + 2 * i];
                const pollfd& s = fds[2 + 2 * i];
                char buf[65536];
                if (c.revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
                    if (n <= 0) {
                        reset(p);
                        continue;
                    }
                    if (!p.opened) {
                        // A cancel request: length 16, code 80877102.
                        static constexpr unsigned char kCancel[8] = {0, 0, 0, 16, 0x04, 0xd2, 0x16, 0x2e};
                        p.opened = true;
                        m_cancels += n >= 8 && std::memcmp(buf, kCancel, 8) == 0 ? 1 : 0;
                    }
                    if (p.held || holdSeen(std::string_view(buf, static_cast<std::size_t>(n)))) {
                        p.held = true;
                        m_holding = true;
                        p.pending.append(buf, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (markerSeen(p, std::string_view(buf, static_cast<std::size_t>(n)))) {
                        reset(p);
                        continue;
                    }
                    if (!sendAll(p.server, buf, static_cast<std::size_t>(n))) {
                        reset(p);
                        continue;
                    }
                }
                if (s.revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                    if (n <= 0 || !sendAll(p.client, buf, static_cast<std::size_t>(n))) {
                        reset(p);
                        continue;
                    }
                }
            }
            std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
        }
    }

    /// A marker to hold on, whole within one read, seen: the hold is spent.
    bool holdSeen(std::string_view data) {
        std::lock_guard lock(m_mutex);
        if (m_holdMarker.empty() || data.find(m_holdMarker) == std::string_view::npos) {
            return false;
        }
        m_holdMarker.clear();
        return true;
    }

    bool markerSeen(Pair& p, std::string_view data) {
        std::lock_guard lock(m_mutex);
        if (m_markerTimes <= 0 || m_marker.empty()) {
            return false;
        }
        std::string window = p.tail + std::string(data);
        p.tail = window.substr(window.size() > m_marker.size() ? window.size() - m_marker.size() : 0);
        if (window.find(m_marker) == std::string::npos) {
            return false;
        }
        --m_markerTimes;
        return true;
    }

    int m_targetPort;
    int m_listen = -1;
    int m_port = 0;
    std::vector<Pair> m_pairs; // only the proxy's thread touches it
    std::mutex m_mutex;
    std::string m_marker;
    int m_markerTimes = 0;
    std::string m_holdMarker;
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_resetAll{false};
    std::atomic<int> m_resets{0};
    std::atomic<int> m_cancels{0};
    std::thread m_thread;
};

/// The URI with its host and port replaced by 127.0.0.1 and `port`.
inline std::string throughPort(const std::string& url, int port) {
    const std::size_t scheme = url.find("://") + 3;
    const std::size_t end = url.find_first_of("/?", scheme);
    const std::string authority = url.substr(scheme, end - scheme);
    const std::size_t at = authority.rfind('@');
    const std::string user = at == std::string::npos ? "" : authority.substr(0, at + 1);
    return url.substr(0, scheme) + user + "127.0.0.1:" + std::to_string(port) +
           (end == std::string::npos ? "" : url.substr(end));
}

/// The port of the URI's authority (5432 when it names none).
inline int portOf(const std::string& url) {
    const std::size_t scheme = url.find("://") + 3;
    const std::size_t end = url.find_first_of("/?", scheme);
    const std::string authority = url.substr(scheme, end - scheme);
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon < authority.rfind('@') + 1) {
        return 5432;
    }
    return std::stoi(authority.substr(colon + 1));
}

} // namespace veltmark::db::testsupport
