// The keeper of moments: two connections of its own, each running one long
// read-only transaction in turn, that export the snapshots long reads import.

#include "lib/core/database/moments.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/database/wire.hpp"
#include "lib/core/support/log.hpp"

#include <libpq-fe.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veltmark::db {

using Clock = Moments::Clock;

/// How long the current generation stays once no read holds it, so that
/// reads coming one after another share it rather than each begin one.
constexpr Clock::duration kIdleGrace = std::chrono::seconds(5);

/// One long transaction of a keeper connection.
struct Moment::Generation {
    explicit Generation(std::size_t connection, Clock::time_point began) : connection(connection), began(began) {}
    const std::size_t connection;
    /// No later than the transaction's first snapshot.
    const Clock::time_point began;
    /// Reads that hold a moment of it, and since when none has (the
    /// keeper's lock).
    int holders = 0;
    Clock::time_point unheldSince;
    /// Its transaction has ended or is ending: its snapshots are gone.
    std::atomic<bool> ended{false};
    /// It ended because its connection was lost, not because its time was
    /// over (set with `ended`).
    std::atomic<bool> lost{false};
    /// The ender has taken it to end its transaction (the keeper's lock).
    bool ending = false;
    /// Its latest export and what it sees (the keeper's lock).
    std::string lastSnapshot;
    std::string lastVisible;
    /// Its BEGIN went out (the connection's own lock).
    bool begun = false;
};

struct Moment::Keeper {
    explicit Keeper(std::string conninfo) : conninfo(std::move(conninfo)) {}

    /// One export of a generation's snapshot, shared by the reads that asked
    /// for it (their connection's `gather` lock).
    struct Export {
        explicit Export(std::shared_ptr<Moment::Generation> generation) : generation(std::move(generation)) {}
        const std::shared_ptr<Moment::Generation> generation;
        bool done = false;
        std::string snapshot;
        std::string visible;
        std::exception_ptr error;
    };

    /// One connection of the keeper and the generation that runs on it.
    struct Connection {
        /// Held for one exchange with the database at a time: an export, or the
        /// generation's end. Never taken under the keeper's lock.
        std::timed_mutex use;
        std::unique_ptr<wire::ConnState> state; // the `use` lock
        /// The generation running on it, until its transaction has ended (the
        /// keeper's lock).
        std::shared_ptr<Moment::Generation> generation;
        /// The export that reads asking meanwhile share: it goes once the one
        /// in flight is done, so its snapshot is still taken after each of
        /// them asked, and many reads at once wait for two exports at most,
        /// not for one each (`gather`).
        std::mutex gather;
        std::condition_variable exported;
        std::shared_ptr<Export> next;
    };

    const std::string conninfo;

    /// Guards the generations' bookkeeping. Held only for that: no exchange
    /// with the database, no log line and no destructor of a generation runs
    /// under it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    Clock::duration limit = std::chrono::minutes(20);
    std::array<Connection, 2> connections;
    /// The generation new reads take their moment of; none once it is half
    /// the limit old.
    std::shared_ptr<Generation> current;
    std::thread ender;
    bool stopping = false;
    std::uint64_t expiredWithReaders = 0;

    /// The moments asked to be taken on the exporter's thread, each with its
    /// deadline, and that thread's end (`askedMutex`, never taken with
    /// another of the keeper's locks).
    std::mutex askedMutex;
    std::condition_variable askedWake;
    std::vector<std::pair<std::shared_ptr<PendingMoment>, Clock::time_point>> asked;
    bool exporterStopping = false;
    std::thread exporter;

    /// Ends the generations that are done (the ender's thread).
    void run();
    /// Ends one generation's transaction (the ender's thread).
    void end(const std::shared_ptr<Generation>& generation);
    /// Marks the generation ended after its connection failed, and logs why
    /// (unless `why` is empty: it never had a connection to lose).
    /// With `detach`, whose caller holds the connection's `use` lock and has
    /// closed it, the connection is free for a new generation at once.
    void lost(const std::shared_ptr<Generation>& generation, bool detach, const std::string& why);
};

Moment::Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation)
    : m_keeper(std::move(keeper)), m_generation(std::move(generation)) {}

Moment::~Moment() {
    bool done = false;
    {
        std::lock_guard lock(m_keeper->mutex);
        done = --m_generation->holders == 0;
        if (done) {
            m_generation->unheldSince = Clock::now();
        }
    }
    if (done) {
        m_keeper->wake.notify_all();
    }
}

