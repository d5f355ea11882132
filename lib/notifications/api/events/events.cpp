#include "lib/notifications/api/events/events.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"
#include "lib/notifications/api/events/sql.hpp"
#include "lib/core/support/bounded_workers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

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

void logFailure(const Event& event, std::string_view error);

/// The statement that stores the event; nullopt when a required field is
/// blank. Throws "encode notification payload: ..." when the payload cannot
/// be written.
std::optional<db::Statement> storeStatement(const Event& event) {
    std::string businessId = text::trimmed(event.BusinessID);
    std::string key = text::trimmed(event.Key);
    std::string module = text::trimmed(event.Module);
    std::string title = text::trimmed(event.Title);
    if (businessId.empty() || key.empty() || module.empty() || title.empty()) {
        return std::nullopt;
    }
    std::string payload = step("encode notification payload", [&] { return json::stringify(event.Payload); });
    return db::Statement{sql::kStoreEvent,
                         {std::move(businessId), text::trimmed(event.ActorUserID), std::move(key), std::move(module),
                          std::move(title), text::trimmed(event.Body), text::trimmed(event.Route),
                          std::move(payload)}};
}

void create(db::Pool& pool, const Event& event, db::Pool::Deadline deadline) {
    std::optional<db::Statement> store = storeStatement(event);
    if (!store) {
        return;
    }
    // One short transaction bounded by the deadline: the notification and
    // its deliveries are stored together or not at all.
    auto tx = step("insert notification", [&] { return pool.begin(deadline); });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    step("insert notification", [&] {
        return tx.exec(sql::kStatementTimeout, {std::to_string(std::max<std::int64_t>(1, left.count()))});
    });
    step("insert notification", [&] { return tx.exec(store->sql, store->params); });
    step("insert notification", [&] {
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

void CreateInTx(db::Tx& tx, const Event& event) {
    try {
        std::optional<db::Statement> store = storeStatement(event);
        if (!store) {
            return;
        }
        tx.deferGuarded({{std::move(*store)}, [event](const db::DbError& e) {
                             logFailure(event, fmt::format("insert notification: {}", e.what()));
                         }});
    } catch (const std::exception& e) {
        logFailure(event, e.what());
    }
}

void CreateAsync(std::shared_ptr<db::Pool> pool, Event event) {
    if (!pool) {
        return;
    }
    // The task owns its pool reference and its copy of the event; a full
    // queue is a burst, and the caller stores the event itself rather than
    // losing it.
    auto task = std::make_shared<Event>(std::move(event));
    bool queued = workers().post([pool, task] { Create(*pool, *task); });
    if (!queued) {
        Create(*pool, *task);
    }
}

} // namespace veltmark::notifications::events
