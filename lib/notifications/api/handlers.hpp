#pragma once

// The HTTP face of the push-device registration. Its failures are answered
// without a log line.

#include "lib/core/http/router.hpp"
#include "lib/notifications/api/service.hpp"

#include <memory>

namespace veltmark::notifications {

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    /// POST /api/push/devices: 200 with the device's id.
    void registerDevice(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::notifications
