// The connection pool, borrowed connections and transactions.

#include "lib/core/database/database.hpp"

#include "lib/core/database/moments.hpp"
#include "lib/core/database/cursor.hpp"
#include "lib/core/support/text.hpp"

#include <libpq-fe.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

namespace veltmark::db {

using wire::Clock;
using wire::ConnState;
using wire::kTimeoutText;
using wire::looksHealthy;
using wire::oneLine;
using wire::run;
using wire::runPipeline;

struct Conn::Slot : ConnState {
    /// Held by the keeper of moments, its transaction open, rather than lent
    /// to a request (the pool's lock).
    bool holdsMoment = false;
};

namespace {

thread_local std::uint64_t t_expiredWaits = 0;

/// Live `SerialPlans` scopes of this thread.
thread_local int t_serialPlans = 0;

/// Brings the session's planning in line with what the borrowing thread
/// asks: no parallel workers inside a `SerialPlans` scope, the server's own
/// setting outside one. Sent only when the connection changes sides.
void matchPlanning(ConnState& slot, std::optional<Clock::time_point> deadline) {
    const bool serial = t_serialPlans > 0;
    if (slot.serialPlans == serial) {
        return;
    }
    slot.deadline = deadline;
    run(slot, serial ? "SET max_parallel_workers_per_gather = 0" : "RESET max_parallel_workers_per_gather", {}, true);
    slot.deadline.reset();
    slot.serialPlans = serial;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

/// The message with the connection string's password, as written and as
/// decoded, replaced by "xxxxx".
std::string withoutPassword(std::string message, std::string_view cs) {
    std::string_view password;
    if (std::size_t scheme = cs.find("://"); scheme != std::string_view::npos) {
        std::string_view rest = cs.substr(scheme + 3);
        std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            if (std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
                password = userinfo.substr(colon + 1);
            }
        }
    } else if (std::size_t key = cs.find("password="); key != std::string_view::npos) {
        std::string_view rest = cs.substr(key + 9);
        password = rest.substr(0, rest.find(' '));
    }
    for (const std::string& secret : {std::string(password), percentDecoded(password)}) {
        if (secret.empty()) {
            continue;
        }
        for (std::size_t pos = message.find(secret); pos != std::string::npos;
             pos = message.find(secret, pos + 5)) {
            message.replace(pos, secret.size(), "xxxxx");
        }
    }
    return message;
}

struct ParsedOptions {
    std::string conninfo;
    std::optional<int> maxConns;
    std::optional<int> minConns;
};

/// Takes the pool's own parameters (pool_*) out of a URI, which libpq would
/// refuse, and checks that libpq can read what is left.
ParsedOptions parseConnectionString(const std::string& cs) {
    ParsedOptions out;
    out.conninfo = cs;
    const bool uri = cs.starts_with("postgres://") || cs.starts_with("postgresql://");
    if (uri) {
        if (std::size_t q = cs.find('?'); q != std::string::npos) {
            std::string kept;
            for (const std::string& pair : text::split(std::string_view(cs).substr(q + 1), '&')) {
                const std::size_t eq = pair.find('=');
                const std::string key = pair.substr(0, eq);
                const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
                if (!key.starts_with("pool_")) {
                    kept += (kept.empty() ? "" : "&") + pair;
                    continue;
                }
                auto n = text::leadingInt(value);
                if (key == "pool_max_conns" || key == "pool_min_conns") {
                    if (!n || std::to_string(*n) != value || *n < 0 || *n > 100000) {
                        throw std::invalid_argument("invalid " + key + " value: " + text::quote(value));
                    }
                    (key == "pool_max_conns" ? out.maxConns : out.minConns) = static_cast<int>(*n);
                }
            }
            out.conninfo = cs.substr(0, q) + (kept.empty() ? "" : "?" + kept);
        }
    }
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(out.conninfo.c_str(), &err);
    if (opts == nullptr) {
        std::string message = err != nullptr ? oneLine(err) : "cannot parse the connection string";
        PQfreemem(err);
        // libpq may quote part of the string back, the password included.
        throw std::invalid_argument(withoutPassword(message, cs));
    }
    PQconninfoFree(opts);
    return out;
}

} // namespace

std::uint64_t expiredConnectionWaits() {
    return t_expiredWaits;
}

void noteExpiredWait() {
    ++t_expiredWaits;
}

SerialPlans::SerialPlans() {
    ++t_serialPlans;
}

SerialPlans::~SerialPlans() {
    --t_serialPlans;
}

void throwExpiredWait() {
    noteExpiredWait();
    throw DbError(std::string("acquire connection: ") + kTimeoutText);
}

struct Pool::Impl {
    std::string conninfo;
    int maxConns = 4;
    int minConns = 0;
    Clock::duration waitLimit{};
    TraceHook trace;

    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<std::shared_ptr<Conn::Slot>> idle; // the most recently used last
    std::int64_t acquired = 0;
    /// Connections the keeper of moments holds (not counted in `acquired`).
    std::int64_t holdingMoments = 0;
    std::int64_t constructing = 0;
    bool closed = false;

