#pragma once

// The auth service's work beside its requests: stamping an API key's last use
// and sending sign-in e-mails. Requests never wait for it. Each kind has its
// own few threads and a bounded queue, so that no caller can make threads,
// queued work or pooled connections grow: one thread stamps (one pooled
// connection at most), two send e-mails. Every copy of the service shares one
// set; the last copy to go stops it, dropping what still waits, cutting a
// sending short and joining the threads after their current task, so nothing
// of it outlives the service.

#include "lib/core/auth/api/repository.hpp"
#include "lib/core/support/bounded_workers.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace veltmark::auth {

class BackgroundTasks {
public:
    static constexpr std::size_t kStampThreads = 1;
    static constexpr std::size_t kStampQueue = 64;
    static constexpr std::size_t kMailThreads = 2;
    static constexpr std::size_t kMailQueue = 32;
    /// A key's uses within this time of its last stamp leave it as it is.
    static constexpr std::chrono::seconds kStampInterval{10};
    /// Keys whose last stamp is remembered at most. A new key that finds
    /// them all taken first makes the keys stamped longer ago than the
    /// interval forgotten; while none is, the new key's use goes unstamped.
    static constexpr std::size_t kTrackedKeys = 10000;

    /// The set of the process while any service holds it, else a new one.
    static std::shared_ptr<BackgroundTasks> shared();

    BackgroundTasks();
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    /// Stamps the key's last use beside the request, unless a stamp of the
    /// key is already waiting or running, the key was stamped less than
    /// `kStampInterval` ago, or the stamp queue is full: then the use goes
    /// unstamped.
    void stampAPIKeyUse(const Repository& repo, const std::string& keyId);

    /// Queues a sending; false when the e-mail queue is full. `send` is
    /// given a flag that turns true when the set stops, and should then give
    /// up soon.
    bool sendMail(std::function<void(const std::atomic<bool>& stop)> send);

private:
    struct Stamp {
        std::chrono::steady_clock::time_point at{};
        bool inFlight = false;
    };
    bool claimStamp(const std::string& keyId, std::chrono::steady_clock::time_point now);
    void endStamp(const std::string& keyId, bool done);

    std::mutex m_mutex;
    std::unordered_map<std::string, Stamp> m_stamps;
    std::atomic<bool> m_stopping{false};
    // Declared last: their threads are joined before the map above goes.
    BoundedWorkers m_stampWorkers;
    BoundedWorkers m_mailWorkers;
};

} // namespace veltmark::auth
