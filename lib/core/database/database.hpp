#pragma once

// A thin layer over libpq: a pool of connections, transactions that roll back
// unless committed, positional parameters sent as text, rows read by type, and
// batches sent in pipeline mode. Repositories read like: take a transaction,
// run a statement with parameters, map rows to a record.

#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace veltmark::db {

/// A failed statement or connection. `sqlState()` is the five-character
/// SQLSTATE ("23505" for a unique violation), empty for connection failures.
class DbError : public std::runtime_error {
public:
    DbError(std::string message, std::string sqlState = {}, std::string constraint = {},
            bool connectionLost = false);
    const std::string& sqlState() const { return m_sqlState; }
    const std::string& constraint() const { return m_constraint; }
    bool isUniqueViolation() const { return m_sqlState == "23505"; }
    bool isForeignKeyViolation() const { return m_sqlState == "23503"; }
    bool isSerializationOrDeadlock() const { return m_sqlState == "40001" || m_sqlState == "40P01"; }
    /// The database refused a new connection for want of slots (its own
    /// limit, a role's or a database's).
    bool isTooManyConnections() const { return m_sqlState == "53300"; }
    /// The connection was lost (the statement's outcome is unknown).
    bool isConnectionLost() const;

private:
    std::string m_sqlState;
    std::string m_constraint;
    bool m_connectionLost = false;
};

/// A statement could not see its moment (`Pool::readList`): the keeper's
/// transaction that held it has ended, for its time was over or its
/// connection was lost. Thrown before the statement ran, so nothing of it was
/// read.
class MomentGone : public DbError {
public:
    using DbError::DbError;
};

/// One positional parameter, sent as text; null when empty.
class Param {
public:
    Param() = default; // null
    Param(std::nullopt_t) {}
    Param(std::string v) : m_text(std::move(v)) {}
    Param(std::string_view v) : m_text(std::string(v)) {}
    Param(const char* v) : m_text(std::string(v)) {}
    Param(bool v) : m_text(v ? "true" : "false") {}
    Param(int v) : m_text(std::to_string(v)) {}
    Param(long v) : m_text(std::to_string(v)) {}
    Param(long long v) : m_text(std::to_string(v)) {}
    Param(unsigned v) : m_text(std::to_string(v)) {}
    Param(unsigned long v) : m_text(std::to_string(v)) {}
    Param(double v);
    Param(const std::vector<std::string>& array); // a text[] literal
    Param(timefmt::TimePoint t);                  // timestamptz
    template <typename T>
    Param(const std::optional<T>& v) {
        if (v) {
            *this = Param(*v);
        }
    }

    bool isNull() const { return !m_text.has_value(); }
    const std::optional<std::string>& text() const { return m_text; }

private:
    std::optional<std::string> m_text;
};

using Params = std::vector<Param>;

class Row;
class Moment;
class Moments;
class MomentPlace;
namespace wire {
class Cursor;
}

/// The rows of one statement; owns the libpq result.
class Result {
public:
    Result() = default;
    explicit Result(PGresult* res);
    Result(Result&&) noexcept;
    Result& operator=(Result&&) noexcept;
    ~Result();

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t row) const;
    /// Rows changed by an INSERT, UPDATE or DELETE.
    std::int64_t affected() const;
    /// The command tag ("INSERT 0 1").
    std::string commandTag() const;
    int columnIndex(std::string_view name) const; // -1 when absent

    class Iterator;
    Iterator begin() const;
    Iterator end() const;

private:
    PGresult* m_res = nullptr;
};

/// One row of a result. Columns are read by position or by name; a null read
/// into a non-optional type throws `DbError`.
class Row {
public:
    Row(const Result* result, PGresult* res, std::size_t row) : m_result(result), m_res(res), m_row(row) {}

    bool isNull(int col) const;
    bool isNull(std::string_view name) const { return isNull(index(name)); }

    /// T is one of: std::string, std::int64_t, int, double, bool,
    /// timefmt::TimePoint (timestamptz), std::vector<std::string> (text[]),
    /// or std::optional of any of them.
    template <typename T>
    T get(int col) const;
    template <typename T>
    T get(std::string_view name) const { return get<T>(index(name)); }