    std::int64_t acquireCount = 0;
    Clock::duration acquireDuration{};
    std::int64_t emptyAcquireCount = 0;
    Clock::duration emptyAcquireWait{};
    std::int64_t canceledAcquireCount = 0;
    std::int64_t momentCount = 0;
    std::int64_t momentShareCount = 0;

    /// Keeps the moments of long reads, on connections of its own.
    std::unique_ptr<Moments> moments;

    /// The database refused the last new connection for want of slots: none
    /// is tried before this, and borrowers wait for one of the pool's own to
    /// come back meanwhile. The pause grows with each refusal in a row.
    Clock::time_point refusedUntil{};
    Clock::duration refusalPause{};
    /// While the pool opens, a refusal ends its warm-up rather than wait.
    bool warming = false;

    bool hasRoom() const {
        return acquired + holdingMoments + constructing + static_cast<std::int64_t>(idle.size()) < maxConns;
    }
};

// ---- Pool ---------------------------------------------------------------

Pool::Pool(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Pool::~Pool() {
    // The keeper gives its connections back while the pool still takes them.
    m_impl->moments->stop();
    close();
}

int momentPlaces(int poolSize) {
    if (poolSize < 2) {
        return 0;
    }
    // What half the pool (the lists' share) and one connection leave.
    return std::max(1, poolSize - std::max(1, poolSize / 2) - 1);
}

std::shared_ptr<Pool> Pool::open(PoolOptions options, std::chrono::milliseconds limit) {
    ParsedOptions parsed = parseConnectionString(options.connectionString);
    auto impl = std::make_unique<Impl>();
    impl->conninfo = std::move(parsed.conninfo);
    impl->maxConns = options.maxConns > 0 ? options.maxConns : parsed.maxConns.value_or(4);
    if (impl->maxConns < 1) {
        throw std::invalid_argument("the pool needs at least one connection");
    }
    impl->minConns = std::min(impl->maxConns, options.minConns > 0 ? options.minConns : parsed.minConns.value_or(0));
    impl->trace = std::move(options.trace);
    impl->waitLimit = std::max(options.waitLimit, std::chrono::milliseconds::zero());
    impl->moments = std::make_unique<Moments>();
    // Each kept moment holds a connection of the pool's own.
    impl->moments->setPlaces(static_cast<std::size_t>(momentPlaces(impl->maxConns)));
    std::shared_ptr<Pool> pool(new Pool(std::move(impl)));

    const Clock::time_point deadline = Clock::now() + limit;
    pool->ping(deadline);
    // Keep the minimum open so that the first requests need not connect; a
    // failure here only means they will connect later.
    pool->m_impl->warming = true;
    try {
        std::vector<Conn> warm;
        for (int i = 0; i < pool->m_impl->minConns; ++i) {
            warm.push_back(pool->acquire(deadline));
        }
    } catch (const DbError&) {
    }
    pool->m_impl->warming = false;
    return pool;
}

Conn Pool::acquire(std::optional<Deadline> deadline) {
    Impl& p = *m_impl;
    const Clock::time_point start = Clock::now();
    if (!deadline && p.waitLimit > Clock::duration::zero()) {
        deadline = start + p.waitLimit;
    }
    bool waited = false;
    std::string refusal; // the database's last refusal of a new connection
    std::vector<std::shared_ptr<Conn::Slot>> stale; // closed after the lock is let go
    std::unique_lock lock(p.mutex);
    auto succeed = [&](std::shared_ptr<Conn::Slot> slot) {
        ++p.acquired;
        const Clock::duration took = Clock::now() - start;
        ++p.acquireCount;
        p.acquireDuration += took;
        if (waited) {
            ++p.emptyAcquireCount;
            p.emptyAcquireWait += took;
        }
        lock.unlock();
        stale.clear();
        Conn conn(this, slot);
        matchPlanning(*slot, deadline);
        return conn;
    };
    for (;;) {
        if (p.closed) {
            throw DbError("acquire connection: the pool is closed");
        }
        while (!p.idle.empty()) {
            std::shared_ptr<Conn::Slot> slot = std::move(p.idle.back());
            p.idle.pop_back();
            if (looksHealthy(*slot)) {
                return succeed(std::move(slot));
            }
            stale.push_back(std::move(slot));
        }
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline && (waited || !p.hasRoom())) {
            ++p.canceledAcquireCount;
            ++t_expiredWaits;
            throw DbError(std::string("acquire connection: ") + kTimeoutText +
                          (refusal.empty() ? "" : " (the database refused a new connection: " + refusal + ")"));
        }
        if (p.hasRoom() && now >= p.refusedUntil) {
            waited = true;
            ++p.constructing;
            lock.unlock();
            stale.clear();
            std::shared_ptr<Conn::Slot> slot;
            std::optional<DbError> refused;
            bool late = false;
            try {
                slot = std::make_shared<Conn::Slot>();
                wire::connect(*slot, p.conninfo, deadline);
            } catch (const DbError& e) {
                // A new try, after a refusal, cut by the deadline ends the
                // wait as any other.
                late = !refusal.empty() && deadline && Clock::now() >= *deadline;
                if ((!e.isTooManyConnections() && !late) || p.warming) {
                    lock.lock();
                    --p.constructing;
                    lock.unlock();
                    p.released.notify_one();
                    throw;
                }
                if (e.isTooManyConnections()) {
                    refused = e;
                }
                slot.reset(); // closes the connection outside the lock
            } catch (...) {
                lock.lock();
                --p.constructing;
                lock.unlock();
                p.released.notify_one();
                throw;
            }
            lock.lock();
            --p.constructing;
            if (slot != nullptr) {
                p.refusalPause = Clock::duration::zero();
                return succeed(std::move(slot));
            }
            if (!refused) {
                continue; // late: the wait has run out
            }
            // The database is full: wait for a connection of the pool's own
            // to come back, or for the pause to end, then try again. Waiters
            // that counted on this connection learn of the pause.
            p.refusalPause = std::clamp(p.refusalPause * 2, Clock::duration(wire::kFirstRefusalPause),
                                        Clock::duration(wire::kLongestRefusalPause));
            p.refusedUntil = Clock::now() + p.refusalPause;
            refusal = refused->what();
            lock.unlock();
            p.released.notify_all();
            lock.lock();
            continue;
        }
        if (!waited && !p.hasRoom()) {
            // A moment no read holds gives its connection back rather than
            // keep a borrower waiting while it waits to be shared. It may be
            // back, its wake gone to no one, before the lock is: look again.
            lock.unlock();
            p.moments->letGoUnheld();
            lock.lock();
            waited = true;
            continue;
        }
        waited = true;
        // Woken by `release` (a connection of the pool's own came back or
        // left room), by the end of a refusal's pause, or by the deadline.
        std::optional<Clock::time_point> wakeAt = deadline;
        if (p.hasRoom()) {
            wakeAt = wakeAt ? std::min(*wakeAt, p.refusedUntil) : p.refusedUntil;
        }
        if (wakeAt) {
            p.released.wait_until(lock, *wakeAt);
        } else {
            p.released.wait(lock);
        }
    }
}

void Pool::release(std::shared_ptr<Conn::Slot> slot, bool broken) {
    Impl& p = *m_impl;
    slot->deadline.reset();
    // A connection left inside a transaction, or broken, is closed rather
    // than handed to the next borrower.
    const bool drop = broken || slot->broken || PQstatus(slot->pg) != CONNECTION_OK ||
                      PQtransactionStatus(slot->pg) != PQTRANS_IDLE;
    {
        std::lock_guard lock(p.mutex);
        --(slot->holdsMoment ? p.holdingMoments : p.acquired);
        slot->holdsMoment = false;
        if (!drop && !p.closed) {
            p.idle.push_back(std::move(slot));
        }
    }
    p.released.notify_one();
    // A dropped slot closes its connection here, outside the lock.
}

Tx Pool::begin(std::optional<Deadline> deadline) {
    return Tx(acquire(deadline));
}

Result Pool::exec(std::string_view sql, const Params& params) {
    return acquire().exec(sql, params);
}

void Pool::each(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow) {
    acquire().each(sql, params, onRow);
}

void Pool::ping(std::optional<Deadline> deadline) {
    Conn conn = acquire(deadline);
    conn.setDeadline(deadline);
    run(*conn.m_slot, "", {}, true);
}

PoolStats Pool::stats() const {
    const Impl& p = *m_impl;
    std::lock_guard lock(p.mutex);
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    PoolStats s;
    s.acquiredConns = p.acquired;
    s.momentConns = p.holdingMoments;
    s.constructingConns = p.constructing;
    s.idleConns = static_cast<std::int64_t>(p.idle.size());
    s.maxConns = p.maxConns;
    s.totalConns = p.acquired + p.holdingMoments + p.constructing + s.idleConns;
    s.acquireCount = p.acquireCount;
    s.acquireDurationMs = duration_cast<milliseconds>(p.acquireDuration).count();
    s.emptyAcquireCount = p.emptyAcquireCount;
    s.emptyAcquireWaitMs = duration_cast<milliseconds>(p.emptyAcquireWait).count();
    s.canceledAcquireCount = p.canceledAcquireCount;
    s.momentCount = p.momentCount;
    s.momentShareCount = p.momentShareCount;
    return s;
}

void Pool::close() {
    std::vector<std::shared_ptr<Conn::Slot>> idle;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->closed = true;
        idle.swap(m_impl->idle);
    }
    m_impl->released.notify_all();
}