bool Moment::kept() const {
    return !m_generation->ended.load();
}

bool Moment::lostWithKeeper() const {
    return m_generation->lost.load();
}

void Moment::Keeper::lost(const std::shared_ptr<Generation>& generation, bool detach, const std::string& why) {
    bool first = false;
    {
        std::lock_guard lock(mutex);
        // One the ender already ends has come to its time: it is not lost.
        first = !generation->ended;
        if (first) {
            generation->lost = true;
            generation->ended = true;
        }
        if (current == generation) {
            current.reset();
        }
        if (detach && !generation->ending) {
            generation->ending = true;
            Connection& c = connections[generation->connection];
            if (c.generation == generation) {
                c.generation.reset();
            }
        }
    }
    wake.notify_all();
    if (first && !why.empty()) {
        log::info("[Lists] the keeper of moments lost its connection ({}): the lists that held its moment have "
                  "lost it, new lists take a new one",
                  why);
    }
}

void Moment::Keeper::end(const std::shared_ptr<Generation>& generation) {
    Keeper::Connection& c = connections[generation->connection];
    {
        // An export in flight has its own deadline: this waits at most that.
        std::lock_guard use(c.use);
        if (c.state != nullptr && generation->begun) {
            try {
                c.state->deadline = Clock::now() + std::chrono::seconds(10);
                wire::run(*c.state, "ROLLBACK", {}, true);
                c.state->deadline.reset();
            } catch (const std::exception&) {
                c.state->broken = true;
            }
        }
        if (c.state != nullptr && (c.state->broken || PQtransactionStatus(c.state->pg) != PQTRANS_IDLE)) {
            c.state.reset(); // connects again when next needed
        }
    }
    std::lock_guard lock(mutex);
    if (c.generation == generation) {
        c.generation.reset();
    }
}

void Moment::Keeper::run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        std::vector<std::shared_ptr<Generation>> done;
        int expired = 0;
        std::optional<Clock::time_point> next;
        for (Connection& c : connections) {
            const std::shared_ptr<Generation>& g = c.generation;
            if (g == nullptr || g->ending) {
                continue;
            }
            const bool over = now >= g->began + limit;
            // The current generation gives way at half the limit (a read
            // that comes then starts the next one).
            // So does one that no read has held for a while: a keeper left
            // idle holds no snapshot back.
            const Clock::time_point idleEnd = g->unheldSince + kIdleGrace;
            const bool retired =
                g != current || now >= g->began + limit / 2 || (g->holders == 0 && now >= idleEnd);
            if (over || g->ended || (retired && g->holders == 0)) {
                g->ending = true;
                g->ended = true;
                if (g == current) {
                    current.reset();
                }
                expired += over ? g->holders : 0;
                done.push_back(g);
                continue;
            }
            Clock::time_point at = g->began + limit;
            if (!retired) {
                at = std::min(at, g->began + limit / 2);
                if (g->holders == 0) {
                    at = std::min(at, idleEnd);
                }
            }
            next = next ? std::min(*next, at) : at;
        }
        expiredWithReaders += static_cast<std::uint64_t>(expired);
        if (!done.empty()) {
            lock.unlock();
            if (expired > 0) {
                log::info("[Lists] a list's moment expired before its reader took it ({} list(s) held it for "
                          "list_moment_seconds)",
                          expired);
            }
            for (const auto& g : done) {
                end(g);
            }
            done.clear();
            lock.lock();
            continue;
        }
        if (next) {
            wake.wait_until(lock, *next);
        } else {
            wake.wait(lock);
        }
    }
}

Moments::Moments(std::string conninfo) : m_keeper(std::make_shared<Moment::Keeper>(std::move(conninfo))) {}

Moments::~Moments() {
    {
        std::lock_guard lock(m_keeper->askedMutex);
        m_keeper->exporterStopping = true;
    }
    {
        std::lock_guard lock(m_keeper->mutex);
        m_keeper->stopping = true;
    }
    m_keeper->askedWake.notify_all();
    m_keeper->wake.notify_all();
    // An export under way stops at its next wait for a free slot, or at its
    // deadline.
    if (m_keeper->exporter.joinable()) {
        m_keeper->exporter.join();
    }
    if (m_keeper->ender.joinable()) {
        m_keeper->ender.join();
    }
}

void Moments::setLimit(Clock::duration limit) {
    {
        std::lock_guard lock(m_keeper->mutex);
        m_keeper->limit = limit;
    }
    m_keeper->wake.notify_all();
}