    std::string_view raw(int col) const;

private:
    int index(std::string_view name) const;
    const Result* m_result;
    PGresult* m_res;
    std::size_t m_row;
};

class Result::Iterator {
public:
    Iterator(const Result* r, std::size_t i) : m_r(r), m_i(i) {}
    Row operator*() const { return (*m_r)[m_i]; }
    Iterator& operator++() { ++m_i; return *this; }
    bool operator!=(const Iterator& o) const { return m_i != o.m_i; }

private:
    const Result* m_r;
    std::size_t m_i;
};

/// One statement of a batch.
struct Statement {
    std::string_view sql;
    Params params;
};

/// Statements that may fail without failing their transaction: sent behind a
/// savepoint of their own, and when one of them fails the group is undone
/// and `failed` is told the error while the transaction goes on.
struct GuardedGroup {
    std::vector<Statement> statements;
    std::function<void(const DbError&)> failed;
};

/// One statement's outcome in a batch that reports each: its result, or its
/// error (statements after a failed one come back as aborted errors).
struct Outcome {
    Result result;
    std::optional<DbError> error;
};

/// The result of a statement that must give exactly one row; throws "no
/// rows in result set" or "expected one row, got N" otherwise.
Result onlyRow(Result result);

class Pool;

/// A connection borrowed from the pool; goes back when destroyed (or is
/// dropped when it broke).
class Conn {
public:
    Conn(Conn&&) noexcept;
    Conn& operator=(Conn&&) = delete;
    ~Conn();

    Result exec(std::string_view sql, const Params& params = {});
    /// Several statements in one simple-protocol query, no parameters.
    Result execScript(std::string_view sql);
    /// Runs a query and hands its rows to `onRow` one at a time as they
    /// arrive, holding only one in memory: for reads of many rows. An
    /// exception of `onRow` stops the handing and is rethrown once the
    /// statement has ended.
    void each(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow);
    /// Sends the statements in libpq's pipeline mode and gives their results
    /// in order; the first failure throws after the pipeline is drained.
    std::vector<Result> batch(const std::vector<Statement>& statements);

    /// Statements after this call fail with `DbError` when their answer has
    /// not come by the deadline; the connection is then dropped. Nothing
    /// clears it: lasts until the connection goes back to the pool.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);

    PGconn* native() const;
    /// True while the connection waits in its transaction for the next
    /// statement with nothing unread: its transaction still stands.
    bool quietInTransaction() const;

private:
    friend class Pool;
    friend class Tx;
    struct Slot;
    Conn(Pool* pool, std::shared_ptr<Slot> slot);
    Pool* m_pool;
    std::shared_ptr<Slot> m_slot;
};

/// A transaction on one pooled connection. Rolls back when destroyed without
/// commit(); the connection goes back to the pool at commit() or rollback().
/// Statements run through it are traced like any other. Its BEGIN goes out
/// with its first statement, in the same exchange with the database; a
/// transaction that ran nothing sends nothing.
class Tx {
public:
    Tx(Tx&&) noexcept = default;
    ~Tx();

    Result exec(std::string_view sql, const Params& params = {});
    /// A result of exactly one row, else throws `DbError` (for INSERT ...
    /// RETURNING and reads that must find their row).
    Result one(std::string_view sql, const Params& params = {});
    std::vector<Result> batch(const std::vector<Statement>& statements);
    /// Like `batch`, but a failed statement does not throw: each statement's
    /// outcome is given back. Throws only when the connection fails.
    std::vector<Outcome> batchOutcomes(const std::vector<Statement>& statements);
    /// Runs the statement just before the COMMIT, in the commit's exchange
    /// with the database. When it fails the transaction rolls back and
    /// `commit()` throws "<operation>: <error>".
    void deferToCommit(Statement statement, std::string operation);
    /// Runs the group just before the COMMIT, behind its own savepoint (see
    /// `GuardedGroup`); its failure never fails the commit.
    void deferGuarded(GuardedGroup group);
    /// Plans this transaction's statements generically: each prepared
    /// statement once per connection, not again for every set of values. For
    /// hot paths of short statements whose best plan does not depend on their
    /// values. Goes out with the BEGIN.
    void preferGenericPlans();
    /// Sends the deferred statements and the COMMIT in one exchange.
    void commit();
    void rollback();

private:
    friend class Pool;
    struct Deferred {
        Statement statement;
        std::string operation;
    };
    explicit Tx(Conn conn);
    void commitDeferred(Conn& conn);
    /// What goes out in front of the first statements: the BEGIN and the
    /// transaction's settings; nothing once it has begun.
    std::vector<Statement> opening() const;
    Conn m_conn;
    bool m_done = false;
    bool m_begun = false;
    bool m_genericPlans = false;
    std::vector<Deferred> m_deferred;
    std::vector<GuardedGroup> m_guarded;
};

