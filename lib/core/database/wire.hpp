#pragma once

// libpq's side of one pooled connection: connecting within a deadline, one
// statement or script, a pipelined batch, and the idle health check. Used
// only inside the database library.

#include "lib/core/database/database.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltmark::db::wire {

using Clock = std::chrono::steady_clock;
using OptDeadline = std::optional<Clock::time_point>;

inline constexpr const char* kTimeoutText = "timeout: context deadline exceeded";

/// After the database refuses a new connection for want of slots (`DbError::
/// isTooManyConnections`), the next try waits this pause, doubled at each
/// refusal in a row up to the longest (or for a connection given back, in
/// the pool).
inline constexpr std::chrono::milliseconds kFirstRefusalPause{25};
inline constexpr std::chrono::milliseconds kLongestRefusalPause{1000};

/// One connection and what the pool knows about it.
struct ConnState {
    PGconn* pg = nullptr;
    /// Statements not answered by then fail and leave the connection broken.
    OptDeadline deadline;
    /// Set when the connection is in a state it must not be reused from.
    bool broken = false;
    /// The session plans without parallel workers (see `SerialPlans`).
    bool serialPlans = false;
    /// Statements with parameters prepared on this connection: text to name.
    std::unordered_map<std::string, std::string> prepared;

    ConnState() = default;
    ConnState(const ConnState&) = delete;
    ConnState& operator=(const ConnState&) = delete;
    ~ConnState();
};

/// libpq's message on one line.
std::string oneLine(const char* message);

/// Opens the connection within the deadline and prepares its session
/// (UTF-8, UTC, ISO dates, standard strings, notices dropped).
void connect(ConnState& state, const std::string& conninfo, OptDeadline deadline);

/// Runs one statement (extended protocol, parameters as text of unspecified
/// type), or with `simple` a whole script in one simple-protocol query.
Result run(ConnState& slot, std::string_view sql, const Params& params, bool simple);

/// Sends the statements in pipeline mode with one sync at the end, so the
/// server runs them back to back; gives every result in order, or throws the
/// first failure once the pipeline is drained. Every statement that ran,
/// failed or not, is reported to `trace` (when set) as if run alone.
std::vector<Result> runPipeline(ConnState& slot, const std::vector<Statement>& statements, const TraceHook& trace);

/// Runs one statement with its rows handed to `onRow` one at a time as they
/// arrive (libpq's single-row mode), so no result holds them all; gives the
/// final, row-less result. Once `onRow` gives false it sees no more rows,
/// and outside a transaction block the statement is canceled; the cancel's
/// error is not a failure, and the connection is left broken unless that
/// error shows the cancel was spent on this statement. With `cancelInBlock`
/// it is canceled inside a transaction block too, for a transaction that is
/// rolled back after it.
Result runEach(ConnState& slot, std::string_view sql, const Params& params,
               const std::function<bool(const Row&)>& onRow, bool cancelInBlock = false);

/// Like `runEach`, but the statement goes in one pipeline between the
/// statements of `opening` (without parameters) and `closing`: all of them
/// in one exchange with the database. A failure of the opening is thrown as
/// it is, the statement not run. A stop cancels the statement; after a stop
/// or a failure the transaction the opening began is rolled back. Each
/// statement that ran is reported to `trace` (when set). With `openingResults`,
/// the opening's results are put there, one each, before any row is handed.
Result runEachBetween(ConnState& slot, const std::vector<std::string>& opening, std::string_view sql,
                      const Params& params, std::string_view closing, const std::function<bool(const Row&)>& onRow,
                      const TraceHook& trace, std::vector<Result>* openingResults = nullptr);

using Outcome = db::Outcome;

/// The results of the outcomes in order, or the first failure thrown.
std::vector<Result> resultsOrThrow(std::vector<Outcome> outcomes);

/// Like `runPipeline`, but a failed statement does not throw: every
/// statement's outcome is given back. Throws only when the connection fails.
std::vector<Outcome> runPipelineOutcomes(ConnState& slot, const std::vector<Statement>& statements,
                                         const TraceHook& trace);

/// True when an idle connection still looks usable: open, outside any
/// transaction, and with nothing unread on its socket (a server that ended the
/// session, or restarted, leaves an error or end-of-file there).
bool looksHealthy(const ConnState& slot);

/// True when a connection whose transaction waits for its next statement
/// still looks so: open, in its transaction, and with nothing unread.
bool quietInTransaction(const ConnState& slot);

} // namespace veltmark::db::wire
