#pragma once

#include <string_view>

namespace veltmark::notifications::sql {

/// Stores the device, or refreshes the one row of that user, business,
/// platform and token (active again, seen now). $1 business, $2 user,
/// $3 platform, $4 token, $5 name, $6 app version.
inline constexpr std::string_view kRegisterDevice = R"sql(
INSERT INTO notification_devices (business_id, user_id, platform, device_token, device_name, app_version)
VALUES ($1, $2, $3, $4, $5, $6)
ON CONFLICT (user_id, business_id, platform, device_token) DO UPDATE
SET device_name = EXCLUDED.device_name,
    app_version = EXCLUDED.app_version,
    status = 'active',
    last_seen_at = now(),
    updated_at = now()
RETURNING id::text
)sql";

} // namespace veltmark::notifications::sql