const TraceHook& Pool::traceHook() const {
    return m_impl->trace;
}

// ---- Conn ---------------------------------------------------------------

Conn::Conn(Pool* pool, std::shared_ptr<Slot> slot) : m_pool(pool), m_slot(std::move(slot)) {}

Conn::Conn(Conn&& other) noexcept : m_pool(other.m_pool), m_slot(std::move(other.m_slot)) {}

Conn::~Conn() {
    if (m_slot) {
        m_pool->release(std::move(m_slot), false);
    }
}

namespace {

/// Runs one statement and reports it to the pool's hook.
Result traced(const TraceHook& hook, ConnState& slot, std::string_view sql, const Params& params, bool simple) {
    if (!hook) {
        return run(slot, sql, params, simple);
    }
    const Clock::time_point start = Clock::now();
    Result result;
    try {
        result = run(slot, sql, params, simple);
    } catch (const DbError& e) {
        const std::string error = e.what();
        hook(sql, Clock::now() - start, "", &error);
        throw;
    }
    hook(sql, Clock::now() - start, result.commandTag(), nullptr);
    return result;
}

ConnState& live(ConnState* slot) {
    if (slot == nullptr) {
        throw DbError("connection was moved away");
    }
    return *slot;
}

/// Reads one statement's rows one at a time (`wire::runEach`) and reports it
/// to the pool's hook.
void eachTraced(const TraceHook& hook, ConnState& slot, std::string_view sql, const Params& params,
                const std::function<void(const Row&)>& onRow) {
    const Clock::time_point start = Clock::now();
    try {
        Result result = wire::runEach(slot, sql, params, onRow);
        if (hook) {
            hook(sql, Clock::now() - start, result.commandTag(), nullptr);
        }
    } catch (const DbError& e) {
        if (hook) {
            const std::string error = e.what();
            hook(sql, Clock::now() - start, "", &error);
        }
        throw;
    }
}

} // namespace

