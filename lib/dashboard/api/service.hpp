#pragma once

// The dashboard service: resolves the period, answers recent summaries from a
// process-wide cache (15 seconds per entry, keyed by business, period name and
// bounds), and computes the others. The cache is guarded by a reader-writer
// lock that is never held while a summary is computed.

#include "lib/core/database/database.hpp"
#include "lib/dashboard/api/models.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace veltmark::dashboard {

/// The current time; the system clock outside tests.
using Clock = std::function<timefmt::TimePoint()>;

/// How long a summary is answered from memory.
inline constexpr std::chrono::seconds kCacheLifetime{15};
/// Above this many entries the cache is dropped whole at the next store.
inline constexpr std::size_t kCacheLimit = 100;

class Service {
public:
    Service(std::shared_ptr<db::Pool> pool, Clock clock);

    /// The summary of the named period ("this_month", "last_month",
    /// "specific_date" with `start`, "date_range" with both dates) with its
    /// period filled in; the current month when the name or dates cannot be used.
    Summary summary(std::string_view businessId, std::string_view period, std::string_view start,
                    std::string_view end);

private:
    struct CacheEntry {
        Summary summary;
        timefmt::TimePoint cachedAt{};
    };

    std::optional<Summary> cached(const std::string& key);
    void store(const std::string& key, const Summary& summary);

    std::shared_ptr<db::Pool> m_pool;
    Clock m_now;
    std::shared_mutex m_cacheMutex;
    std::map<std::string, CacheEntry> m_cache;
};

} // namespace veltmark::dashboard
