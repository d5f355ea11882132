/*
 * Hands out the clock that times the toasts: the override if one is set, else a shared Qt timer
 * clock built on first use.
 */
#include "app/shared/widgets/toast_clock.hpp"

#include <QTimerEvent>

namespace {

ToastClock* g_override = nullptr;

} // namespace

ToastClock& ToastClock::current() {
    if (g_override != nullptr) {
        return *g_override;
    }
    static QtToastClock clock;
    return clock;
}

void ToastClock::setCurrent(ToastClock* clock) {
    g_override = clock;
}

int QtToastClock::start(int ms, std::function<void()> action) {
    const int id = startTimer(ms, Qt::PreciseTimer);
    m_actions.emplace(id, std::move(action));
    return id;
}

void QtToastClock::cancel(int id) {
    if (m_actions.erase(id) > 0) {
        killTimer(id);
    }
}

void QtToastClock::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    // Qt timers repeat, so this one is stopped before its action runs.
    killTimer(id);
    const auto it = m_actions.find(id);
    if (it == m_actions.end()) {
        return;
    }
    auto action = std::move(it->second);
    // Erased before the call, so the action may itself start or cancel timers.
    m_actions.erase(it);
    action();
}
