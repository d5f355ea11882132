#pragma once

// The records of the push-device registration.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"

#include <string>

namespace veltmark::notifications {

/// Rejected input; the message is "invalid notification input: <reason>".
inline constexpr ErrorKind kInvalidNotificationInput{"invalid notification input"};

/// The body of a registration.
struct RegisterDeviceRequest {
    std::string platform;
    std::string deviceToken;
    std::string deviceName;
    std::string appVersion;
};

/// Throws `json::BindError` for a value of the wrong type.
RegisterDeviceRequest readRegisterDeviceRequest(const json::Reader& body);

} // namespace veltmark::notifications
