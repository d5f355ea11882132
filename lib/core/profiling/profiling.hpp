#pragma once

#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/http/server.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::profiling {

/// The id of the request whose handler chain runs on this thread; empty on
/// threads that serve no request (background tasks, start-up).
const std::string& currentRequestId();

/// Sets the current request id for the life of the scope (and restores the
/// previous one after).
class RequestIdScope {
public:
    explicit RequestIdScope(std::string id);
    ~RequestIdScope();
    RequestIdScope(const RequestIdScope&) = delete;
    RequestIdScope& operator=(const RequestIdScope&) = delete;

private:
    std::string m_previous;
};

/// Global middleware: takes X-Request-ID or makes "http-" + 16 hex digits,
/// echoes it, and after the chain writes "profile request|slow_request id=...
/// method=... path=... status=... duration=... client=... errors=...".
http::Handler requestLogger(std::chrono::milliseconds slowThreshold);

/// The pool's per-statement hook: "profile slow_query|query_error
/// request_id=%s duration=%s command=%s err=%v sql=%q" for statements from the
/// threshold (100 ms when zero) or failing.
db::TraceHook queryTracer(std::chrono::milliseconds slowThreshold = std::chrono::milliseconds(0));

/// Collapses white space; beyond 400 bytes keeps 400 and adds "...".
std::string compactSql(std::string_view sql);

/// Mounts /debug (pool statistics, profiler pages) unless the environment is
/// production in any letter case. The statistics show what `spoolUse` tells
/// of the answer spool, when given.
void registerDebugRoutes(http::Router& router, std::shared_ptr<db::Pool> pool, std::string_view environment,
                         std::function<http::SpoolUse()> spoolUse = {});

} // namespace veltmark::profiling
