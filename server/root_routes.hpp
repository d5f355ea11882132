#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/http/router.hpp"

#include <string>

namespace veltmark::server {

inline constexpr std::string_view kCurrentVersion = "1.5.7";
inline constexpr std::string_view kMinimumVersion = "1.0.0";

/// Sets the CORS headers on every answer and answers OPTIONS itself with
/// 204.
void corsMiddleware(http::Context& c);

/// A request that failed because no database connection came free in time
/// answers 503 "server_busy" with `Retry-After` in place of its 500, and so
/// does, without running, a request whose turn did not come in time or
/// that its business's line had no place for.
void busyMiddleware(http::Context& c);

/// Answers 404 {"error":"endpoint not found"}.
void notFoundHandler(http::Context& c);

/// GET "/", "/health", "/api/version" and the "/download" folder (files of
/// `dist` in the working directory).
void registerRootRoutes(http::Router& router, const config::AppConfig& app);

} // namespace veltmark::server
