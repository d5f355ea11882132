/*
 * Tasks pass from `post` through one queue to threads looping in `run`; a single mutex guards the
 * queue and the stop flag, which the destructor sets before it wakes and joins them.
 */
#include "lib/core/support/bounded_workers.hpp"

#include "lib/core/support/log.hpp"

#include <exception>

namespace veltmark {

BoundedWorkers::BoundedWorkers(std::size_t threads, std::size_t capacity) : m_capacity(capacity) {
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { run(); });
    }
}

BoundedWorkers::~BoundedWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
}

bool BoundedWorkers::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_tasks.size() >= m_capacity) {
            return false;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void BoundedWorkers::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping) {
                return;
            }
            // Taken under the lock but run outside it, so a long task holds up neither `post` nor
            // the other threads.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An exception leaving a thread's function would end the whole process through
        // std::terminate.
        try {
            task();
        } catch (const std::exception& e) {
            log::info("background task failed: {}", e.what());
        } catch (...) {
            log::line("background task failed");
        }
    }
}

} // namespace veltmark