Moments::Clock::duration Moments::limit() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->limit;
}

std::uint64_t Moments::expiredWithReaders() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->expiredWithReaders;
}

bool Moments::stillKept(const Moment& moment) {
    const std::shared_ptr<Moment::Generation>& generation = moment.m_generation;
    Moment::Keeper::Connection& c = m_keeper->connections[generation->connection];
    std::unique_lock use(c.use, std::try_to_lock);
    if (!use.owns_lock()) {
        // An exchange is under way on it: it finds out for itself.
        return moment.kept();
    }
    if (generation->ended || !generation->begun) {
        return moment.kept();
    }
    if (c.state != nullptr && wire::quietInTransaction(*c.state)) {
        return true;
    }
    // Something came unasked, or the connection is gone: one exchange tells.
    std::string why = "its connection is closed";
    if (c.state != nullptr) {
        try {
            c.state->deadline = Clock::now() + std::chrono::seconds(10);
            wire::run(*c.state, "SELECT 1", {}, true);
            c.state->deadline.reset();
            return true;
        } catch (const DbError& e) {
            why = e.what();
        }
    }
    c.state.reset();
    m_keeper->lost(generation, true, why);
    return false;
}

bool Moments::lose(const Moment& moment) {
    m_keeper->lost(moment.m_generation, false, "a moment's snapshot could not be imported");
    return moment.m_generation->lost.load();
}

namespace {

/// The keeper's connection was found lost while a moment was taken: one more
/// try, on a new generation, may give it.
class KeeperLost : public DbError {
public:
    using DbError::DbError;
};

/// Names the keeper's sessions in `pg_stat_activity`, where their long
/// transactions show.
constexpr std::string_view kNameSession = "SET application_name = 'veltmark keeper of moments'";

/// Opens a keeper connection by the deadline; while the database refuses it
/// for want of slots, tries again after growing pauses.
std::unique_ptr<wire::ConnState> connectKeeper(Moment::Keeper& k, Clock::time_point deadline) {
    Clock::duration pause = wire::kFirstRefusalPause;
    for (;;) {
        auto state = std::make_unique<wire::ConnState>();
        try {
            wire::connect(*state, k.conninfo, deadline);
        } catch (const DbError& e) {
            if (!e.isTooManyConnections()) {
                throw;
            }
            state.reset();
            const Clock::time_point until = std::min(deadline, Clock::now() + pause);
            {
                std::unique_lock lock(k.mutex);
                // Woken by the pause's end, or by the keeper's end.
                if (k.wake.wait_until(lock, until, [&] { return k.stopping; })) {
                    throw DbError("the keeper of moments is stopping");
                }
            }
            if (Clock::now() >= deadline) {
                throw DbError(std::string(wire::kTimeoutText) + " (the database refused a new connection: " +
                              e.what() + ")");
            }
            pause = std::min(pause * 2, Clock::duration(wire::kLongestRefusalPause));
            continue;
        }
        state->deadline = deadline;
        wire::run(*state, kNameSession, {}, true);
        state->deadline.reset();
        return state;
    }
}

/// Exports a snapshot of the generation on its connection, once the export
/// in flight is done; from then on, reads that ask join the next one. Gives
/// its id and what it sees.
std::pair<std::string, std::string> exportSnapshot(Moment::Keeper& k, Moment::Keeper::Connection& c,
                           const std::shared_ptr<Moment::Generation>& generation, Clock::time_point deadline,
                           const std::shared_ptr<Moment::Keeper::Export>& shared) {
    std::unique_lock use(c.use, std::defer_lock);
    const bool turn = use.try_lock_until(deadline);
    {
        std::lock_guard gather(c.gather);
        if (c.next == shared) {
            c.next.reset();
        }
    }
    if (!turn) {
        throw DbError(std::string("keep a moment: ") + wire::kTimeoutText);
    }
    if (generation->ended) {
        // Lost with its connection while this waited (or come to its time):
        // a new generation serves.
        throw KeeperLost("keep a moment: the keeper's transaction ended");
    }
    bool opened = false;
    try {
        // A connection left idle between generations may have been ended
        // meanwhile (the database restarted, an administrator ended it).
        if (c.state != nullptr && !generation->begun && !wire::looksHealthy(*c.state)) {
            c.state.reset();
        }
        if (c.state == nullptr) {
            c.state = connectKeeper(k, deadline);
            opened = true;
        }
        c.state->deadline = deadline;
        // In READ COMMITTED each export is the snapshot of its own
        // statement, taken now; it stays valid until the transaction ends.
        // Both functions read the statement's one snapshot.
        Result result = wire::run(*c.state,
                                  generation->begun ? "SELECT pg_export_snapshot(), pg_current_snapshot()::text"
                                                    : "BEGIN ISOLATION LEVEL READ COMMITTED, READ ONLY; "
                                                      // It is idle by design while lists wait.
                                                      "SET LOCAL idle_in_transaction_session_timeout = 0; "
                                                      "SELECT pg_export_snapshot(), pg_current_snapshot()::text",
                                  {}, true);
        c.state->deadline.reset();
        generation->begun = true;
        if (result.size() != 1) {
            throw DbError("keep a moment: no snapshot exported");
        }
        return {result[0].get<std::string>(0), result[0].get<std::string>(1)};
    } catch (const DbError& e) {
        // A keeper connection that failed ends its generation: whoever holds
        // a moment of it has lost it. The connection is closed, and free for
        // the next generation, which opens it afresh.
        const bool wasOpen = c.state != nullptr && !opened;
        c.state.reset();
        k.lost(generation, true, wasOpen ? e.what() : "");
        use.unlock();
        std::string message = std::string("keep a moment: ") + e.what();
        if (wasOpen && e.isConnectionLost()) {
            throw KeeperLost(std::move(message), e.sqlState(), {}, true);
        }
        throw DbError(std::move(message), e.sqlState(), {}, e.isConnectionLost());
    }
}

} // namespace

