#pragma once

// A TCP listener on 127.0.0.1 that stands in for a receipt printer: it
// records the bytes of every connection it accepts, on its own thread.

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>
#include <thread>

class ByteSink {
public:
    enum class Mode {
        /// Reads every connection to its end.
        record,
        /// Closes every connection at once without reading.
        closeAtOnce,
    };

    explicit ByteSink(Mode mode = Mode::record);
    ~ByteSink();
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    quint16 port() const { return m_port; }
    /// The bytes of each finished connection, in order.
    QList<QByteArray> received() const;
    /// Waits (up to kEventWait) until `count` connections have finished; on
    /// the app's thread its events go on meanwhile.
    bool waitForConnections(int count) const;

private:
    void serve();

    Mode m_mode;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    std::thread m_thread;
};

/// A loopback port that nothing listens on.
quint16 closedLoopbackPort();
