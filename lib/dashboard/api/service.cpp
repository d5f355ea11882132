/*
 * Turns a request into a resolved period and a key, answers from the cache when it can, and
 * otherwise has the repository compute the summary, fills in its period and stores it. Requests
 * share the map: lookups take its mutex together, removals and stores alone. Two requests that
 * miss the same key at once both compute, and the later store replaces the earlier.
 */
#include "lib/dashboard/api/service.hpp"

#include "lib/core/support/text.hpp"
#include "lib/dashboard/api/period.hpp"
#include "lib/dashboard/api/repository.hpp"

#include <fmt/format.h>

#include <mutex>
#include <utility>

namespace veltmark::dashboard {

Service::Service(std::shared_ptr<db::Pool> pool, Clock clock) : m_pool(std::move(pool)), m_now(std::move(clock)) {}

Summary Service::summary(std::string_view businessId, std::string_view period, std::string_view start,
                         std::string_view end) {
    const timefmt::TimePoint now = m_now();
    const Period p = resolvePeriod(period, start, end, now);
    const int year = localYear(now);
    // The trimmed, lower-case name lets " Last_Month " and "last_month" share an entry.
    const std::string key = fmt::format("{}|{}|{}|{}", businessId, text::toLower(text::trim(period)),
                                        rfc3339Seconds(p.start, p.utc), rfc3339Seconds(p.end, p.utc));
    if (auto hit = cached(key)) {
        return std::move(*hit);
    }

    Summary summary = repository::summary(*m_pool, businessId, p, year);
    summary.period = PeriodSummary{p.label, rfc3339Seconds(p.start, p.utc), lastInstantBefore(p.end, p.utc), year};
    store(key, summary);
    return summary;
}

std::optional<Summary> Service::cached(const std::string& key) {
    {
        std::shared_lock lock(m_cacheMutex);
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            return std::nullopt;
        }
        if (m_now() - it->second.cachedAt <= kCacheLifetime) {
            return it->second.summary;
        }
    }
    // Stale: removed, unless another request stored a fresh one meanwhile.
    std::unique_lock lock(m_cacheMutex);
    auto it = m_cache.find(key);
    if (it != m_cache.end() && m_now() - it->second.cachedAt > kCacheLifetime) {
        m_cache.erase(it);
    }
    return std::nullopt;
}

void Service::store(const std::string& key, const Summary& summary) {
    const timefmt::TimePoint now = m_now();
    std::unique_lock lock(m_cacheMutex);
    // Checked before the insert, so the map can reach 101 entries; the store after that clears it
    // and leaves one.
    if (m_cache.size() > kCacheLimit) {
        m_cache.clear();
    }
    m_cache[key] = CacheEntry{summary, now};
}

} // namespace veltmark::dashboard