std::shared_ptr<const Moment> Moments::take(Clock::time_point deadline) {
    try {
        return takeOnce(deadline);
    } catch (const KeeperLost& e) {
        // The keeper's connection was found lost: once more, on a new one.
        if (Clock::now() >= deadline) {
            throw DbError(e.what(), e.sqlState(), {}, true);
        }
    }
    try {
        return takeOnce(deadline);
    } catch (const KeeperLost& e) {
        throw DbError(e.what(), e.sqlState(), {}, true);
    }
}

std::shared_ptr<const Moment> Moments::takeOnce(Clock::time_point deadline) {
    Moment::Keeper& k = *m_keeper;
    std::shared_ptr<Moment::Generation> generation;
    {
        std::lock_guard lock(k.mutex);
        const Clock::time_point now = Clock::now();
        const bool gone = k.current != nullptr && k.current->ended;
        if (k.current == nullptr || gone || now >= k.current->began + k.limit / 2) {
            // A new generation on the free connection. The other one is
            // normally free by now (its generation began at least half the
            // limit before the one giving way); while the ender is still
            // ending it, the current generation serves a little longer.
            for (std::size_t i = 0; i < k.connections.size(); ++i) {
                if (k.connections[i].generation == nullptr) {
                    k.current = std::make_shared<Moment::Generation>(i, now);
                    k.connections[i].generation = k.current;
                    break;
                }
            }
            if (gone && k.current->ended) {
                k.current.reset();
            }
        }
        if (k.current == nullptr) {
            throw DbError("keep a moment: both of the keeper's connections are still in use");
        }
        generation = k.current;
        ++generation->holders;
        if (!k.ender.joinable()) {
            k.ender = std::thread([keeper = m_keeper.get()] { keeper->run(); });
        }
    }
    k.wake.notify_all();
    // From here the moment holds the generation, and lets it go however
    // this ends.
    auto moment = std::make_shared<Moment>(m_keeper, generation);
    Moment::Keeper::Connection& c = k.connections[generation->connection];
    std::shared_ptr<Moment::Keeper::Export> shared;
    bool leads = false;
    {
        std::lock_guard gather(c.gather);
        if (c.next != nullptr && c.next->generation == generation) {
            shared = c.next;
        } else {
            shared = std::make_shared<Moment::Keeper::Export>(generation);
            c.next = shared;
            leads = true;
        }
    }
    if (leads) {
        std::pair<std::string, std::string> snapshot;
        std::exception_ptr error;
        try {
            snapshot = exportSnapshot(k, c, generation, deadline, shared);
        } catch (const DbError&) {
            error = std::current_exception();
        }
        {
            std::lock_guard gather(c.gather);
            if (c.next == shared) {
                c.next.reset();
            }
            shared->snapshot = std::move(snapshot.first);
            shared->visible = std::move(snapshot.second);
            shared->error = error;
            shared->done = true;
        }
        c.exported.notify_all();
    } else {
        std::unique_lock gather(c.gather);
        if (!c.exported.wait_until(gather, deadline, [&] { return shared->done; })) {
            throw DbError(std::string("keep a moment: ") + wire::kTimeoutText);
        }
    }
    if (shared->error) {
        std::rethrow_exception(shared->error);
    }
    moment->m_snapshot = shared->snapshot;
    moment->m_visible = shared->visible;
    if (leads) {
        std::lock_guard lock(k.mutex);
        generation->lastSnapshot = shared->snapshot;
        generation->lastVisible = shared->visible;
    }
    return moment;
}

