#pragma once

// Idempotent writes: a client may send the same write twice (a double click,
// a retry after a lost answer) and the business is changed once. The write's
// identity is (business, device, request id); its claim row in
// `idempotency_keys` is locked by the writing transaction and the answer is
// stored in that row before the transaction commits, so an acknowledged write
// is never performed twice: a repeat either waits on the claim's row lock or
// finds the stored answer.
//
// The calling order of every module:
//
//     auto tx = pool.begin();
//     auto claim = idempotency::Begin<Sale>(tx, businessId, deviceId, requestId, "pos.sale.create");
//     if (claim.Found) {
//         return claim.Value;          // tx rolls back; no events for a replay
//     }
//     ... the write ...
//     idempotency::completeInTx(tx, claim.claim, "sale", sale.id, sale);
//     tx.commit();
//     ... raise events (background) ...
//
// A replay answers exactly like the first run (the same status, the stored
// record as the body). `Complete` stays for callers that can only store their
// answer after committing.
//
// Lock order, followed by every module of the back end so that two writers
// never wait on each other in a circle. Within one transaction, take:
//   1. the idempotency claim (`Begin`, the transaction's first statement);
//   2. the writer's own record row (a purchase order, a restock movement
//      before its correction), where it locks one;
//   3. the business's serial lock, by writers that bring serials into stock
//      (lib/core/database/serial_lock.hpp);
//   4. `stock_items` rows, in ascending id;
//   5. the business's `business_settings` row (record numbering);
//   6. the business's `finance_transaction_sequences` row (ledger writer).
// A step may be skipped, never taken out of order. The counters (5 and 6)
// serialise every writer of a business, so take them as late as possible,
// best in the last statements before the COMMIT. No process-wide lock is
// held while any of these is taken.

#include "lib/core/database/database.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"

#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <string>
#include <string_view>

namespace veltmark::idempotency {

/// A completed claim whose stored answer cannot be read back into the
/// operation's record; the modules answer 409 "request_in_progress".
inline constexpr ErrorKind ErrRequestInProgress{"duplicate request is still being processed"};

/// The identity of a write (the idempotency claim).
struct WriteIdentity {
    std::string requestId;
    std::string deviceId;
};

/// The identity a request body carries in "request_id" and "device_id".
inline WriteIdentity readWriteIdentity(const json::Reader& body) {
    return WriteIdentity{body.string("request_id"), body.string("device_id")};
}

/// The trimmed device id, "cloud" when that is empty.
std::string normalizeDeviceID(std::string_view deviceId);

/// The identity a write claimed. Inactive (no request id) claims make every
/// operation here a no-op.
struct Claim {
    std::string businessId;
    std::string deviceId;  // normalised
    std::string requestId; // trimmed; empty: the write is not idempotent
    bool active() const { return !requestId.empty(); }
};

/// What `Begin` gives: the stored answer when the same write already ran
/// (`Found`), and the claim to complete otherwise.
template <typename T>
struct Result {
    T Value{};
    bool Found = false;
    Claim claim;
};

namespace detail {

struct Claimed {
    Claim claim;
    bool completed = false;
    std::string response; // JSON text of the stored answer
};

Claimed claim(db::Tx& tx, std::string_view businessId, std::string_view deviceId, std::string_view requestId,
              std::string_view scope, const db::Statement* next = nullptr, db::Outcome* nextOutcome = nullptr);
json::Value decodeStored(const std::string& response);
void storeAnswer(db::Tx& tx, const Claim& claim, std::string_view entityType, std::string_view entityId,
                 const json::Value& answer);
void storeAnswer(db::Pool& pool, const Claim& claim, std::string_view entityType, std::string_view entityId,
                 const json::Value& answer);
Claim identity(std::string_view businessId, std::string_view deviceId, std::string_view requestId);

template <typename T>
json::Value encode(const T& answer) {
    try {
        return boost::json::value_from(answer);
    } catch (...) {
        rethrowWrapped("marshal idempotency response");
    }
}

/// What a claim gives: the stored answer decoded when it is there.
template <typename T>
Result<T> decodeClaim(Claimed claimed) {
    Result<T> result;
    result.claim = std::move(claimed.claim);
    if (!claimed.completed) {
        return result;
    }
    try {
        result.Value = boost::json::value_to<T>(decodeStored(claimed.response));
    } catch (...) {
        throw Error(ErrRequestInProgress);
    }
    result.Found = true;
    return result;
}

} // namespace detail

/// Claims the write's identity on the caller's transaction; must be its first
/// statement. A repeat of a write still in flight waits here for the first
/// transaction to end. When the stored answer exists it is decoded with
/// `boost::json::value_to<T>` (give T a `tag_invoke(value_to_tag<T>, ...)`);
/// a decoding failure throws `ErrRequestInProgress`. A failing statement
/// throws "begin idempotent request: ...". Without a request id nothing runs.
template <typename T>
Result<T> Begin(db::Tx& tx, std::string_view businessId, std::string_view deviceId, std::string_view requestId,
                std::string_view scope) {
    return detail::decodeClaim<T>(detail::claim(tx, businessId, deviceId, requestId, scope));
}

/// `Begin`, with the write's next statement (such as the lock of its rows)
/// sent behind the claim in the same exchange with the database. Its result,
/// or its error, is left in `nextOutcome` for the caller to judge; a replay
/// (`Found`) leaves it unread.
template <typename T>
Result<T> Begin(db::Tx& tx, std::string_view businessId, std::string_view deviceId, std::string_view requestId,
                std::string_view scope, const db::Statement& next, db::Outcome& nextOutcome) {
    return detail::decodeClaim<T>(detail::claim(tx, businessId, deviceId, requestId, scope, &next, &nextOutcome));
}

/// Stores the answer in the claim row on the caller's transaction, as the last
/// statement before its commit (it is sent with the COMMIT, in one exchange),
/// so the answer commits with the write; a failure to store it fails the
/// commit. The
/// answer is a `json::Value` or any record with a Boost.JSON `value_from`
/// conversion. An empty entity id stores NULL. Throws "marshal idempotency
/// response: ..." or "complete idempotent request: ...".
inline void completeInTx(db::Tx& tx, const Claim& claim, std::string_view entityType, std::string_view entityId,
                         const json::Value& answer) {
    detail::storeAnswer(tx, claim, entityType, entityId, answer);
}

template <typename T>
void completeInTx(db::Tx& tx, const Claim& claim, std::string_view entityType, std::string_view entityId,
                  const T& answer) {
    if (!claim.active()) {
        return;
    }
    detail::storeAnswer(tx, claim, entityType, entityId, detail::encode(answer));
}

/// Stores the answer after the caller committed, in a statement of its own
/// on the pool. A claim that no longer exists (rolled back) is left alone.
/// Throws like `completeInTx`.
inline void Complete(db::Pool& pool, std::string_view businessId, std::string_view deviceId,
                     std::string_view requestId, std::string_view entityType, std::string_view entityId,
                     const json::Value& answer) {
    detail::storeAnswer(pool, detail::identity(businessId, deviceId, requestId), entityType, entityId, answer);
}

template <typename T>
void Complete(db::Pool& pool, std::string_view businessId, std::string_view deviceId, std::string_view requestId,
              std::string_view entityType, std::string_view entityId, const T& answer) {
    Claim claim = detail::identity(businessId, deviceId, requestId);
    if (!claim.active()) {
        return;
    }
    detail::storeAnswer(pool, claim, entityType, entityId, detail::encode(answer));
}

} // namespace veltmark::idempotency