namespace {

/// What a failed import says: the snapshot is unknown (22023), or could not
/// be imported (55000, its exporting transaction ending meanwhile).
bool snapshotRefused(const DbError& e) {
    return e.sqlState() == "22023" || e.sqlState() == "55000";
}

} // namespace

std::shared_ptr<const Moment> Pool::readList(const Moment* at, std::unique_ptr<MomentPlace>& place,
                                             std::string_view sql, const Params& params,
                                             const std::function<Go(const Row&)>& onRow) {
    if (at != nullptr) {
        at->throwIfGone();
    }
    Conn conn = acquire();
    // The opening, the declaration and the first fetch go in one exchange.
    // The snapshot id is the keeper's own text, never a client's.
    std::vector<std::string> opening{std::string(kBeginRead)};
    if (at != nullptr) {
        opening.push_back("SET TRANSACTION SNAPSHOT '" + at->snapshot() + "'");
    }
    const Clock::time_point began = Clock::now();
    std::optional<wire::Cursor> cursor;
    try {
        cursor.emplace(live(conn.m_slot.get()), opening, sql, params, traceHook());
    } catch (const wire::OpeningFailed& e) {
        if (at == nullptr || !snapshotRefused(e) || e.isConnectionLost()) {
            throw DbError(e);
        }
        // The keeper's transaction is gone while the keeper thought it kept:
        // its connection was lost. The cursor has rolled its own back.
        const bool lost = m_impl->moments->lose(*at);
        throw MomentGone(std::string("the moment is no longer kept: ") +
                             (lost ? "the keeper of moments lost its connection (" : "its time is over (") + e.what() +
                             ")",
                         e.sqlState());
    }
    Go last = Go::On;
    const bool ended = cursor->rows([&](const Row& row) {
        last = onRow(row);
        return last == Go::On;
    });
    if (!ended && last == Go::Pause && at == nullptr) {
        return keepPaused(*cursor, conn, place, began);
    }
    cursor->commit();
    return nullptr;
}

