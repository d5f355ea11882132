#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltmark {

/// A fixed number of threads working off a bounded queue of tasks. Tasks that
/// do not fit are refused rather than waited for, so a burst costs at most
/// `capacity` queued tasks and `threads` concurrent ones.
class BoundedWorkers {
public:
    BoundedWorkers(std::size_t threads, std::size_t capacity);
    /// Drops the tasks still waiting and joins the threads after their
    /// current task.
    ~BoundedWorkers();
    BoundedWorkers(const BoundedWorkers&) = delete;
    BoundedWorkers& operator=(const BoundedWorkers&) = delete;

    /// Queues the task; false when the queue is full.
    bool post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_capacity;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace veltmark
