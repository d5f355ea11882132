#pragma once

// The timers behind the toasts' lifetimes. The app uses Qt timers; tests put
// a clock of their own in place and move its time by hand.

#include <QObject>

#include <functional>
#include <unordered_map>

class ToastClock {
public:
    virtual ~ToastClock() = default;

    /// Runs `action` once after `ms` milliseconds; gives an id for `cancel`.
    virtual int start(int ms, std::function<void()> action) = 0;
    /// Forgets a pending action; an unknown or spent id is ignored.
    virtual void cancel(int id) = 0;

    /// The clock the toasts use now.
    static ToastClock& current();
    /// Puts `clock` in place (nullptr restores the Qt clock). The caller keeps ownership.
    static void setCurrent(ToastClock* clock);
};

/// Milliseconds on Qt's single-shot timers.
class QtToastClock : public QObject, public ToastClock {
public:
    int start(int ms, std::function<void()> action) override;
    void cancel(int id) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::unordered_map<int, std::function<void()>> m_actions;
};