namespace {

/// What a paused read's transaction sees and its export, in its last
/// exchange; the settings hold only while the keeper holds it: it is idle by
/// design while lists wait, and shows as the keeper's in `pg_stat_activity`.
constexpr std::string_view kExportMoment =
    "SELECT pg_current_snapshot()::text, pg_export_snapshot(), "
    "set_config('idle_in_transaction_session_timeout', '0', true), "
    "set_config('application_name', 'veltmark keeper of moments', true)";

} // namespace

std::shared_ptr<const Moment> Pool::keepPaused(wire::Cursor& cursor, Conn& conn, std::unique_ptr<MomentPlace>& place,
                                               std::chrono::steady_clock::time_point began) {
    // In a repeatable read transaction both read the transaction's snapshot,
    // the one its cursor reads. The export is valid until the transaction
    // ends: the keeper holds it open.
    Result seen = cursor.exec(kExportMoment);
    if (seen.size() != 1) {
        throw DbError("keep a moment: no snapshot exported");
    }
    std::string visible = seen[0].get<std::string>(0);
    if (std::shared_ptr<const Moment> shared =
            m_impl->moments->shareSeeing(visible, place != nullptr ? place->owner() : std::string())) {
        cursor.commit();
        std::lock_guard lock(m_impl->mutex);
        ++m_impl->momentShareCount;
        return shared;
    }
    if (place == nullptr) {
        throw DbError(std::string(kNoPlace));
    }
    cursor.keepTransaction();
    {
        std::lock_guard lock(m_impl->mutex);
        --m_impl->acquired;
        ++m_impl->holdingMoments;
        conn.m_slot->holdsMoment = true;
    }
    std::shared_ptr<const Moment> moment =
        m_impl->moments->hold(std::move(place), std::move(conn), seen[0].get<std::string>(1), std::move(visible), began);
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->momentCount;
    return moment;
}

std::shared_ptr<const Moment> Pool::moment() {
    std::unique_ptr<MomentPlace> place = m_impl->moments->claim({});
    if (place == nullptr) {
        throw DbError(std::string(kNoPlace));
    }
    Conn conn = acquire();
    const Clock::time_point began = Clock::now();
    wire::Cursor cursor(live(conn.m_slot.get()), {std::string(kBeginRead)}, "SELECT 1", {}, traceHook());
    return keepPaused(cursor, conn, place, began);
}

std::shared_ptr<const Moment> Pool::keepFreshMoments(std::unique_ptr<MomentPlace>& place) {
    if (place == nullptr) {
        throw DbError(std::string(kNoPlace));
    }
    Conn conn = acquire();
    const Clock::time_point began = Clock::now();
    // Its opening and its first export go in one exchange.
    std::vector<Result> seen = conn.batch({Statement{kBeginFresh, {}}, Statement{kExportMoment, {}}});
    if (seen.size() != 2 || seen[1].size() != 1) {
        throw DbError("keep a moment: no snapshot exported");
    }
    {
        std::lock_guard lock(m_impl->mutex);
        --m_impl->acquired;
        ++m_impl->holdingMoments;
        conn.m_slot->holdsMoment = true;
    }
    std::shared_ptr<const Moment> moment =
        m_impl->moments->hold(std::move(place), std::move(conn), seen[1][0].get<std::string>(1),
                              seen[1][0].get<std::string>(0), began, true);
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->momentCount;
    return moment;
}

