#pragma once

// The steps every module's handlers share: who is calling, and reading the
// body into a request record.

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltmark::auth {

/// Who is calling.
struct Caller {
    std::string userId;
    std::string businessId;
};

/// The user and business of the request. Behind the guards both are always
/// present; otherwise it answers 401 "unauthorized" or 400 "missing_business"
/// and gives nothing.
std::optional<Caller> authContext(http::Context& ctx);

/// Reads the body into a request record; an unreadable body answers 400
/// "invalid_request" with `message` and writes no log line.
template <typename Read>
auto bindBody(http::Context& ctx, Read read, std::string_view message = "Request body is invalid.")
    -> std::optional<decltype(read(std::declval<json::Reader>()))> {
    try {
        return read(json::Reader::fromBody(ctx.request().body));
    } catch (const std::exception&) {
        errorResponse(ctx, 400, "invalid_request", message);
        return std::nullopt;
    }
}

} // namespace veltmark::auth
