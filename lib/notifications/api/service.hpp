#pragma once

// Push-device registration: every member of a business may register the
// devices on which they want the business's notifications.

#include "lib/core/database/database.hpp"
#include "lib/notifications/api/models.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace veltmark::notifications {

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    /// Lower-cases the platform, trims every text and stores the device; an
    /// empty platform or token throws `kInvalidNotificationInput`. Gives the
    /// device's id, the same for every registration of the same token.
    std::string registerDevice(std::string_view businessId, std::string_view userId, RegisterDeviceRequest device);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::notifications