std::shared_ptr<const Moment> Moments::shareSeeing(const std::string& visible) {
    Moment::Keeper& k = *m_keeper;
    std::shared_ptr<Moment::Generation> generation;
    std::string snapshot;
    {
        std::lock_guard lock(k.mutex);
        generation = k.current;
        // Only the current generation, before it gives way, serves new
        // reads: each keeps its moment at least half the limit.
        if (generation == nullptr || generation->ended || generation->ending || visible.empty() ||
            generation->lastVisible != visible || Clock::now() >= generation->began + k.limit / 2) {
            return nullptr;
        }
        ++generation->holders;
        snapshot = generation->lastSnapshot;
    }
    auto moment = std::make_shared<Moment>(m_keeper, generation);
    moment->m_snapshot = std::move(snapshot);
    moment->m_visible = visible;
    return moment;
}

std::shared_ptr<const Moment> PendingMoment::get() {
    std::unique_lock lock(m_mutex);
    m_given.wait(lock, [&] { return m_done; });
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    return m_moment;
}

bool PendingMoment::ready() {
    std::lock_guard lock(m_mutex);
    return m_done;
}

void PendingMoment::give(std::shared_ptr<const Moment> moment, std::exception_ptr error) {
    {
        std::lock_guard lock(m_mutex);
        m_moment = std::move(moment);
        m_error = std::move(error);
        m_done = true;
    }
    m_given.notify_all();
}

std::shared_ptr<PendingMoment> Moments::takeSoon(Clock::time_point deadline) {
    Moment::Keeper& k = *m_keeper;
    auto pending = std::make_shared<PendingMoment>();
    {
        std::lock_guard lock(k.askedMutex);
        if (k.exporterStopping) {
            pending->give(nullptr, std::make_exception_ptr(DbError("keep a moment: the keeper is stopping")));
            return pending;
        }
        k.asked.emplace_back(pending, deadline);
        if (!k.exporter.joinable()) {
            // Joined by the destructor before anything it uses goes.
            k.exporter = std::thread([this] { exportAsked(); });
        }
    }
    k.askedWake.notify_one();
    return pending;
}

void Moments::exportAsked() {
    Moment::Keeper& k = *m_keeper;
    std::unique_lock lock(k.askedMutex);
    for (;;) {
        k.askedWake.wait(lock, [&] { return k.exporterStopping || !k.asked.empty(); });
        std::vector<std::pair<std::shared_ptr<PendingMoment>, Clock::time_point>> batch;
        batch.swap(k.asked);
        const bool stopping = k.exporterStopping;
        lock.unlock();
        if (stopping) {
            for (auto& [pending, deadline] : batch) {
                pending->give(nullptr, std::make_exception_ptr(DbError("keep a moment: the keeper is stopping")));
            }
            return;
        }
        // Everyone in the batch asked before this export began: one moment,
        // held once for each of them, serves them all.
        Clock::time_point deadline = batch.front().second;
        for (const auto& asked : batch) {
            deadline = std::min(deadline, asked.second);
        }
        std::shared_ptr<const Moment> first;
        std::exception_ptr error;
        try {
            first = take(deadline);
        } catch (const DbError&) {
            error = std::current_exception();
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            std::shared_ptr<const Moment> moment;
            if (first != nullptr) {
                moment = i == 0 ? first : share(*first);
            }
            batch[i].first->give(std::move(moment), error);
        }
        batch.clear();
        first.reset();
        lock.lock();
    }
}

std::shared_ptr<const Moment> Moments::share(const Moment& moment) {
    {
        std::lock_guard lock(m_keeper->mutex);
        ++moment.m_generation->holders;
    }
    auto shared = std::make_shared<Moment>(m_keeper, moment.m_generation);
    shared->m_snapshot = moment.m_snapshot;
    shared->m_visible = moment.m_visible;
    return shared;
}

} // namespace veltmark::db
