// The keeper of moments: connections of its own, each holding one read's
// snapshot in a read-only transaction for as long as reads hold it.

#include "lib/core/database/moments.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/database/wire.hpp"
#include "lib/core/support/log.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace veltmark::db {

using Clock = Moments::Clock;

/// How long the latest moment stays once no read holds it, so that reads
/// that see the same one after another share it rather than each keep one.
constexpr Clock::duration kIdleGrace = std::chrono::seconds(5);
/// Keeper connections left open with no moment on them, ready for the next.
constexpr std::size_t kIdleConnections = 2;

/// One kept snapshot: a read-only transaction on one keeper connection.
struct Moment::Generation {
    Generation(std::size_t connection, Clock::time_point began, std::unique_ptr<MomentPlace> place)
        : connection(connection), began(began), place(std::move(place)) {}
    const std::size_t connection;
    /// No later than the snapshot was taken.
    const Clock::time_point began;
    /// The place it holds, given back once its transaction has ended.
    std::unique_ptr<MomentPlace> place;
    /// The keeper's export of it and what it sees; set before any read
    /// holds it.
    std::string snapshot;
    std::string visible;
    /// Reads that hold a moment of it, and since when none has (the
    /// keeper's lock).
    int holders = 0;
    Clock::time_point unheldSince;
    /// Its transaction has ended or is ending: its snapshot is gone.
    std::atomic<bool> ended{false};
    /// It ended because its connection was lost, not because its time was
    /// over (set with `ended`).
    std::atomic<bool> lost{false};
    /// The ender has taken it to end its transaction (the keeper's lock).
    bool ending = false;
};

struct Moment::Keeper {
    explicit Keeper(std::string conninfo) : conninfo(std::move(conninfo)) {}

    /// One connection of the keeper and the generation that runs on it.
    struct Connection {
        /// Held for one exchange with the database at a time. Never taken
        /// under the keeper's lock.
        std::mutex use;
        std::unique_ptr<wire::ConnState> state; // the `use` lock
        /// The generation on it, from its adoption until its transaction has
        /// ended (the keeper's lock).
        std::shared_ptr<Moment::Generation> generation;
    };

    const std::string conninfo;

    /// Guards the bookkeeping. Held only for that: no exchange with the
    /// database, no log line and no destructor of a generation runs under it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    Clock::duration limit = std::chrono::minutes(20);
    std::size_t places = 8;
    /// Places claimed or held, in all and by owner.
    std::size_t taken = 0;
    std::map<std::string, std::size_t> takenBy;
    /// Stable addresses: a connection is never removed, only closed.
    std::vector<std::unique_ptr<Connection>> connections;
    /// The generation that reads seeing the same share.
    std::shared_ptr<Generation> latest;
    std::thread ender;
    bool stopping = false;
    std::uint64_t expiredWithReaders = 0;

    /// Ends the generations that are done (the ender's thread).
    void run();
    /// Ends one generation's transaction (the ender's thread).
    void end(const std::shared_ptr<Generation>& generation);
    /// Marks the generation ended after its connection failed, and logs why
    /// (unless `why` is empty: it never had a connection to lose).
    void lost(const std::shared_ptr<Generation>& generation, const std::string& why);
    /// Another hold of the generation.
    std::shared_ptr<const Moment> hold(const std::shared_ptr<Moment::Keeper>& self,
                                       const std::shared_ptr<Generation>& generation);
};

Moment::Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation)
    : m_keeper(std::move(keeper)), m_generation(std::move(generation)) {}

Moment::~Moment() {
    bool done = false;
    std::unique_ptr<MomentPlace> place;
    {
        std::lock_guard lock(m_keeper->mutex);
        done = --m_generation->holders == 0;
        if (done) {
            m_generation->unheldSince = Clock::now();
            // Only the latest waits to be shared; another's place is free at
            // once, while the ender ends its transaction.
            if (m_keeper->latest != m_generation) {
                place = std::move(m_generation->place);
            }
        }
    }
    // Its destructor takes the keeper's lock.
    place.reset();
    if (done) {
        m_keeper->wake.notify_all();
    }
}

const std::string& Moment::snapshot() const {
    return m_generation->snapshot;
}

