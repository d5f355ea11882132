#pragma once

// Records that are removed by giving them a status ("Archived" customers,
// "Deleted" documents) can also be given that status by a create or an
// update. Such a write removes the record and needs the delete right as well.

#include "lib/core/http/router.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/text.hpp"

#include <string>
#include <utility>

namespace veltmark::auth {

/// A guard placed after a write's own permission check: when the body's
/// "status", trimmed, is exactly `removedStatus`, the request must also pass
/// `deleteGuard` (a `requirePermission` for the module's delete action);
/// otherwise, and for a body that cannot be read (the handler answers it), the
/// chain goes on.
inline http::Handler requireDeleteForRemoval(http::Handler deleteGuard, std::string removedStatus) {
    return [deleteGuard = std::move(deleteGuard), removedStatus = std::move(removedStatus)](http::Context& ctx) {
        bool removes = false;
        try {
            removes = text::trim(json::Reader::fromBody(ctx.request().body).string("status")) == removedStatus;
        } catch (const std::exception&) {
            removes = false;
        }
        if (removes) {
            deleteGuard(ctx);
        } else {
            ctx.next();
        }
    };
}

} // namespace veltmark::auth
