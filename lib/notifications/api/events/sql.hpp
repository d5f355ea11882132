#pragma once

#include <string_view>

namespace veltmark::notifications::events::sql {

// Stores one event and queues its deliveries in one statement: nothing when
// business $1 has not enabled the rule key $3 (no settings row means no);
// else the notification and one delivery per active device of every active
// member who is the owner or may view the event's module $4. $2 actor (may
// be empty), $5 title, $6 body, $7 route, $8 payload (JSON text).
inline constexpr std::string_view kStoreEvent = R"sql(
WITH enabled AS (
    SELECT 1 FROM business_settings
    WHERE business_id = $1::uuid AND $3::text = ANY(notification_rules)
),
notification AS (
    INSERT INTO notifications (business_id, actor_user_id, event_key, module, title, body, route, payload)
    SELECT $1::uuid, NULLIF($2::text, '')::uuid, $3::text, $4::text, $5::text, $6::text, $7::text, $8::jsonb
    FROM enabled
    RETURNING id
)
INSERT INTO notification_deliveries (notification_id, user_id, device_id, provider)
SELECT n.id, d.user_id, d.id,
       CASE d.platform
           WHEN 'ios' THEN 'fcm'
           WHEN 'android' THEN 'fcm'
           WHEN 'macos' THEN 'apns'
           WHEN 'windows' THEN 'wns'
           ELSE d.platform
       END
FROM notification n
JOIN business_memberships m ON m.business_id = $1::uuid AND m.status = 'active'
JOIN notification_devices d
  ON d.business_id = m.business_id AND d.user_id = m.user_id AND d.status = 'active'
WHERE m.role = 'owner'
   OR EXISTS (SELECT 1 FROM business_membership_permissions p
              WHERE p.user_id = m.user_id AND p.business_id = m.business_id
                AND p.module = $4::text AND p.action = 'view')
ON CONFLICT (notification_id, device_id) DO NOTHING
)sql";

// Bounds every statement of one event by what is left of its time.
inline constexpr std::string_view kStatementTimeout = R"sql(
SELECT set_config('statement_timeout', $1, true)
)sql";

} // namespace veltmark::notifications::events::sql