const std::string& Moment::visible() const {
    return m_generation->visible;
}

bool Moment::kept() const {
    return !m_generation->ended.load();
}

bool Moment::lostWithKeeper() const {
    return m_generation->lost.load();
}

MomentPlace::MomentPlace(std::shared_ptr<Moment::Keeper> keeper, std::string owner)
    : m_keeper(std::move(keeper)), m_owner(std::move(owner)) {}

MomentPlace::~MomentPlace() {
    const std::shared_ptr<Moment::Keeper> keeper = m_keeper.lock();
    if (keeper == nullptr) {
        return;
    }
    std::lock_guard lock(keeper->mutex);
    --keeper->taken;
    if (auto it = keeper->takenBy.find(m_owner); it != keeper->takenBy.end() && --it->second == 0) {
        keeper->takenBy.erase(it);
    }
}

std::shared_ptr<const Moment> Moment::Keeper::hold(const std::shared_ptr<Moment::Keeper>& self,
                                                   const std::shared_ptr<Generation>& generation) {
    {
        std::lock_guard lock(mutex);
        ++generation->holders;
    }
    return std::make_shared<Moment>(self, generation);
}

void Moment::Keeper::lost(const std::shared_ptr<Generation>& generation, const std::string& why) {
    bool first = false;
    {
        std::lock_guard lock(mutex);
        // One the ender already ends has come to its time: it is not lost.
        first = !generation->ended;
        if (first) {
            generation->lost = true;
            generation->ended = true;
        }
        if (latest == generation) {
            latest.reset();
        }
    }
    wake.notify_all();
    if (first && !why.empty()) {
        log::info("[Lists] the keeper of moments lost its connection ({}): the lists that held its moment have "
                  "lost it, new lists keep a new one",
                  why);
    }
}

void Moment::Keeper::end(const std::shared_ptr<Generation>& generation) {
    Connection& c = *connections[generation->connection];
    std::unique_ptr<wire::ConnState> closed;
    {
        std::lock_guard use(c.use);
        if (c.state != nullptr) {
            try {
                c.state->deadline = Clock::now() + std::chrono::seconds(10);
                wire::run(*c.state, "ROLLBACK", {}, true);
                c.state->deadline.reset();
            } catch (const std::exception&) {
                c.state->broken = true;
            }
            if (c.state->broken || PQtransactionStatus(c.state->pg) != PQTRANS_IDLE) {
                closed = std::move(c.state); // connects again when next needed
            }
        }
    }
    std::unique_ptr<MomentPlace> place;
    {
        std::lock_guard lock(mutex);
        if (c.generation == generation) {
            c.generation.reset();
        }
        place = std::move(generation->place);
        // Beyond a few, idle connections are closed: each holds a slot of
        // the database.
        std::size_t idle = 0;
        for (const auto& other : connections) {
            idle += other->generation == nullptr && other.get() != &c ? 1 : 0;
        }
        if (idle >= kIdleConnections && closed == nullptr) {
            std::unique_lock use(c.use, std::try_to_lock);
            if (use.owns_lock()) {
                closed = std::move(c.state);
            }
        }
    }
    // The place and the connection go outside the lock.
    place.reset();
    closed.reset();
}

void Moment::Keeper::run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        std::vector<std::shared_ptr<Generation>> done;
        std::vector<std::unique_ptr<MomentPlace>> freed;
        int expired = 0;
        std::optional<Clock::time_point> next;
        for (const auto& c : connections) {
            const std::shared_ptr<Generation>& g = c->generation;
            if (g == nullptr || g->ending || g->snapshot.empty()) {
                continue;
            }
            const bool over = now >= g->began + limit;
            // Unheld, it ends at once unless reads that see the same may
            // still share it: the latest, for a short while.
            const Clock::time_point idleEnd = g->unheldSince + kIdleGrace;
            const bool shareable = g == latest && now < g->began + limit / 2 && now < idleEnd;
            if (over || g->ended || (g->holders == 0 && !shareable)) {
                g->ending = true;
                g->ended = true;
                if (g == latest) {
                    latest.reset();
                }
                expired += over ? g->holders : 0;
                // An unheld one's place is free before its transaction ends.
                if (g->holders == 0 && g->place != nullptr) {
                    freed.push_back(std::move(g->place));
                }
                done.push_back(g);
                continue;
            }
            Clock::time_point at = g->began + limit;
            if (g->holders == 0) {
                at = std::min({at, idleEnd, g->began + limit / 2});
            }
            next = next ? std::min(*next, at) : at;
        }
        expiredWithReaders += static_cast<std::uint64_t>(expired);
        if (!done.empty()) {
            lock.unlock();
            // Their destructors take the keeper's lock.
            freed.clear();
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
        std::lock_guard lock(m_keeper->mutex);
        m_keeper->stopping = true;
    }
    m_keeper->wake.notify_all();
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

