#pragma once

// A statement's rows read through a cursor of the database, a row at a time
// and a batch a fetch, in pipeline mode on one pooled connection. Used only
// inside the database library.

#include "lib/core/database/wire.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::db::wire {

/// The opening of a `Cursor` failed: nothing was declared, no row read.
class OpeningFailed : public DbError {
public:
    explicit OpeningFailed(const DbError& error) : DbError(error) {}
};

/// A statement's rows read through a cursor (`DECLARE … NO SCROLL CURSOR`,
/// then `FETCH` a batch at a time) in the transaction that `opening` begins,
/// in pipeline mode. Each batch's rows come one at a time (libpq's single-row
/// mode), so the cursor holds one row, however wide, whatever a batch holds.
/// Batches are sized in bytes from the widths of the rows seen, and the next
/// is asked for before the rows of one end, so the database works while they
/// are handed. PostgreSQL plans a cursor for its first rows. Stopping is not
/// fetching: nothing is ever canceled, so a stop can fail no other
/// statement; the rest of the batches under way is read and dropped (about
/// two batches' bytes at most), then the transaction ends. What is not
/// committed is rolled back when the cursor goes, and a connection that
/// cannot be left clean is marked broken.
class Cursor {
public:
    /// The first batch, of rows whose width is not known yet.
    static constexpr std::size_t kFirstBatch = 32;
    /// The bytes a later batch is sized to, from the widths seen, in at least
    /// one row and at most `kMostRows`.
    static constexpr std::size_t kBatchBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMostRows = 2000;

    /// Sends `opening` (statements without parameters), the declaration and
    /// the first fetch in one exchange. A failure of the opening throws
    /// `OpeningFailed`, one of the declaration `DbError`; either way its
    /// transaction is rolled back. With `openingResults`, the opening's
    /// results are put there, one each.
    Cursor(ConnState& slot, const std::vector<std::string>& opening, std::string_view sql, const Params& params,
           const TraceHook& trace, std::vector<Result>* openingResults = nullptr);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    /// Hands the rows in order while `onRow` gives true; true once every row
    /// was handed, false after a stop (the row that stopped was handed). A
    /// failure of the statement throws its `DbError`. An exception of `onRow`
    /// goes through, nothing more fetched.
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

    /// The most bytes of row values the cursor held at once, as far as it
    /// measured them: every row of the first batch, and every row past a few
    /// kilobytes.
    std::size_t heldMostBytes() const { return m_heldMost; }
    /// The fetches sent so far.
    std::size_t fetches() const { return m_fetchesSent; }

private:
    void send(const std::string& statement, const Params* params = nullptr);
    void sync();
    /// Reads one command's results (rows to `onRows`) and the sync after it.
    Ended commandThenSync(const RowsHandler* onRows = nullptr);
    /// Reads a fetch's rows to `onRows` and the sync after them, its wait for
    /// the first row sleeping at once (`ConnState::answerComesLate`).
    Ended readFetch(const RowsHandler& onRows);
    /// Asks for the next batch, sized from the widths seen.
    void fetch();
    /// Asks for the next batch with the first row of the first batch, and
    /// once half the rows of a later one came.
    void fetchAhead();
    /// Notes the rows of a result taken from the connection, and the widths
    /// of those it measures.
    void took(const Result& rows, const ValueBytes& bytes);
    /// Has the rows of the fetch at the head of the pipeline come one at a
    /// time.
    void rowByRow();
    /// Reads and drops the fetches under way, if any.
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
    /// The rows asked by each fetch sent and not read up to its sync, in
    /// order: the first is the one whose rows come now.
    std::deque<std::size_t> m_fetches;
    /// Rows of the first fetch taken so far.
    std::size_t m_received = 0;
    std::size_t m_rowsSeen = 0;
    /// The rows whose values were measured, and their bytes.
    std::size_t m_rowsMeasured = 0;
    std::size_t m_bytesMeasured = 0;
    /// The narrow rows past the first batch since one was last measured.
    std::size_t m_narrowPassed = 0;
    std::size_t m_heldMost = 0;
    std::size_t m_handed = 0;
    std::size_t m_fetchesSent = 0;
    /// A fetch gave fewer rows than it asked: no more are asked.
    bool m_atEnd = false;
    /// The rows stopped: none is handed or asked any more.
    bool m_stopped = false;
    bool m_done = false;
    bool m_reported = false;
};

} // namespace veltmark::db::wire
