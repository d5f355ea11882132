#pragma once

// A callback bound to the lifetime of the object it touches: it runs only
// while that object exists, and does nothing once it is gone. Whatever keeps
// a callback past the moment it was handed over (an action run after a
// co_await, a dialog's answer, a controller that outlives its widgets) takes
// this type, so a lambda capturing a bare `this` cannot be stored unbound.

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

template <class... Args>
class BoundCallback {
public:
    BoundCallback() = default;
    /// `fn` runs only while `context` exists.
    template <class F>
    BoundCallback(QObject* context, F&& fn)
        : m_context(context)
        , m_fn(std::forward<F>(fn)) {}

    /// Runs the callback if its object still exists; false when it did not run.
    bool operator()(Args... args) const {
        if (!m_context || !m_fn) {
            return false;
        }
        m_fn(std::forward<Args>(args)...);
        return true;
    }
    explicit operator bool() const { return m_context && m_fn; }

private:
    QPointer<QObject> m_context;
    std::function<void(Args...)> m_fn;
};
