#pragma once

#include "lib/core/database/database.hpp"
#include "lib/notifications/api/models.hpp"

#include <string>
#include <string_view>

namespace veltmark::notifications::repository {

/// Upserts the device of the user in the business; gives the row's id.
std::string registerDevice(db::Pool& pool, std::string_view businessId, std::string_view userId,
                           const RegisterDeviceRequest& device);

} // namespace veltmark::notifications::repository