struct PoolStats {
    /// Lent to requests.
    std::int64_t acquiredConns = 0;
    /// Held by the keeper of moments, each with a paused list's transaction
    /// open (`Pool::readList`).
    std::int64_t momentConns = 0;
    std::int64_t constructingConns = 0;
    std::int64_t idleConns = 0;
    std::int64_t maxConns = 0;
    std::int64_t totalConns = 0;
    std::int64_t acquireCount = 0;
    std::int64_t acquireDurationMs = 0;
    std::int64_t emptyAcquireCount = 0;
    std::int64_t emptyAcquireWaitMs = 0;
    std::int64_t canceledAcquireCount = 0;
    /// Moments the keeper adopted so far (a paused list's own, `moment()`).
    std::int64_t momentCount = 0;
    /// Paused lists that shared the keeper's latest moment, seeing the same.
    std::int64_t momentShareCount = 0;
};

/// Called after every statement run through the pool, each statement of a
/// batch included (those after a failed one never ran and are left out): its
/// text, how long it took, the command tag and the error text when it failed.
using TraceHook = std::function<void(std::string_view sql, std::chrono::nanoseconds elapsed,
                                     std::string_view commandTag, const std::string* error)>;

struct PoolOptions {
    /// A libpq connection URI ("postgres://user:pass@host:5432/db?sslmode=disable").
    std::string connectionString;
    int maxConns = 10; // 0: what the URI's pool_max_conns gives, else 4
    int minConns = 2;
    /// How long `acquire` waits for a free connection when it is given no
    /// deadline of its own; zero waits as long as it takes.
    std::chrono::milliseconds waitLimit{0};
    TraceHook trace;
};

/// How many waits for a pool connection ran out on this thread so far: a
/// request's steps compare it before and after to tell a busy server from a
/// failure.
std::uint64_t expiredConnectionWaits();
/// Counts a wait that ran out on this thread as a pool wait that ran out: for
/// requests that waited on another's use of the database (a turn, a load).
void noteExpiredWait();
/// Counts the wait as `noteExpiredWait` does and throws what a pool wait that
/// ran out throws.
[[noreturn]] void throwExpiredWait();

/// The key of a request's store (`http::Context::set`) under which its first
/// step keeps `expiredConnectionWaits()` as they were when it began, so that
/// its handlers can tell a failure from a wait that ran out.
inline constexpr const char* kExpiredWaitsAtStart = "db.expired_waits_at_start";

/// While one lives, the connections this thread takes from a pool plan its
/// statements without parallel workers: a statement then takes one core of
/// the database, not one per worker, so work that holds only a share of the
/// pool (long lists) also holds only that share of the database's cores.
/// Connections taken outside a scope plan as the server is configured.
class SerialPlans {
public:
    SerialPlans();
    ~SerialPlans();
    SerialPlans(const SerialPlans&) = delete;
    SerialPlans& operator=(const SerialPlans&) = delete;
};

/// How long a request waits for a free connection of the server's pool, and
/// a list for its turn, unless configured otherwise.
inline constexpr std::chrono::seconds kConnectionWaitLimit{10};

/// How many moments a pool of `poolSize` connections keeps at most, each on
/// one of its connections: what the lists' share (half the pool) and one
/// connection leave, at least one, none for a pool of one. A share beside
/// the lists' own (`lists::listShare`), so that what the lists and their
/// moments hold together always leaves short requests a connection.
int momentPlaces(int poolSize);

