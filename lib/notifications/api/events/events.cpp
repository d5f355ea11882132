#include "lib/notifications/api/events/events.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"
#include "lib/notifications/api/events/sql.hpp"
#include "lib/notifications/api/events/workers.hpp"

#include <algorithm>
#include <chrono>

namespace veltmark::notifications::events {

namespace {

constexpr std::chrono::seconds kEventLimit{8};
// Two workers keep event writing to two pooled connections at most; the queue
// absorbs bursts of writes.
constexpr std::size_t kWorkerThreads = 2;
constexpr std::size_t kQueueCapacity = 256;

template <typename F>
auto step(std::string_view operation, F&& f) {
    try {
        return f();
    } catch (...) {
        rethrowWrapped(operation);
    }
}

void create(db::Pool& pool, const Event& event, db::Pool::Deadline deadline) {
    std::string businessId = text::trimmed(event.BusinessID);
    std::string key = text::trimmed(event.Key);
    std::string module = text::trimmed(event.Module);
    std::string title = text::trimmed(event.Title);
    std::string body = text::trimmed(event.Body);
    if (businessId.empty() || key.empty() || module.empty() || title.empty()) {
        return;
    }

    // One short transaction: the notification and its deliveries are stored
    // together or not at all, and every statement is bounded by the deadline.
    auto tx = step("check notification rule", [&] { return pool.begin(deadline); });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    step("check notification rule", [&] {
        return tx.exec(sql::kStatementTimeout, {std::to_string(std::max<std::int64_t>(1, left.count()))});
    });

    bool enabled = step("check notification rule",
                        [&] { return tx.one(sql::kRuleEnabled, {businessId, key})[0].get<bool>(0); });
    if (!enabled) {
        return;
    }
    std::string payload = step("encode notification payload", [&] { return json::stringify(event.Payload); });
    std::string notificationId = step("insert notification", [&] {
        return tx
            .one(sql::kInsertNotification, {businessId, text::trimmed(event.ActorUserID), key, module, title, body,
                                            text::trimmed(event.Route), payload})[0]
            .get<std::string>(0);
    });
    step("queue notification deliveries",
         [&] { return tx.exec(sql::kQueueDeliveries, {notificationId, businessId, module}); });
    step("queue notification deliveries", [&] {
        tx.commit();
        return 0;
    });
}

void logFailure(const Event& event, std::string_view error) {
    log::info("notification event failed key={} business={} error={}", event.Key, event.BusinessID, error);
}

BoundedWorkers& workers() {
    static BoundedWorkers instance(kWorkerThreads, kQueueCapacity);
    return instance;
}

} // namespace

void Create(db::Pool& pool, const Event& event) {
    try {
        create(pool, event, std::chrono::steady_clock::now() + kEventLimit);
    } catch (const std::exception& e) {
        logFailure(event, e.what());
    } catch (...) {
        logFailure(event, "unknown error");
    }
}

void CreateAsync(std::shared_ptr<db::Pool> pool, Event event) {
    if (!pool) {
        return;
    }
    // The task owns its pool reference and its copy of the event; the event
    // is copied again for the log line so nothing refers to a moved-from task.
    Event forLog{event.BusinessID, {}, event.Key, {}, {}, {}, {}, {}};
    bool queued = workers().post([pool = std::move(pool), event = std::move(event)] { Create(*pool, event); });
    if (!queued) {
        logFailure(forLog, "notification queue is full");
    }
}

} // namespace veltmark::notifications::events
