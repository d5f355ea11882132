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
/// final, row-less result. Every row is read, also after `onRow` threw (its
/// exception goes through once the statement ended): a read that may stop
/// early goes through a `Cursor`.
Result runEach(ConnState& slot, std::string_view sql, const Params& params,
               const std::function<void(const Row&)>& onRow);

/// The opening of a `Cursor` failed: nothing was declared, no row read.
class OpeningFailed : public DbError {
public:
    explicit OpeningFailed(const DbError& error) : DbError(error) {}
};

/// A statement's rows read through a cursor (`DECLARE … NO SCROLL CURSOR`,
/// then `FETCH` a batch at a time) in the transaction that `opening` begins,
/// in pipeline mode: the next batch is asked for before the rows of one are
/// handed, so the database works while they are written. PostgreSQL plans a
/// cursor for its first rows. Stopping is not fetching: nothing is ever
/// canceled, so a stop can fail no other statement; the batch under way is
/// read and dropped (one batch at most), then the transaction ends. What is
/// not committed is rolled back when the cursor goes, and a connection that
/// cannot be left clean is marked broken.
class Cursor {
public:
    /// Sends `opening` (statements without parameters), the declaration and
    /// the first fetch in one exchange. A failure of the opening throws
    /// `OpeningFailed`, one of the statement `DbError`; either way its
    /// transaction is rolled back. With `openingResults`, the opening's
    /// results are put there, one each.
    Cursor(ConnState& slot, const std::vector<std::string>& opening, std::string_view sql, const Params& params,
           const TraceHook& trace, std::vector<Result>* openingResults = nullptr);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    /// Hands the rows in order while `onRow` gives true; true once every row
    /// was handed, false after a stop (the row that stopped was handed).
    /// An exception of `onRow` goes through, nothing more fetched.
    bool rows(const std::function<bool(const Row&)>& onRow);
    /// Runs one statement without parameters in the cursor's transaction,
    /// after its rows ended or stopped.
    Result exec(std::string_view sql);
    /// Commits the transaction (it only read) and leaves the connection
    /// clean.
    void commit();
    /// Closes the cursor and leaves the connection out of pipeline mode with
    /// its transaction still open, for its snapshot to be kept
    /// (`Moments::hold`); the transaction is the holder's to end.
    void keepTransaction();

private:
    void send(const std::string& statement, const Params* params = nullptr);
    void sync();
    /// One command's result, up to the null that ends it; `aborted` when it
    /// never ran.
    struct Ended {
        Result result;
        std::optional<DbError> error;
        bool aborted = false;
    };
    Ended command();
    void readSync();
    void fetchNext();
    /// Reads and drops the fetch under way, if any.
    void dropInFlight();
    /// Reports the statement to the tracer once, with its rows handed.
    void reportStatement(const DbError* error = nullptr);
    /// Leaves pipeline mode with the transaction ended; the connection is
    /// clean again.
    void finish(bool rollback);

    ConnState& m_slot;
    const TraceHook& m_trace;
    std::string m_sql;
    Clock::time_point m_start = Clock::now();
    Result m_batch;
    std::size_t m_at = 0;
    std::size_t m_asked = 0;
    std::size_t m_handed = 0;
    bool m_inFlight = false;
    bool m_lastBatch = false;
    bool m_done = false;
    bool m_reported = false;
};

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
