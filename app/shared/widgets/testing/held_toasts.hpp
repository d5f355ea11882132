#pragma once

// The toasts' clock for tests. A toast stays 3 s on the app's clock, which a
// busy machine may spend between two steps of a test; a test that is not
// about that lifetime holds the clock still, so every toast shown stays until
// the test moves the time (toasts shown can be counted and read however slow
// the machine), and a test about the lifetime moves it by hand.

#include "app/shared/widgets/toast_clock.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <map>

/// A clock whose time moves only when the test says so.
class ManualToastClock : public ToastClock {
public:
    int start(int ms, std::function<void()> action) override {
        const int id = ++m_lastId;
        m_pending.emplace(id, Pending{m_now + ms, std::move(action)});
        return id;
    }

    void cancel(int id) override { m_pending.erase(id); }

    /// Moves time forward, running what falls due in order, then the
    /// deletions that set off.
    void advance(int ms) {
        const qint64 until = m_now + ms;
        for (;;) {
            auto next = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->second.due <= until && (next == m_pending.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == m_pending.end()) {
                break;
            }
            m_now = next->second.due;
            auto action = std::move(next->second.action);
            m_pending.erase(next);
            action();
        }
        m_now = until;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Actions still waiting for their time.
    int pending() const { return static_cast<int>(m_pending.size()); }

private:
    struct Pending {
        qint64 due;
        std::function<void()> action;
    };
    qint64 m_now = 0;
    // Far from the small ids of Qt's timers, so a toast made on this clock
    // and cancelled on Qt's after the test cannot stop another toast's timer.
    int m_lastId = 1 << 30;
    std::map<int, Pending> m_pending;
};

/// Holds the toasts' clock still while it lives: every toast shown
/// meanwhile stays until `clock()` is moved.
class HeldToasts {
public:
    HeldToasts() { ToastClock::setCurrent(&m_clock); }
    ~HeldToasts() { ToastClock::setCurrent(nullptr); }
    HeldToasts(const HeldToasts&) = delete;
    HeldToasts& operator=(const HeldToasts&) = delete;

    ManualToastClock& clock() { return m_clock; }
    /// Lets every toast shown so far run its whole course and close.
    void runOut() { m_clock.advance(kLongerThanAnyToastMs); }

private:
    static constexpr int kLongerThanAnyToastMs = 60 * 60 * 1000;
    ManualToastClock m_clock;
};
