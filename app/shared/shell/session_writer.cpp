/*
 * Queues session saves and deletions and runs them one at a time. save() and clear() wrap a
 * storage call in a function for enqueue(), which starts drain() if none is running and then waits
 * on that write's own done object. drain() takes writes from the front and signals each as it
 * ends.
 */
#include "app/shared/shell/session_writer.hpp"

#include "app/core/auth/ui/services/session_storage.hpp"

#include <QCoro/QCoroSignal>

#include <QPointer>

SessionWriter::SessionWriter(QObject* parent)
    : QObject(parent) {}

SessionWriter::~SessionWriter() {
    for (Write& write : m_queue) {
        write.done->markDone();
    }
}

// The writes are named, not built inside the co_await: g++ 12 destroys such
// temporaries twice.

QCoro::Task<void> SessionWriter::save(QString token, AuthBusiness business) {
    std::function<QCoro::Task<void>()> write = [token, business]() { return SessionStorage::saveSession(token, business); };
    co_await enqueue(std::move(write));
}

QCoro::Task<void> SessionWriter::clear() {
    std::function<QCoro::Task<void>()> write = []() { return SessionStorage::clearSession(); };
    co_await enqueue(std::move(write));
}

QCoro::Task<void> SessionWriter::enqueue(std::function<QCoro::Task<void>()> write) {
    // Shared with the queue, so the waiter outlives neither.
    auto done = std::make_shared<SessionWriteDone>();
    m_queue.push_back(Write{++m_nextTicket, std::move(write), done});
    if (!m_running) {
        drain();
    }
    // A write that finished without suspending was already signalled inside drain(); waiting for
    // its signal now would never end.
    if (!done->isDone()) {
        co_await qCoro(done.get(), &SessionWriteDone::done);
    }
}

QCoro::Task<void> SessionWriter::drain() {
    m_running = true;
    QPointer<SessionWriter> self(this);
    while (self && !self->m_queue.empty()) {
        // Moved into this coroutine's frame, so the running write outlives a deleted writer and
        // the destructor signals just the queued ones.
        Write next = std::move(self->m_queue.front());
        self->m_queue.pop_front();
        try {
            co_await next.run();
        } catch (...) {
            // The storage never fails; nothing may stop the queue.
        }
        next.done->markDone();
        if (!self) {
            co_return;
        }
        emit self->finished(next.ticket);
    }
    if (self) {
        self->m_running = false;
    }
}
