#pragma once

#include <string_view>

namespace veltmark::idempotency::sql {

// Inserts the claim or, when it exists, touches it: the no-op update makes the
// row part of the result and locks it until the caller's transaction ends. A
// repeat of a write still in flight waits here on the first one's lock.
inline constexpr std::string_view kClaim = R"sql(
INSERT INTO idempotency_keys (business_id, device_id, request_id, scope)
VALUES ($1, $2, $3, $4)
ON CONFLICT (business_id, device_id, request_id)
DO UPDATE SET request_id = EXCLUDED.request_id
RETURNING response::text AS response, completed_at IS NOT NULL AS completed
)sql";

inline constexpr std::string_view kComplete = R"sql(
UPDATE idempotency_keys
SET entity_type = $4,
    entity_id = NULLIF($5, '')::uuid,
    response = $6::jsonb,
    completed_at = now()
WHERE business_id = $1 AND device_id = $2 AND request_id = $3
)sql";

} // namespace veltmark::idempotency::sql