/// A pool safe for concurrent use. Threads that find no free connection wait
/// (counted in the statistics) until one comes back or their deadline ends.
class Pool {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    /// Builds the pool and pings the database within the limit. A connection
    /// string that cannot be parsed throws `std::invalid_argument`; a failed
    /// ping throws `DbError`.
    static std::shared_ptr<Pool> open(PoolOptions options, std::chrono::milliseconds limit);
    ~Pool();

    Conn acquire(std::optional<Deadline> deadline = {});
    Tx begin(std::optional<Deadline> deadline = {});
    /// One statement on any free connection, in its own implicit transaction.
    Result exec(std::string_view sql, const Params& params = {});
    /// `Conn::each` on any free connection.
    void each(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow);
    /// How a long list's reading goes on after a row it was handed.
    enum class Go {
        On,    ///< the next row
        Stop,  ///< no more rows: the list ends here
        Pause, ///< no more rows now: the list carries on later at its moment
    };
    /// Reads the rows of a long list's statement; the one place that decides
    /// how a list reads:
    /// - The statement is read through a cursor in a read-only, repeatable
    ///   read transaction of its own (`wire::Cursor`), on a pool connection
    ///   held only while it reads. Stopping is not fetching, so nothing is
    ///   ever canceled; a row callback that throws ends the read at once.
    ///   PostgreSQL plans a cursor for its first rows.
    /// - Without `at` (a list's first read), it sees its own snapshot and
    ///   keeps nothing: a list whose rows end in one read never keeps a
    ///   moment. When `onRow` gives `Go::Pause`, the read's snapshot is kept
    ///   before its transaction ends, and given back: the keeper's latest
    ///   moment when that sees the same, else the read's own transaction,
    ///   left open on its connection, which the keeper then holds in `place`
    ///   instead of giving it back (it counts in the pool's size meanwhile).
    ///   No statement runs twice, and a pause opens no connection. With no
    ///   place and nothing to share, the pause throws `DbError` (`kNoPlace`).
    /// - With `at` (a list carrying on), the read imports that moment's
    ///   snapshot. When the import fails (the keeper's transaction is gone)
    ///   it throws `MomentGone` before any row; a failure of the statement
    ///   itself is never taken for a lost moment.
    /// Gives the moment kept at a pause without `at`; else none.
    std::shared_ptr<const Moment> readList(const Moment* at, std::unique_ptr<MomentPlace>& place,
                                           std::string_view sql, const Params& params,
                                           const std::function<Go(const Row&)>& onRow);
    /// A moment of the database as it is now, kept by the keeper as a paused
    /// list's is, on a connection of the pool. Throws `DbError` when it
    /// cannot be kept.
    std::shared_ptr<const Moment> moment();
    /// Keeps, in the place, a moment whose transaction gives fresh ones
    /// (`Moments::fresh`) to the lists that come after it, on a connection
    /// of the pool as a paused list's moment is: gives its first moment,
    /// held by the caller. The place stays the caller's when no connection
    /// comes or the export fails (`DbError`).
    std::shared_ptr<const Moment> keepFreshMoments(std::unique_ptr<MomentPlace>& place);
    /// How long a moment may be kept at most (20 minutes unless set); each
    /// is kept at least half of it.
    void keepMomentsFor(std::chrono::steady_clock::duration limit);
    Moments& moments();
    void ping(std::optional<Deadline> deadline = {});

    PoolStats stats() const;
    void close();

    // Used by Conn.
    void release(std::shared_ptr<Conn::Slot> slot, bool broken);
    const TraceHook& traceHook() const;

private:
    struct Impl;
    explicit Pool(std::unique_ptr<Impl> impl);
    /// Keeps the moment of a read that pauses (`readList`): shares the
    /// latest, committing the read, or hands `conn` with the read's
    /// transaction to the keeper.
    std::shared_ptr<const Moment> keepPaused(wire::Cursor& cursor, Conn& conn, std::unique_ptr<MomentPlace>& place,
                                             std::chrono::steady_clock::time_point began);
    std::unique_ptr<Impl> m_impl;
};

} // namespace veltmark::db