void Moments::setPlaces(std::size_t places) {
    std::lock_guard lock(m_keeper->mutex);
    m_keeper->places = std::max<std::size_t>(places, 1);
}

std::uint64_t Moments::expiredWithReaders() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->expiredWithReaders;
}

std::size_t Moments::openConnections() const {
    std::size_t open = 0;
    for (std::size_t i = 0;; ++i) {
        Moment::Keeper::Connection* c = nullptr;
        {
            std::lock_guard lock(m_keeper->mutex);
            if (i >= m_keeper->connections.size()) {
                return open;
            }
            c = m_keeper->connections[i].get();
        }
        std::lock_guard use(c->use);
        open += c->state != nullptr ? 1 : 0;
    }
}

std::unique_ptr<MomentPlace> Moments::claim(const std::string& owner) {
    Moment::Keeper& k = *m_keeper;
    std::lock_guard lock(k.mutex);
    if (k.taken >= k.places) {
        return nullptr;
    }
    auto it = k.takenBy.find(owner);
    const std::size_t mine = it != k.takenBy.end() ? it->second : 0;
    const std::size_t owners = k.takenBy.size() + (mine == 0 ? 1 : 0);
    if (owners > 1 && mine >= std::max<std::size_t>(1, k.places / owners)) {
        return nullptr;
    }
    ++k.taken;
    ++k.takenBy[owner];
    return std::make_unique<MomentPlace>(m_keeper, owner);
}

std::shared_ptr<const Moment> Moments::shareSeeing(const std::string& visible) {
    Moment::Keeper& k = *m_keeper;
    std::shared_ptr<Moment::Generation> generation;
    {
        std::lock_guard lock(k.mutex);
        generation = k.latest;
        // Before half the limit, so that each read keeps its moment at least
        // half the limit.
        if (generation == nullptr || generation->ended || generation->ending || visible.empty() ||
            generation->visible != visible || Clock::now() >= generation->began + k.limit / 2) {
            return nullptr;
        }
        ++generation->holders;
    }
    auto moment = std::make_shared<Moment>(m_keeper, generation);
    // A keeper connection that something came on unasked (an end, an error)
    // is asked once; a lost one costs the read a moment of its own.
    Moment::Keeper::Connection& c = *k.connections[generation->connection];
    std::unique_lock use(c.use, std::try_to_lock);
    if (!use.owns_lock() || (c.state != nullptr && wire::quietInTransaction(*c.state))) {
        return moment->kept() ? moment : nullptr;
    }
    std::string why = "its connection is closed";
    if (c.state != nullptr) {
        try {
            c.state->deadline = Clock::now() + std::chrono::seconds(10);
            wire::run(*c.state, "SELECT 1", {}, true);
            c.state->deadline.reset();
            return moment;
        } catch (const DbError& e) {
            why = e.what();
        }
    }
    std::unique_ptr<wire::ConnState> closed = std::move(c.state);
    use.unlock();
    closed.reset();
    k.lost(generation, why);
    return nullptr;
}

namespace {

/// Names the keeper's sessions in `pg_stat_activity`, where their long
/// transactions show.
constexpr std::string_view kNameSession = "SET application_name = 'veltmark keeper of moments'";

/// A snapshot id as PostgreSQL writes it ("00000003-0000001B-1"): the only
/// text ever put into the keeper's statement.
bool snapshotId(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f') || ch == '-';
           });
}

} // namespace

