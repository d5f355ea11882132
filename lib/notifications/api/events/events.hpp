#pragma once

// The notification event writer: records that something worth telling the
// shop's staff happened and queues one push delivery per active device of
// every active member who is the owner or may view the event's module. A
// business chooses which events it wants (`notification_rules` in its
// settings row); other events are dropped without a trace. Raising an event
// never fails the caller: every failure is logged and swallowed.
//
// A module raises its events inside the transaction of the write that causes
// them, with `CreateInTx` before its commit: the event is stored with the
// COMMIT, in the same exchange, behind a savepoint of its own, so it is stored
// exactly when the write commits and a failure to store it never fails the
// write. `CreateAsync` raises an event after a commit instead, on a small set
// of background workers.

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

/// Stores the event and queues its deliveries with the transaction's commit
/// (see `db::Tx::deferGuarded`). Never throws for the event's sake: a failure
/// writes one log line "notification event failed key=%s business=%s
/// error=%v" and leaves the transaction's own work to commit.
void CreateInTx(db::Tx& tx, const Event& event);

/// Stores the event and queues its deliveries in a transaction of its own on
/// the calling thread, within 8 seconds. Never throws: a failure writes the
/// log line above.
void Create(db::Pool& pool, const Event& event);

/// Runs `Create` on a background worker and returns at once. The worker keeps
/// the pool and its copy of the event alive until it is done. When too many
/// events are already waiting, the event is stored on the calling thread
/// instead, so that none is lost.
void CreateAsync(std::shared_ptr<db::Pool> pool, Event event);

} // namespace veltmark::notifications::events
