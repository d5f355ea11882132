#pragma once

// The one path through which the app writes the session file. Saves and
// deletions run strictly one after another in the order they were asked
// for, so a save that was still waiting for the keyring can never land after
// a sign-out's deletion and bring the session back.

#include "app/core/auth/ui/models/auth_models.hpp"

#include <QObject>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>

/// Tells the one caller waiting for a write that it is done. Each write has
/// its own, signalled once: two writes that end in the same turn of the event
/// loop must not wake one waiter twice.
class SessionWriteDone : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void markDone() {
        m_done = true;
        emit done();
    }

signals:
    void done();

private:
    bool m_done = false;
};

class SessionWriter : public QObject {
    Q_OBJECT
public:
    explicit SessionWriter(QObject* parent = nullptr);
    /// Writes still queued are dropped; their callers stop waiting.
    ~SessionWriter() override;

    /// Queues a save; the task ends when this save has been written.
    QCoro::Task<void> save(QString token, AuthBusiness business);
    /// Queues the deletion; the task ends when the file is gone.
    QCoro::Task<void> clear();
    /// Queued or running writes.
    int pending() const { return static_cast<int>(m_queue.size()) + (m_running ? 1 : 0); }

signals:
    void finished(quint64 ticket);

private:
    QCoro::Task<void> enqueue(std::function<QCoro::Task<void>()> write);
    QCoro::Task<void> drain();

    struct Write {
        quint64 ticket = 0;
        std::function<QCoro::Task<void>()> run;
        std::shared_ptr<SessionWriteDone> done;
    };
    std::deque<Write> m_queue;
    bool m_running = false;
    quint64 m_nextTicket = 0;
};
