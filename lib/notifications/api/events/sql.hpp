#pragma once

#include <string_view>

namespace veltmark::notifications::events::sql {

// Whether the business enabled the rule key; no settings row means no.
inline constexpr std::string_view kRuleEnabled = R"sql(
SELECT EXISTS (
    SELECT 1 FROM business_settings
    WHERE business_id = $1 AND $2 = ANY(notification_rules)
)
)sql";

inline constexpr std::string_view kInsertNotification = R"sql(
INSERT INTO notifications (business_id, actor_user_id, event_key, module, title, body, route, payload)
VALUES ($1, NULLIF($2, '')::uuid, $3, $4, $5, $6, $7, $8::jsonb)
RETURNING id::text
)sql";

// One delivery per active device of every active member who is the owner or
// may view the event's module ($3).
inline constexpr std::string_view kQueueDeliveries = R"sql(
INSERT INTO notification_deliveries (notification_id, user_id, device_id, provider)
SELECT $1::uuid, d.user_id, d.id,
       CASE d.platform
           WHEN 'ios' THEN 'fcm'
           WHEN 'android' THEN 'fcm'
           WHEN 'macos' THEN 'apns'
           WHEN 'windows' THEN 'wns'
           ELSE d.platform
       END
FROM business_memberships m
JOIN notification_devices d
  ON d.business_id = m.business_id AND d.user_id = m.user_id AND d.status = 'active'
WHERE m.business_id = $2
  AND m.status = 'active'
  AND (m.role = 'owner'
       OR EXISTS (SELECT 1 FROM business_membership_permissions p
                  WHERE p.user_id = m.user_id AND p.business_id = m.business_id
                    AND p.module = $3 AND p.action = 'view'))
ON CONFLICT (notification_id, device_id) DO NOTHING
)sql";

// Bounds every statement of one event by what is left of its time.
inline constexpr std::string_view kStatementTimeout = R"sql(
SELECT set_config('statement_timeout', $1, true)
)sql";

} // namespace veltmark::notifications::events::sql
