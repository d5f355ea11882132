#pragma once

// A result that is completed at most once and awaited by one coroutine: the
// sign-in attempt's token, a dialog's answer. Its state is shared, so the
// awaiting coroutine keeps it alive even when whoever completes it goes away.

#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

/// Tells the awaiting coroutine that the result is in.
class PendingResultSignal : public QObject {
    Q_OBJECT
signals:
    void completed();
};

template <class T>
class PendingResult {
public:
    PendingResult()
        : m_state(std::make_shared<State>()) {}

    bool isPending() const { return !m_state->value && !m_state->error; }

    /// Completes the result; false (and nothing changes) when it was already complete.
    bool complete(T value) {
        if (!isPending()) {
            return false;
        }
        m_state->value = std::move(value);
        emit m_state->signal.completed();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (!isPending()) {
            return false;
        }
        m_state->error = std::move(error);
        emit m_state->signal.completed();
        return true;
    }

    /// The value once complete, or the failure rethrown.
    QCoro::Task<T> result() const {
        const std::shared_ptr<State> state = m_state;
        if (!state->value && !state->error) {
            co_await qCoro(&state->signal, &PendingResultSignal::completed);
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        // A copy: QCoro moves from a co_returned lvalue.
        T value = *state->value;
        co_return value;
    }

private:
    struct State {
        PendingResultSignal signal;
        std::optional<T> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> m_state;
};