std::shared_ptr<const Moment> Moments::adopt(std::unique_ptr<MomentPlace> place, const std::string& exported,
                                             const std::string& visible, Clock::time_point began,
                                             Clock::time_point deadline) {
    Moment::Keeper& k = *m_keeper;
    if (!snapshotId(exported)) {
        throw DbError("keep a moment: not a snapshot id");
    }
    std::shared_ptr<Moment::Generation> generation;
    Moment::Keeper::Connection* c = nullptr;
    {
        std::lock_guard lock(k.mutex);
        if (k.stopping) {
            throw DbError("keep a moment: the keeper is stopping");
        }
        // An idle connection, one already open first; else a new one.
        std::size_t at = k.connections.size();
        for (std::size_t i = 0; i < k.connections.size(); ++i) {
            if (k.connections[i]->generation == nullptr) {
                at = i;
                if (k.connections[i]->state != nullptr) {
                    break;
                }
            }
        }
        if (at == k.connections.size()) {
            k.connections.push_back(std::make_unique<Moment::Keeper::Connection>());
        }
        c = k.connections[at].get();
        generation = std::make_shared<Moment::Generation>(at, began, std::move(place));
        c->generation = generation;
        generation->holders = 1;
        if (!k.ender.joinable()) {
            k.ender = std::thread([keeper = m_keeper.get()] { keeper->run(); });
        }
    }
    // From here the moment holds the generation, and lets it go however
    // this ends.
    auto moment = std::make_shared<Moment>(m_keeper, generation);
    const std::string script = std::string(kBeginRead) +
                               "; "
                               "SET TRANSACTION SNAPSHOT '" +
                               exported +
                               "'; "
                               // It is idle by design while lists wait.
                               "SET LOCAL idle_in_transaction_session_timeout = 0; "
                               "SELECT pg_export_snapshot()";
    std::unique_lock use(c->use);
    std::string failure;
    std::string snapshot;
    for (int attempt = 0; attempt < 2 && snapshot.empty(); ++attempt) {
        bool opened = false;
        try {
            // A connection left idle may have been ended meanwhile (the
            // database restarted, an administrator ended it).
            if (c->state != nullptr && !wire::looksHealthy(*c->state)) {
                c->state.reset();
            }
            if (c->state == nullptr) {
                // One try: a database with no free slot refuses at once.
                auto state = std::make_unique<wire::ConnState>();
                wire::connect(*state, k.conninfo, deadline);
                state->deadline = deadline;
                wire::run(*state, kNameSession, {}, true);
                c->state = std::move(state);
                opened = true;
            }
            c->state->deadline = deadline;
            Result result = wire::run(*c->state, script, {}, true);
            c->state->deadline.reset();
            if (result.size() != 1) {
                throw DbError("no snapshot exported");
            }
            snapshot = result[0].get<std::string>(0);
        } catch (const DbError& e) {
            failure = e.what();
            const bool again = !opened && e.isConnectionLost();
            if (c->state != nullptr && (c->state->broken || PQtransactionStatus(c->state->pg) != PQTRANS_IDLE)) {
                c->state.reset();
            }
            if (!again) {
                break;
            }
        }
    }
    use.unlock();
    if (snapshot.empty()) {
        {
            std::lock_guard lock(k.mutex);
            generation->ending = true;
            generation->ended = true;
        }
        k.end(generation);
        throw DbError("keep a moment: " + failure);
    }
    std::unique_ptr<MomentPlace> freed;
    {
        std::lock_guard lock(k.mutex);
        generation->snapshot = std::move(snapshot);
        generation->visible = visible;
        // The latest before it, held by no list, is shared no more: its
        // place is free at once, while the ender ends its transaction.
        if (k.latest != nullptr && k.latest != generation && k.latest->holders == 0) {
            freed = std::move(k.latest->place);
        }
        k.latest = generation;
    }
    // Its destructor takes the keeper's lock.
    freed.reset();
    k.wake.notify_all();
    return moment;
}

bool Moments::lose(const Moment& moment) {
    m_keeper->lost(moment.m_generation, "a moment's snapshot could not be imported");
    return moment.m_generation->lost.load();
}

} // namespace veltmark::db
