/*
 * Claims a write's identity in the database and later stores its answer under that same identity.
 * The claim is sent in one batch with the caller's next statement, if there is one, and brings
 * back whether an answer is already stored. The answer then goes out either with the transaction's
 * commit or as a statement on the pool. Without a request id, neither claiming nor storing touches
 * the claim row.
 */
#include "lib/core/idempotency/idempotency.hpp"

#include "lib/core/idempotency/sql.hpp"
#include "lib/core/support/text.hpp"

namespace veltmark::idempotency {

// Writes with a blank device id share the one device "cloud", so their request ids must differ
// within a business.
std::string normalizeDeviceID(std::string_view deviceId) {
    std::string device = text::trimmed(deviceId);
    return device.empty() ? std::string("cloud") : device;
}

namespace detail {

// Claiming and a later completion by raw ids both come through here, so they arrive at the same
// key; a request id of blanks becomes an inactive claim.
Claim identity(std::string_view businessId, std::string_view deviceId, std::string_view requestId) {
    return Claim{std::string(businessId), normalizeDeviceID(deviceId), text::trimmed(requestId)};
}

Claimed claim(db::Tx& tx, std::string_view businessId, std::string_view deviceId, std::string_view requestId,
              std::string_view scope, const db::Statement* next, db::Outcome* nextOutcome) {
    Claimed claimed;
    claimed.claim = identity(businessId, deviceId, requestId);
    std::vector<db::Statement> statements;
    if (claimed.claim.active()) {
        statements.push_back({sql::kClaim, {claimed.claim.businessId, claimed.claim.deviceId,
                                            claimed.claim.requestId, scope}});
    }
    // Runs even when the claim is inactive, and is then the batch's only statement.
    if (next != nullptr) {
        statements.push_back(*next);
    }
    if (statements.empty()) {
        return claimed;
    }
    try {
        std::vector<db::Outcome> outcomes = tx.batchOutcomes(statements);
        // Its outcome is the last in either case, and an error in it is handed over, not thrown.
        // `nextOutcome` must be set whenever `next` is.
        if (next != nullptr) {
            *nextOutcome = std::move(outcomes.back());
        }
        if (!claimed.claim.active()) {
            return claimed;
        }
        // Index 0 is the claim's only because inactive claims have returned above.
        if (outcomes[0].error) {
            throw *outcomes[0].error;
        }
        const db::Result result = db::onlyRow(std::move(outcomes[0].result));
        claimed.completed = result[0].get<bool>("completed");
        claimed.response = result[0].get<std::string>("response");
    } catch (...) {
        rethrowWrapped("begin idempotent request");
    }
    return claimed;
}

json::Value decodeStored(const std::string& response) {
    return json::parse(response);
}

namespace {

db::Params completeParams(const Claim& claim, std::string_view entityType, std::string_view entityId,
                          const json::Value& answer) {
    return {claim.businessId, claim.deviceId, claim.requestId, entityType, text::trimmed(entityId),
            json::stringify(answer)};
}

} // namespace

void storeAnswer(db::Tx& tx, const Claim& claim, std::string_view entityType, std::string_view entityId,
                 const json::Value& answer) {
    if (!claim.active()) {
        return;
    }
    // Sent with the COMMIT, in the same exchange: the answer commits with the
    // write, and the claim is not held for a round trip of its own.
    try {
        // The parameters are built inside the try, so a failure to write the answer as JSON is
        // wrapped too.
        tx.deferToCommit({sql::kComplete, completeParams(claim, entityType, entityId, answer)},
                         "complete idempotent request");
    } catch (...) {
        rethrowWrapped("complete idempotent request");
    }
}

void storeAnswer(db::Pool& pool, const Claim& claim, std::string_view entityType, std::string_view entityId,
                 const json::Value& answer) {
    if (!claim.active()) {
        return;
    }
    try {
        pool.exec(sql::kComplete, completeParams(claim, entityType, entityId, answer));
    } catch (...) {
        rethrowWrapped("complete idempotent request");
    }
}

} // namespace detail

} // namespace veltmark::idempotency
