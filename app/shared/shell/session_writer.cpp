#include "app/shared/shell/session_writer.hpp"

#include "app/core/auth/ui/services/session_storage.hpp"

#include <QCoro/QCoroSignal>

#include <QPointer>

SessionWriter::SessionWriter(QObject* parent)
    : QObject(parent) {}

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
    const quint64 ticket = ++m_nextTicket;
    m_queue.emplace_back(ticket, std::move(write));
    if (!m_running) {
        drain();
    }
    QPointer<SessionWriter> self(this);
    while (self && self->m_doneTicket < ticket) {
        co_await qCoro(self.data(), &SessionWriter::finished);
    }
}

QCoro::Task<void> SessionWriter::drain() {
    m_running = true;
    QPointer<SessionWriter> self(this);
    while (self && !self->m_queue.empty()) {
        auto [ticket, write] = std::move(self->m_queue.front());
        self->m_queue.pop_front();
        try {
            co_await write();
        } catch (...) {
            // The storage never fails; nothing may stop the queue.
        }
        if (!self) {
            co_return;
        }
        self->m_doneTicket = ticket;
        emit self->finished(ticket);
    }
    if (self) {
        self->m_running = false;
    }
}