void Pool::keepMomentsFor(std::chrono::steady_clock::duration limit) {
    m_impl->moments->setLimit(limit);
}

Moments& Pool::moments() {
    return *m_impl->moments;
}

Result Conn::exec(std::string_view sql, const Params& params) {
    return traced(m_pool->traceHook(), live(m_slot.get()), sql, params, false);
}

Result Conn::execScript(std::string_view sql) {
    return traced(m_pool->traceHook(), live(m_slot.get()), sql, {}, true);
}

void Conn::each(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow) {
    eachTraced(m_pool->traceHook(), live(m_slot.get()), sql, params, onRow);
}

std::vector<Result> Conn::batch(const std::vector<Statement>& statements) {
    return runPipeline(live(m_slot.get()), statements, m_pool->traceHook());
}

void Conn::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    live(m_slot.get()).deadline = deadline;
}

PGconn* Conn::native() const {
    return m_slot ? m_slot->pg : nullptr;
}

bool Conn::quietInTransaction() const {
    return m_slot != nullptr && wire::quietInTransaction(*m_slot);
}

// ---- Tx -----------------------------------------------------------------

Tx::Tx(Conn conn) : m_conn(std::move(conn)) {}

Tx::~Tx() {
    if (!m_done && m_conn.native() != nullptr) {
        try {
            rollback();
        } catch (...) {
            // The pool closes a connection left inside a transaction.
        }
    }
}

namespace {

constexpr std::string_view kBegin = "BEGIN";
constexpr std::string_view kGenericPlans = "SET LOCAL plan_cache_mode = force_generic_plan";

/// The outcomes of the statements after the first `ahead` (the opening),
/// which must all have run.
std::vector<Outcome> withoutOpening(std::vector<Outcome> outcomes, std::size_t ahead) {
    for (std::size_t i = 0; i < ahead; ++i) {
        if (outcomes[i].error) {
            throw *outcomes[i].error;
        }
    }
    outcomes.erase(outcomes.begin(), outcomes.begin() + static_cast<std::ptrdiff_t>(ahead));
    return outcomes;
}

} // namespace

std::vector<Statement> Tx::opening() const {
    std::vector<Statement> out;
    if (!m_begun) {
        out.push_back({kBegin, {}});
        if (m_genericPlans) {
            out.push_back({kGenericPlans, {}});
        }
    }
    return out;
}

void Tx::preferGenericPlans() {
    if (m_done) {
        throw DbError("tx is closed");
    }
    m_genericPlans = true;
    if (m_begun) {
        m_conn.exec(kGenericPlans);
    }
}

Result Tx::exec(std::string_view sql, const Params& params) {
    if (m_done) {
        throw DbError("tx is closed");
    }
    if (m_begun) {
        return m_conn.exec(sql, params);
    }
    std::vector<Result> results = batch({Statement{sql, params}});
    return std::move(results.front());
}

Result onlyRow(Result result) {
    if (result.size() != 1) {
        throw DbError(result.empty() ? "no rows in result set"
                                     : fmt::format("expected one row, got {}", result.size()));
    }
    return result;
}

Result Tx::one(std::string_view sql, const Params& params) {
    return onlyRow(exec(sql, params));
}

std::vector<Result> Tx::batch(const std::vector<Statement>& statements) {
    return wire::resultsOrThrow(batchOutcomes(statements));
}

std::vector<Outcome> Tx::batchOutcomes(const std::vector<Statement>& statements) {
    if (m_done) {
        throw DbError("tx is closed");
    }
    // Sent, the opening counts as run whatever comes back: a failed
    // transaction is then rolled back like any other.
    std::vector<Statement> sent = opening();
    const std::size_t ahead = sent.size();
    sent.insert(sent.end(), statements.begin(), statements.end());
    m_begun = true;
    std::vector<Outcome> outcomes = wire::runPipelineOutcomes(live(m_conn.m_slot.get()), sent, m_conn.m_pool->traceHook());
    return withoutOpening(std::move(outcomes), ahead);
}

