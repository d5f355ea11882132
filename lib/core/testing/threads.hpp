#pragma once

// Threads a test starts. Each is joined before the test goes on past its
// scope, also when an assertion returns early or the test throws, and what a
// thread throws is a failure of the running test, never std::terminate:
//
//   std::atomic<bool> stop{false};
//   vt::TestThreads clients([&] { stop = true; });
//   for (int i = 0; i < 8; ++i) {
//       clients.start([&, i] { while (!stop) { ... } });
//   }
//   ASSERT_TRUE(...);   // returning here still stops and joins the clients
//   stop = true;
//   clients.join();
//
// Declare the group after everything its threads touch, so that it is gone
// (and its threads with it) first.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace veltmark::testing {

/// `body` wrapped so that what it throws is reported as a failure of the
/// running test instead of leaving the thread (or destructor) that runs it.
template <typename F>
auto reportingThrows(F body) {
    return [body = std::move(body)](auto&&... args) mutable {
        try {
            body(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "a test's thread or clean-up threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "a test's thread or clean-up threw";
        }
    };
}

class TestThreads {
public:
    /// `stop`, when given, tells threads that run until told to end; it is
    /// called when the group goes with threads still running, before they
    /// are joined.
    explicit TestThreads(std::function<void()> stop = {}) : m_stop(std::move(stop)) {}
    ~TestThreads() {
        if (!m_threads.empty() && m_stop) {
            reportingThrows(m_stop)();
        }
        join();
    }
    TestThreads(const TestThreads&) = delete;
    TestThreads& operator=(const TestThreads&) = delete;

    /// Runs `body(args...)` on a thread of its own.
    template <typename F, typename... Args>
    void start(F body, Args... args) {
        m_threads.emplace_back(reportingThrows(std::move(body)), std::move(args)...);
    }

    /// Waits for every thread started so far.
    void join() {
        for (auto& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

private:
    std::function<void()> m_stop;
    std::vector<std::thread> m_threads;
};

/// Runs `done` when the scope ends however it ends: releases what a thread
/// or task of the test waits for before that thread is waited for.
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> done) : m_done(std::move(done)) {}
    ~AtScopeEnd() { reportingThrows(m_done)(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> m_done;
};

} // namespace veltmark::testing
