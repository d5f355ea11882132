#pragma once

// Runs a client call to its end on the test's event loop and tells how it failed.

#include "app/core/backend/api_errors.hpp"

#include <QEventLoop>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

/// Waits for the call in a nested event loop and gives its result or
/// rethrows its failure (QCoro::waitFor never returns when a task throws).
template <class T>
T run(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    Slot result{};
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
            } else {
                result = co_await std::move(inner);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner(std::move(task));
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

/// The failure a call ended with; null when it succeeded.
template <class T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    try {
        run(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

/// The text a page would show for the failure.
inline QString textOf(std::exception_ptr failure) {
    if (!failure) {
        return QStringLiteral("<no failure>");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("<unknown failure>");
    }
}

/// The failure as an E, when it is one.
template <class E>
std::optional<E> as(std::exception_ptr failure) {
    if (!failure) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}
