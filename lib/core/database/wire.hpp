#pragma once

// libpq's side of one pooled connection: connecting within a deadline, one
// statement or script, a pipelined batch, the idle health check, and the
// steps the cursor (`cursor.hpp`) shares with them. Used only inside the
// database library.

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
    /// Its waits for an answer sleep at once, without polling first: the
    /// answer is known to come late (a cursor's batch, which the database
    /// makes whole before it sends its first row).
    bool answerComesLate = false;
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
/// final, row-less result. Every row is read, also after `onRow` threw (its
/// exception goes through once the statement ended): a read that may stop
/// early goes through a `Cursor` (`cursor.hpp`).
Result runEach(ConnState& slot, std::string_view sql, const Params& params,
               const std::function<void(const Row&)>& onRow);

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

// ---- Steps shared by the statement, the pipeline and the cursor ----

/// One command's results read up to the null that ends them, by the rules
/// every reader shares: the last result that succeeded is kept (the command
/// tag, and the rows of a result taken whole), the first failure, and
/// whether the command never ran (a pipeline aborted before it). A sync
/// where a command's result should be throws; so does COPY, which this layer
/// does not speak (the connection is then marked broken).
struct Ended {
    Result result;
    /// A result that succeeded was kept in `result`.
    bool succeeded = false;
    std::optional<DbError> error;
    bool aborted = false;
};

/// The bytes of a result's values, measured only when asked: walking every
/// value of every row costs more than most readers need.
class ValueBytes {
public:
    explicit ValueBytes(const PGresult* res) : m_res(res) {}
    /// The bytes of every value of every row, walked one by one.
    std::size_t count() const;
    /// What libpq allocated for the result, known at once: never less than
    /// `count`, and a few kilobytes more for a result of narrow rows.
    std::size_t held() const;

private:
    const PGresult* m_res;
};

/// Takes each result that carries rows as it comes, with the means to
/// measure its values: one row at a time in libpq's single-row mode, else
/// the rows of the result taken whole.
using RowsHandler = std::function<void(const Result& rows, const ValueBytes& bytes)>;

/// Reads one command's results (see `Ended`). With `onRows`, rows go to it
/// as they come (an exception of it goes through, with the command's other
/// results still unread on the connection); without, rows that come one at a
/// time are gathered into one result.
Ended readCommand(ConnState& slot, const RowsHandler* onRows = nullptr);

/// Reads the sync that ends a pipeline's exchange; throws when something
/// else comes.
void readSync(ConnState& slot);

/// A pipeline's failure: the connection's error, else `what`.
DbError pipelineFailure(PGconn* pg, std::string_view what);

/// Sends what a pipeline holds, reading what comes back meanwhile so that
/// neither side waits on the other.
void flushPipeline(ConnState& slot, std::string_view sending, std::string_view reading);

/// Refuses parameters that libpq cannot send (a text holding a NUL), before
/// anything is sent.
void checkParams(const Params& params);

/// Parameters as libpq takes them.
struct ParamArrays {
    std::vector<const char*> values;
    explicit ParamArrays(const Params& params);
};

/// Reports a pipeline's statements to the tracer, each timed from the
/// arrival of the one before it (the first from the start): the server runs
/// them back to back.
class PipelineTimes {
public:
    explicit PipelineTimes(const TraceHook& trace) : m_trace(trace) {}
    void operator()(std::string_view sql, std::string_view tag, const DbError* error);

private:
    const TraceHook& m_trace;
    Clock::time_point m_last = Clock::now();
};

} // namespace veltmark::db::wire
