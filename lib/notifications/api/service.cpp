/*
 * Cleans a registration, refuses it without a platform or token, and passes it to the repository.
 */
#include "lib/notifications/api/service.hpp"

#include "lib/core/support/text.hpp"
#include "lib/notifications/api/repository.hpp"

#include <utility>

namespace veltmark::notifications {

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

std::string Service::registerDevice(std::string_view businessId, std::string_view userId,
                                    RegisterDeviceRequest device) {
    // The cleaning comes before both the check and the upsert: a token of blanks then counts as
    // empty, and " Windows " meets the row stored as "windows" instead of adding another.
    device.platform = text::toLower(text::trim(device.platform));
    device.deviceToken = text::trimmed(device.deviceToken);
    device.deviceName = text::trimmed(device.deviceName);
    device.appVersion = text::trimmed(device.appVersion);
    if (device.platform.empty() || device.deviceToken.empty()) {
        throw Error(kInvalidNotificationInput, "platform and device token are required");
    }
    return repository::registerDevice(*m_pool, businessId, userId, device);
}

} // namespace veltmark::notifications
