#pragma once

// A TCP relay on the loopback interface between the app's client and a real
// server, standing for a slow uplink: what the client sends goes on in
// pieces, a pause apart, and what the server sends comes back at once. When
// the server ends its side, the client's side ends too; when the server
// breaks the connection while the client still sends, the client's
// connection is reset, as it would be without the relay.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PacedRelay {
public:
    PacedRelay(int serverPort, std::size_t piece, std::chrono::milliseconds pause);
    ~PacedRelay();
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    int port() const { return m_port; }

private:
    struct Link;
    void accept();
    static void carry(Link& link, std::size_t piece, std::chrono::milliseconds pause);

    int m_serverPort;
    std::size_t m_piece;
    std::chrono::milliseconds m_pause;
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Link>> m_links;
    std::thread m_acceptor;
};
