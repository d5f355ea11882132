/*
 * Runs the device upsert with the record's values in the order of the statement's parameters, and
 * reads back the row's id.
 */
#include "lib/notifications/api/repository.hpp"

#include "lib/notifications/api/sql.hpp"

namespace veltmark::notifications::repository {

std::string registerDevice(db::Pool& pool, std::string_view businessId, std::string_view userId,
                           const RegisterDeviceRequest& device) {
    return step("register notification device", [&] {
        db::Result rows = pool.exec(sql::kRegisterDevice, {businessId, userId, device.platform, device.deviceToken,
                                                          device.deviceName, device.appVersion});
        // The upsert returns its row on insert and on conflict alike, so any other count is raised
        // as an error instead of being read.
        if (rows.size() != 1) {
            throw db::DbError("no rows in result set");
        }
        return rows[0].get<std::string>(0);
    });
}

} // namespace veltmark::notifications::repository
