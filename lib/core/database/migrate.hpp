#pragma once

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::db {

/// The schema: one ordered list of idempotent statements, run at every start.
const std::vector<std::string_view>& migrationStatements();

/// Brings the schema up to date within the limit: first the whole list as one
/// multi-statement query (one implicit transaction), and when that fails,
/// statement by statement. Throws `Error` "run migration statement %d (%s): %w".
/// Concurrent starts against one database are serialised with an advisory lock.
void migrate(Pool& pool, std::chrono::milliseconds limit);
void migrate(Pool& pool, std::chrono::milliseconds limit, const std::vector<std::string_view>& statements);

/// Collapses white space; beyond 96 bytes keeps 96 and adds "...".
std::string summarizeStatement(std::string_view statement);

/// The error's text, lower-cased, names a lost connection.
bool isTransientConnectionError(std::string_view message);

/// The libpq URI of the database section.
std::string connectionString(const config::DatabaseConfig& cfg);

/// The per-statement hook that `open` attaches to the pools it builds. The
/// start-up sets it (to the profiling library's query tracer) before `open`;
/// kept here so that the database library need not depend on profiling.
void setDefaultTraceHook(TraceHook hook);

/// How long a request waits for a free connection of the pool `open` builds,
/// and a list for its turn: `connection_wait_seconds`, else 10 s.
std::chrono::seconds connectionWaitLimit(const config::DatabaseConfig& cfg);

/// Builds the pool from the database section, with the query tracer attached,
/// and pings within the limit. Throws `Error` "parse database config: %w",
/// "open database pool: %w" or "ping database: %w".
std::shared_ptr<Pool> open(std::chrono::milliseconds limit, const config::DatabaseConfig& cfg);

} // namespace veltmark::db
