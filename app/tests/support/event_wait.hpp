#pragma once

// How long a test waits for something it needs to happen (a state, a
// signal, a row, a log line, a process) before calling it missing. The bound
// is far beyond what any run takes, a sanitizer build on half of a busy core
// included: a test fails because the event never came, never because the
// machine was slow. No test bounds how long the work itself takes.
//
// Qt's QTRY_* checks without a timeout of their own would give up after 5 s;
// with this header they wait kEventWaitMs, and say at once when it passed
// (Qt's own form then waits twice as long again to report how late it was).
// A QSignalSpy is waited for with `spy.wait(kEventWaitMs)`.

#include <QTest>

#include <chrono>

inline constexpr int kEventWaitMs = 120000;
inline constexpr std::chrono::milliseconds kEventWait{kEventWaitMs};

/// Processes events until `done()` holds; false when it still does not
/// after kEventWait.
template <class Predicate>
bool waitForEvent(Predicate done) {
    return QTest::qWaitFor([&done]() -> bool { return static_cast<bool>(done()); }, kEventWaitMs);
}

#define VELTMARK_TRY_UNTIL(expr) waitForEvent([&]() -> bool { return static_cast<bool>(expr); })

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr)                                                                                              \
    do {                                                                                                               \
        VELTMARK_TRY_UNTIL(expr);                                                                                      \
        QVERIFY(expr);                                                                                                 \
    } while (false)

#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, message)                                                                                    \
    do {                                                                                                               \
        VELTMARK_TRY_UNTIL(expr);                                                                                      \
        QVERIFY2(expr, message);                                                                                       \
    } while (false)

#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected)                                                                                   \
    do {                                                                                                               \
        VELTMARK_TRY_UNTIL((expr) == (expected));                                                                      \
        QCOMPARE(expr, expected);                                                                                      \
    } while (false)
