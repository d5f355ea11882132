/*
 * Copies the four texts of a registration body into the request record as sent; trimming and the
 * required-field check follow in the service.
 */
#include "lib/notifications/api/models.hpp"

namespace veltmark::notifications {

RegisterDeviceRequest readRegisterDeviceRequest(const json::Reader& body) {
    return RegisterDeviceRequest{body.string("platform"), body.string("device_token"), body.string("device_name"),
                                 body.string("app_version")};
}

} // namespace veltmark::notifications
