#include "lib/core/auth/api/services/background.hpp"

#include <iterator>

namespace veltmark::auth {

std::shared_ptr<BackgroundTasks> BackgroundTasks::shared() {
    static std::mutex mutex;
    static std::weak_ptr<BackgroundTasks> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<BackgroundTasks> tasks = current.lock();
    if (!tasks) {
        tasks = std::make_shared<BackgroundTasks>();
        current = tasks;
    }
    return tasks;
}

BackgroundTasks::BackgroundTasks()
    : m_stampWorkers(kStampThreads, kStampQueue), m_mailWorkers(kMailThreads, kMailQueue) {}

// The workers, declared last, are joined after this has told a sending to
// stop.
BackgroundTasks::~BackgroundTasks() {
    m_stopping = true;
}

bool BackgroundTasks::claimStamp(const std::string& keyId, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto found = m_stamps.find(keyId);
    if (found == m_stamps.end()) {
        if (m_stamps.size() >= kTrackedKeys) {
            for (auto it = m_stamps.begin(); it != m_stamps.end();) {
                it = !it->second.inFlight && now - it->second.at >= kStampInterval ? m_stamps.erase(it) : std::next(it);
            }
            if (m_stamps.size() >= kTrackedKeys) {
                return false;
            }
        }
        m_stamps.emplace(keyId, Stamp{now, true});
        return true;
    }
    Stamp& stamp = found->second;
    if (stamp.inFlight || now - stamp.at < kStampInterval) {
        return false;
    }
    stamp = Stamp{now, true};
    return true;
}

void BackgroundTasks::endStamp(const std::string& keyId, bool done) {
    std::lock_guard lock(m_mutex);
    auto found = m_stamps.find(keyId);
    if (found == m_stamps.end()) {
        return;
    }
    if (done) {
        found->second.inFlight = false;
    } else {
        // Not queued: the next use may stamp at once.
        m_stamps.erase(found);
    }
}

void BackgroundTasks::stampAPIKeyUse(const Repository& repo, const std::string& keyId) {
    if (!claimStamp(keyId, std::chrono::steady_clock::now())) {
        return;
    }
    // The task holds its own copy of the repository (and so the pool); the
    // threads are joined before this object goes, so `this` outlives it.
    bool queued = m_stampWorkers.post([this, repo = Repository(repo), keyId]() mutable {
        try {
            repo.touchAPIKey(keyId);
        } catch (...) {
        }
        endStamp(keyId, true);
    });
    if (!queued) {
        endStamp(keyId, false);
    }
}

bool BackgroundTasks::sendMail(std::function<void(const std::atomic<bool>& stop)> send) {
    return m_mailWorkers.post([this, send = std::move(send)] { send(m_stopping); });
}

} // namespace veltmark::auth