void Tx::deferToCommit(Statement statement, std::string operation) {
    if (m_done) {
        throw DbError("tx is closed");
    }
    m_deferred.push_back({std::move(statement), std::move(operation)});
}

void Tx::deferGuarded(GuardedGroup group) {
    if (m_done) {
        throw DbError("tx is closed");
    }
    if (!group.statements.empty()) {
        m_guarded.push_back(std::move(group));
    }
}

void Tx::commit() {
    if (m_done) {
        throw DbError("tx is closed");
    }
    m_done = true;
    // The connection goes back to the pool when this ends, whatever happens.
    Conn conn(std::move(m_conn));
    if (!m_deferred.empty() || !m_guarded.empty()) {
        commitDeferred(conn);
        return;
    }
    if (!m_begun) {
        return; // nothing ran: nothing to commit
    }
    // COMMIT of a transaction that already failed answers ROLLBACK without
    // an error; that must not pass for success.
    Result r = conn.exec("COMMIT");
    if (r.commandTag() == "ROLLBACK") {
        throw DbError("commit unexpectedly resulted in rollback");
    }
}

namespace {

constexpr std::string_view kGuardSavepoint = "SAVEPOINT veltmark_guard";
constexpr std::string_view kGuardRelease = "RELEASE SAVEPOINT veltmark_guard";
constexpr std::string_view kGuardUndo = "ROLLBACK TO SAVEPOINT veltmark_guard; RELEASE SAVEPOINT veltmark_guard";

} // namespace

void Tx::commitDeferred(Conn& conn) {
    std::vector<Deferred> required = std::move(m_deferred);
    std::vector<GuardedGroup> groups = std::move(m_guarded);
    ConnState& slot = live(conn.m_slot.get());
    // Normally one exchange. A failed group is undone to its savepoint and the
    // groups after it are sent again with the COMMIT.
    for (std::size_t first = 0;;) {
        std::vector<Statement> statements = opening();
        const std::size_t ahead = statements.size();
        for (const Deferred& d : required) {
            statements.push_back(d.statement);
        }
        std::vector<std::size_t> ends; // one past each group's RELEASE
        for (std::size_t g = first; g < groups.size(); ++g) {
            statements.push_back({kGuardSavepoint, {}});
            statements.insert(statements.end(), groups[g].statements.begin(), groups[g].statements.end());
            statements.push_back({kGuardRelease, {}});
            ends.push_back(statements.size());
        }
        statements.push_back({"COMMIT", {}});
        m_begun = true;
        std::vector<Outcome> outcomes =
            withoutOpening(wire::runPipelineOutcomes(slot, statements, conn.m_pool->traceHook()), ahead);

        for (std::size_t i = 0; i < required.size(); ++i) {
            if (const auto& error = outcomes[i].error) {
                try {
                    run(slot, "ROLLBACK", {}, false);
                } catch (...) {
                    // The pool closes a connection left inside a transaction.
                }
                throw DbError(required[i].operation + ": " + error->what(), error->sqlState(), error->constraint(),
                              error->isConnectionLost());
            }
        }
        std::size_t begin = required.size();
        std::optional<std::size_t> failed;
        for (std::size_t k = 0; k < ends.size() && !failed; ++k) {
            for (std::size_t i = begin; i < ends[k]; ++i) {
                if (outcomes[i].error) {
                    failed = k;
                    if (const auto& notify = groups[first + k].failed) {
                        try {
                            notify(*outcomes[i].error);
                        } catch (...) {
                            // A report of a failure must not fail the commit.
                        }
                    }
                    break;
                }
            }
            begin = ends[k];
        }
        if (failed) {
            traced(conn.m_pool->traceHook(), slot, kGuardUndo, {}, true);
            required.clear();
            first += *failed + 1;
            continue;
        }
        const wire::Outcome& committed = outcomes.back();
        if (committed.error) {
            throw *committed.error;
        }
        if (committed.result.commandTag() == "ROLLBACK") {
            throw DbError("commit unexpectedly resulted in rollback");
        }
        return;
    }
}

void Tx::rollback() {
    if (m_done) {
        return;
    }
    m_done = true;
    Conn conn(std::move(m_conn));
    if (m_begun) {
        conn.exec("ROLLBACK");
    }
}

} // namespace veltmark::db
