#pragma once

// The notification event writer: records that something worth telling the
// shop's staff happened and queues one push delivery per active device of
// every active member who is the owner or may view the event's module. A
// business chooses which events it wants (`notification_rules` in its
// settings row); other events are dropped without a trace. Raising an event
// never fails the caller: every failure is logged and swallowed.
//
// Modules raise their events after their own transaction has committed, with
// `CreateAsync`, which hands the event to a small fixed set of background
// workers so that a burst of writes cannot use up threads or connections.

#include "lib/core/database/database.hpp"
#include "lib/core/json/json.hpp"

#include <memory>
#include <string>

namespace veltmark::notifications::events {

/// One event to raise.
struct Event {
    std::string BusinessID{}; // required
    std::string ActorUserID{}; // empty when nobody caused it (storefront orders)
    std::string Key{}; // the rule key, as "sales.created"; required
    std::string Module{}; // the permission module word deciding who is told, as "pos"; required
    std::string Title{}; // required
    std::string Body{};
    std::string Route{}; // where the desktop app leads the user, as "pos:sales"
    json::Object Payload{};
};

/// Stores the event and queues its deliveries, on the calling thread, within
/// 8 seconds. Never throws: a failure writes one log line
/// "notification event failed key=%s business=%s error=%v".
void Create(db::Pool& pool, const Event& event);

/// Runs `Create` on a background worker and returns at once. The worker keeps
/// the pool and its copy of the event alive until it is done. When too many
/// events are already waiting, the event is dropped with a log line.
void CreateAsync(std::shared_ptr<db::Pool> pool, Event event);

} // namespace veltmark::notifications::events
