// The keeper of moments: the pool's connections whose read-only transactions
// it holds open, one read's snapshot each, for as long as reads hold them.

#include "lib/core/database/moments.hpp"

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

/// One more export of a generation that gives fresh moments: in a READ
/// COMMITTED transaction both read this statement's own snapshot.
constexpr std::string_view kFreshExport = "SELECT pg_current_snapshot()::text, pg_export_snapshot()";

/// One kept snapshot: a read-only transaction left open on one connection of
/// the pool.
struct Moment::Generation {
    Generation(Clock::time_point began, std::unique_ptr<MomentPlace> place, Conn conn, std::string snapshot,
               std::string visible, bool givesFresh)
        : began(began), givesFresh(givesFresh), snapshot(std::move(snapshot)), visible(std::move(visible)),
          place(std::move(place)), conn(std::move(conn)) {}
    /// No later than the snapshot was taken.
    const Clock::time_point began;
    /// Its transaction is a READ COMMITTED one, whose exports are fresh.
    const bool givesFresh;
    /// The export of its transaction, and what it sees.
    const std::string snapshot;
    const std::string visible;
    /// The place it holds, given back once its transaction has ended, or
    /// once it is no longer to be shared (the keeper's lock).
    std::unique_ptr<MomentPlace> place;
    /// Reads that hold a moment of it, in all and by owner, and since when
    /// none has (the keeper's lock).
    int holders = 0;
    std::map<std::string, int> holdersBy;
    Clock::time_point unheldSince;
    /// Its transaction has ended or is ending: its snapshot is gone.
    std::atomic<bool> ended{false};
    /// It ended because its connection was lost, not because its time was
    /// over (set with `ended`).
    std::atomic<bool> lost{false};
    /// Held for one exchange with the database at a time. Never taken under
    /// the keeper's lock.
    std::mutex use;
    /// The connection its transaction is open on, until the ender gives it
    /// back (the `use` lock).
    std::optional<Conn> conn;
};

struct Moment::Keeper {
    /// Guards the bookkeeping. Held only for that: no exchange with the
    /// database, no log line and no destructor of a generation or a place
    /// runs under it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    Clock::duration limit = std::chrono::minutes(20);
    std::size_t places = 1;
    /// Places claimed or held, in all and by owner.
    std::size_t taken = 0;
    std::map<std::string, std::size_t> takenBy;
    /// The generations kept and not yet taken to be ended.
    std::vector<std::shared_ptr<Generation>> kept;
    /// The generation that reads seeing the same share.
    std::shared_ptr<Generation> latest;
    std::thread ender;
    bool stopping = false;
    /// Claims that found no place, in the order they came, woken once one
    /// may be free for them.
    struct Waiter {
        std::weak_ptr<std::function<void()>> wake;
        std::string owner;
        /// When its read came, for one that may share a moment kept after.
        std::optional<Clock::time_point> since;
    };
    std::vector<Waiter> waiters;
    /// Whether the latest moment, held by no read, waits only to be shared:
    /// its place passes to a claim that finds none free (the lock).
    bool latestIdle() const { return latest != nullptr && latest->holders == 0 && latest->place != nullptr; }
    /// Places no claim holds (the lock).
    std::size_t freeLocked() const { return places - std::min(taken, places); }
    /// Whether `owner` may claim one more place when the owners hold
    /// `held`: the places divided, rounded up, among the owners that hold
    /// some or wait for one, itself counted (the lock).
    bool allowed(const std::string& owner, const std::map<std::string, std::size_t>& held) const {
        std::size_t owners = held.size();
        const auto mine = held.find(owner);
        owners += mine == held.end() ? 1 : 0;
        std::vector<const std::string*> counted;
        for (const Waiter& waiter : waiters) {
            if (waiter.owner == owner || held.contains(waiter.owner) || waiter.wake.expired() ||
                std::any_of(counted.begin(), counted.end(), [&](const std::string* o) { return *o == waiter.owner; })) {
                continue;
            }
            counted.push_back(&waiter.owner);
        }
        owners += counted.size();
        const std::size_t mineHeld = mine == held.end() ? 0 : mine->second;
        return owners <= 1 || mineHeld < (places + owners - 1) / owners;
    }
    /// Takes out, oldest first, as many waiters as there are places free
    /// for them (within their owners' shares), to be called once the lock
    /// is let go (the lock); the others keep their places in the line.
    std::vector<Moments::PlaceWaiter> takeWaiters();
    /// Takes out the waiters whose reads came no later than `began`: a
    /// moment taken then sees what they would (the lock).
    std::vector<Moments::PlaceWaiter> takeWaitersBefore(Clock::time_point began);
    /// Takes out, oldest first, the waiters `picks` picks, telling `taken` of
    /// each one taken out, and drops those whose wait ended (the lock).
    template <class Picks, class Taken>
    std::vector<Moments::PlaceWaiter> takeWaitersIf(Picks picks, Taken taken);
    /// The moment of `generation`, already counted as held for `owner`,
    /// once its connection looks sound; else none, the generation lost.
    /// Without `mayAsk` nothing is sent: a connection something came on
    /// unasked gives none, and is asked by the next read that may.
    std::shared_ptr<const Moment> shared(const std::shared_ptr<Keeper>& self,
                                         const std::shared_ptr<Generation>& generation, const std::string& owner,
                                         bool mayAsk = true);
    static void wakeAll(const std::vector<Moments::PlaceWaiter>& woken);
    std::uint64_t expiredWithReaders = 0;

    /// Ends the generations that are done (the ender's thread).
    void run();
    /// Ends one generation's transaction and gives its connection back.
    void end(const std::shared_ptr<Generation>& generation);
    /// Takes the generation out of the kept ones, marked ended (the lock).
    void retire(const std::shared_ptr<Generation>& generation);
    /// Marks the generation ended after its connection failed, and logs why.
    void lost(const std::shared_ptr<Generation>& generation, const std::string& why);
    /// Moves the count of a place from one owner to another (the lock).
    void recount(MomentPlace& place, const std::string& owner);
};

template <class Picks, class Taken>
std::vector<Moments::PlaceWaiter> Moment::Keeper::takeWaitersIf(Picks picks, Taken taken) {
    std::vector<Moments::PlaceWaiter> woken;
    std::erase_if(waiters, [&](const Waiter& waiter) {
        if (waiter.wake.expired()) {
            return true;
        }
        if (!picks(waiter)) {
            return false;
        }
        // Only a wake taken out is held strongly here: the last hold of its
        // call must never go under the lock.
        if (auto wake = waiter.wake.lock()) {
            woken.push_back(std::move(wake));
            taken(waiter);
        }
        return true;
    });
    return woken;
}

std::vector<Moments::PlaceWaiter> Moment::Keeper::takeWaiters() {
    // The latest moment, held by no read, gives its place to a claim.
    std::size_t free = freeLocked() + (latestIdle() ? 1 : 0);
    // What each owner would hold once the waiters woken so far claim.
    std::map<std::string, std::size_t> held = takenBy;
    return takeWaitersIf([&](const Waiter& waiter) { return free > 0 && allowed(waiter.owner, held); },
                         [&](const Waiter& waiter) {
                             ++held[waiter.owner];
                             --free;
                         });
}

std::vector<Moments::PlaceWaiter> Moment::Keeper::takeWaitersBefore(Clock::time_point began) {
    return takeWaitersIf([&](const Waiter& waiter) { return waiter.since && *waiter.since <= began; },
                         [](const Waiter&) {});
}

void Moment::Keeper::wakeAll(const std::vector<Moments::PlaceWaiter>& woken) {
    for (const Moments::PlaceWaiter& waiter : woken) {
        (*waiter)();
    }
}

Moment::Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation, std::string owner)
    : m_keeper(std::move(keeper)), m_generation(std::move(generation)), m_owner(std::move(owner)),
      m_snapshot(m_generation->snapshot), m_visible(m_generation->visible) {}

Moment::Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation, std::string owner,
               std::string snapshot, std::string visible)
    : m_keeper(std::move(keeper)), m_generation(std::move(generation)), m_owner(std::move(owner)),
      m_snapshot(std::move(snapshot)), m_visible(std::move(visible)) {}

Moment::~Moment() {
    bool done = false;
    std::unique_ptr<MomentPlace> place;
    std::vector<Moments::PlaceWaiter> woken;
    {
        std::lock_guard lock(m_keeper->mutex);
        Generation& g = *m_generation;
        done = --g.holders == 0;
        auto mine = g.holdersBy.find(m_owner);
        if (mine != g.holdersBy.end() && --mine->second == 0) {
            g.holdersBy.erase(mine);
            // The place counts against an owner that still holds the moment,
            // not against one whose reads let it go.
            if (g.place != nullptr && g.place->owner() == m_owner && !g.holdersBy.empty()) {
                m_keeper->recount(*g.place, g.holdersBy.begin()->first);
            }
        }
        if (done) {
            g.unheldSince = Clock::now();
            // Only the latest waits to be shared; another's place is free at
            // once, while the ender ends its transaction.
            if (m_keeper->latest != m_generation) {
                place = std::move(g.place);
            } else if (g.place != nullptr) {
                // Held by no read, its place passes to a claim that finds
                // none free.
                woken = m_keeper->takeWaiters();
            }
        }
    }
    // Its destructor takes the keeper's lock.
    place.reset();
    if (done) {
        m_keeper->wake.notify_all();
    }
    Keeper::wakeAll(woken);
}

const std::string& Moment::snapshot() const {
    return m_snapshot;
}

const std::string& Moment::visible() const {
    return m_visible;
}

bool Moment::kept() const {
    return !m_generation->ended.load();
}

bool Moment::lostWithKeeper() const {
    return m_generation->lost.load();
}

void Moment::throwIfGone() const {
    if (kept()) {
        return;
    }
    throw MomentGone(lostWithKeeper() ? "the list's moment was lost with the keeper of moments' connection"
                                      : "the list's moment expired before its reader took it");
}

MomentPlace::MomentPlace(std::shared_ptr<Moment::Keeper> keeper, std::string owner)
    : m_keeper(std::move(keeper)), m_owner(std::move(owner)) {}

MomentPlace::~MomentPlace() {
    const std::shared_ptr<Moment::Keeper> keeper = m_keeper.lock();
    if (keeper == nullptr) {
        return;
    }
    std::vector<Moments::PlaceWaiter> woken;
    {
        std::lock_guard lock(keeper->mutex);
        --keeper->taken;
        if (auto it = keeper->takenBy.find(m_owner); it != keeper->takenBy.end() && --it->second == 0) {
            keeper->takenBy.erase(it);
        }
        woken = keeper->takeWaiters();
    }
    Moment::Keeper::wakeAll(woken);
}

void Moment::Keeper::recount(MomentPlace& place, const std::string& owner) {
    if (auto it = takenBy.find(place.m_owner); it != takenBy.end() && --it->second == 0) {
        takenBy.erase(it);
    }
    ++takenBy[owner];
    place.m_owner = owner;
}

void Moment::Keeper::retire(const std::shared_ptr<Generation>& generation) {
    generation->ended = true;
    if (latest == generation) {
        latest.reset();
    }
    std::erase(kept, generation);
}

void Moment::Keeper::lost(const std::shared_ptr<Generation>& generation, const std::string& why) {
    bool first = false;
    {
        std::lock_guard lock(mutex);
        // One the ender already ends has come to its time: it is not lost.
        first = !generation->ended;
        if (first) {
            generation->lost = true;
            retire(generation);
        }
    }
    if (first) {
        // Its connection goes at once; it cannot come back clean.
        end(generation);
        log::info("[Lists] the keeper of moments lost its connection ({}): the lists that held its moment have "
                  "lost it, new lists keep a new one",
                  why);
    }
}

void Moment::Keeper::end(const std::shared_ptr<Generation>& generation) {
    std::optional<Conn> conn;
    {
        std::lock_guard use(generation->use);
        if (generation->conn) {
            conn.emplace(std::move(*generation->conn));
            generation->conn.reset();
        }
    }
    if (conn) {
        try {
            conn->setDeadline(Clock::now() + std::chrono::seconds(10));
            conn->execScript("ROLLBACK");
        } catch (const std::exception&) {
            // The pool closes a connection left broken or in a transaction.
        }
    }
    std::unique_ptr<MomentPlace> place;
    {
        std::lock_guard lock(mutex);
        place = std::move(generation->place);
    }
    // The place and the connection go back outside the lock.
    place.reset();
    conn.reset();
}

void Moment::Keeper::run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        std::vector<std::shared_ptr<Generation>> done;
        std::vector<std::unique_ptr<MomentPlace>> freed;
        int expired = 0;
        std::optional<Clock::time_point> next;
        for (const std::shared_ptr<Generation>& g : kept) {
            const bool over = now >= g->began + limit;
            // Unheld, it ends at once unless reads that see the same may
            // still share it: the latest, for a short while.
            const Clock::time_point idleEnd = g->unheldSince + kIdleGrace;
            const bool shareable = g == latest && now < g->began + limit / 2 && now < idleEnd;
            if (over || (g->holders == 0 && !shareable)) {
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
        for (const std::shared_ptr<Generation>& g : done) {
            retire(g);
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

Moments::Moments() : m_keeper(std::make_shared<Moment::Keeper>()) {}

Moments::~Moments() {
    stop();
}

void Moments::stop() {
    std::vector<std::shared_ptr<Moment::Generation>> kept;
    {
        std::lock_guard lock(m_keeper->mutex);
        m_keeper->stopping = true;
        for (const auto& g : m_keeper->kept) {
            g->ended = true;
        }
        kept.swap(m_keeper->kept);
        m_keeper->latest.reset();
    }
    m_keeper->wake.notify_all();
    if (m_keeper->ender.joinable()) {
        m_keeper->ender.join();
    }
    for (const auto& g : kept) {
        m_keeper->end(g);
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
    m_keeper->places = places;
}

std::size_t Moments::places() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->places;
}

std::uint64_t Moments::expiredWithReaders() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->expiredWithReaders;
}

std::size_t Moments::heldConnections() const {
    std::vector<std::shared_ptr<Moment::Generation>> kept;
    {
        std::lock_guard lock(m_keeper->mutex);
        kept = m_keeper->kept;
    }
    std::size_t held = 0;
    for (const auto& g : kept) {
        std::lock_guard use(g->use);
        held += g->conn.has_value() ? 1 : 0;
    }
    return held;
}

std::size_t Moments::waitingClaims() const {
    std::lock_guard lock(m_keeper->mutex);
    return static_cast<std::size_t>(std::count_if(m_keeper->waiters.begin(), m_keeper->waiters.end(),
                                                  [](const auto& waiter) { return !waiter.wake.expired(); }));
}

std::size_t Moments::freePlaces() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->freeLocked();
}

std::size_t Moments::claimablePlaces() const {
    std::lock_guard lock(m_keeper->mutex);
    return m_keeper->freeLocked() + (m_keeper->latestIdle() ? 1 : 0);
}

std::unique_ptr<MomentPlace> Moments::claim(const std::string& owner) {
    return claim(owner, nullptr);
}

std::unique_ptr<MomentPlace> Moments::claim(const std::string& owner, const PlaceWaiter& onPlace) {
    return claimFor(owner, onPlace, std::nullopt);
}

std::unique_ptr<MomentPlace> Moments::claim(const std::string& owner, const PlaceWaiter& onPlace,
                                            Clock::time_point since) {
    return claimFor(owner, onPlace, since);
}

std::unique_ptr<MomentPlace> Moments::claimFor(const std::string& owner, const PlaceWaiter& onPlace,
                                               std::optional<Clock::time_point> since) {
    Moment::Keeper& k = *m_keeper;
    std::lock_guard lock(k.mutex);
    const auto refuse = [&]() -> std::unique_ptr<MomentPlace> {
        if (onPlace != nullptr && k.places > 0) {
            std::erase_if(k.waiters, [](const auto& waiter) { return waiter.wake.expired(); });
            k.waiters.push_back(Moment::Keeper::Waiter{onPlace, owner, since});
        }
        return nullptr;
    };
    // The latest, if no read holds it, waits only to be shared: its place
    // passes to a claim that would otherwise be refused.
    const std::shared_ptr<Moment::Generation> latest = k.latest;
    const bool idle = k.latestIdle();
    const bool idleMine = idle && latest->place->owner() == owner;
    auto it = k.takenBy.find(owner);
    const std::size_t mine = it != k.takenBy.end() ? it->second : 0;
    auto allowed = [&](std::size_t held) {
        // The places divided among the owners, rounded up: none stays idle
        // for want of an owner allowed it, and none holds more than its
        // share while others wait for one.
        std::map<std::string, std::size_t> counts = k.takenBy;
        if (held > 0) {
            counts[owner] = held;
        } else {
            counts.erase(owner);
        }
        return k.allowed(owner, counts);
    };
    if (k.places == 0) {
        return nullptr;
    }
    if (k.taken < k.places && allowed(mine)) {
        ++k.taken;
        ++k.takenBy[owner];
        return std::make_unique<MomentPlace>(m_keeper, owner);
    }
    if (!idle || !allowed(mine - (idleMine ? 1 : 0))) {
        return refuse();
    }
    // It is shared no more, and the ender ends its transaction.
    std::unique_ptr<MomentPlace> place = std::move(latest->place);
    k.latest.reset();
    k.recount(*place, owner);
    k.wake.notify_all();
    return place;
}

void Moments::letGoUnheld() {
    std::unique_ptr<MomentPlace> place;
    {
        std::lock_guard lock(m_keeper->mutex);
        const std::shared_ptr<Moment::Generation>& latest = m_keeper->latest;
        if (latest == nullptr || latest->holders > 0) {
            return;
        }
        // Its place is free at once, while the ender ends its transaction.
        place = std::move(latest->place);
        m_keeper->latest.reset();
    }
    // Its destructor takes the keeper's lock.
    place.reset();
    m_keeper->wake.notify_all();
}

std::shared_ptr<const Moment> Moments::shareSeeing(const std::string& visible, const std::string& owner) {
    Moment::Keeper& k = *m_keeper;
    std::shared_ptr<Moment::Generation> generation;
    {
        std::lock_guard lock(k.mutex);
        generation = k.latest;
        // Before half the limit, so that each read keeps its moment at least
        // half the limit.
        if (generation == nullptr || generation->ended || visible.empty() || generation->visible != visible ||
            Clock::now() >= generation->began + k.limit / 2) {
            return nullptr;
        }
        ++generation->holders;
        ++generation->holdersBy[owner];
    }
    return k.shared(m_keeper, generation, owner);
}

std::shared_ptr<const Moment> Moments::shareSince(Clock::time_point since, const std::string& owner) {
    Moment::Keeper& k = *m_keeper;
    std::shared_ptr<Moment::Generation> generation;
    {
        std::lock_guard lock(k.mutex);
        const Clock::time_point now = Clock::now();
        for (const std::shared_ptr<Moment::Generation>& g : k.kept) {
            // Before half the limit, as `shareSeeing`; one whose place is
            // gone is about to end.
            if (g->ended || g->place == nullptr || g->began < since || now >= g->began + k.limit / 2 ||
                (generation != nullptr && g->began <= generation->began)) {
                continue;
            }
            generation = g;
        }
        if (generation == nullptr) {
            return nullptr;
        }
        ++generation->holders;
        ++generation->holdersBy[owner];
    }
    // Asked on a connection's loop, which sends nothing to the database.
    return k.shared(m_keeper, generation, owner, false);
}

std::shared_ptr<const Moment> Moment::Keeper::shared(const std::shared_ptr<Keeper>& self,
                                                     const std::shared_ptr<Generation>& generation,
                                                     const std::string& owner, bool mayAsk) {
    Keeper& k = *this;
    auto moment = std::make_shared<Moment>(self, generation, owner);
    // A keeper connection that something came on unasked (an end, an error)
    // is asked once; a lost one costs the read a moment of its own.
    std::unique_lock use(generation->use, std::try_to_lock);
    if (!use.owns_lock() || (generation->conn && generation->conn->quietInTransaction())) {
        return moment->kept() ? moment : nullptr;
    }
    if (!mayAsk) {
        return nullptr;
    }
    std::string why = "its connection is closed";
    if (generation->conn) {
        try {
            generation->conn->setDeadline(Clock::now() + std::chrono::seconds(10));
            generation->conn->execScript("SELECT 1");
            generation->conn->setDeadline(std::nullopt);
            return moment;
        } catch (const DbError& e) {
            why = e.what();
        }
    }
    use.unlock();
    k.lost(generation, why);
    return nullptr;
}

std::shared_ptr<const Moment> Moments::freshSource(const std::string& owner) {
    Moment::Keeper& k = *m_keeper;
    std::shared_ptr<Moment::Generation> generation;
    {
        std::lock_guard lock(k.mutex);
        const Clock::time_point now = Clock::now();
        for (const std::shared_ptr<Moment::Generation>& g : k.kept) {
            // Before half the limit, so that each read keeps its moment at
            // least half the limit; one whose place is gone is about to end.
            if (!g->givesFresh || g->ended || g->place == nullptr || now >= g->began + k.limit / 2 ||
                (generation != nullptr && g->began <= generation->began)) {
                continue;
            }
            generation = g;
        }
        if (generation == nullptr) {
            return nullptr;
        }
        ++generation->holders;
        ++generation->holdersBy[owner];
    }
    auto moment = std::make_shared<Moment>(m_keeper, generation, owner);
    // Something come unasked on its connection (an end, an error) tells of a
    // transaction gone; no statement is sent to ask.
    std::unique_lock use(generation->use, std::try_to_lock);
    if (use.owns_lock() && (!generation->conn || !generation->conn->quietInTransaction())) {
        return nullptr;
    }
    return moment;
}

std::shared_ptr<const Moment> Moments::fresh(const Moment& source, const std::string& owner) {
    Moment::Keeper& k = *m_keeper;
    const std::shared_ptr<Moment::Generation>& generation = source.m_generation;
    if (!generation->givesFresh || !source.kept()) {
        return nullptr;
    }
    Result seen;
    {
        std::unique_lock use(generation->use);
        if (!generation->conn) {
            return nullptr;
        }
        try {
            generation->conn->setDeadline(Clock::now() + std::chrono::seconds(10));
            seen = generation->conn->exec(kFreshExport);
            generation->conn->setDeadline(std::nullopt);
        } catch (const DbError& e) {
            use.unlock();
            k.lost(generation, e.what());
            return nullptr;
        }
    }
    if (seen.size() != 1) {
        return nullptr;
    }
    {
        std::lock_guard lock(k.mutex);
        if (generation->ended) {
            return nullptr;
        }
        ++generation->holders;
        ++generation->holdersBy[owner];
    }
    return std::make_shared<Moment>(m_keeper, generation, owner, seen[0].get<std::string>(1),
                                    seen[0].get<std::string>(0));
}

std::shared_ptr<const Moment> Moments::hold(std::unique_ptr<MomentPlace> place, Conn conn, std::string exported,
                                            std::string visible, Clock::time_point began, bool givesFresh) {
    Moment::Keeper& k = *m_keeper;
    const std::string owner = place->owner();
    auto generation = std::make_shared<Moment::Generation>(began, std::move(place), std::move(conn),
                                                           std::move(exported), std::move(visible), givesFresh);
    std::unique_ptr<MomentPlace> freed;
    std::shared_ptr<Moment::Generation> unkept;
    {
        std::lock_guard lock(k.mutex);
        if (k.stopping) {
            unkept = generation;
        } else {
            generation->holders = 1;
            generation->holdersBy[owner] = 1;
            k.kept.push_back(generation);
            // The latest before it, held by no list, is shared no more: its
            // place is free at once, while the ender ends its transaction.
            if (k.latest != nullptr && k.latest->holders == 0) {
                freed = std::move(k.latest->place);
            }
            k.latest = generation;
            if (!k.ender.joinable()) {
                k.ender = std::thread([keeper = m_keeper.get()] { keeper->run(); });
            }
        }
    }
    if (unkept != nullptr) {
        k.end(unkept);
        throw DbError("keep a moment: the keeper is stopping");
    }
    // Its destructor takes the keeper's lock.
    freed.reset();
    k.wake.notify_all();
    auto moment = std::make_shared<Moment>(m_keeper, generation, owner);
    // The reads that came before it was taken may share it rather than
    // wait for a place; every read may take a fresh moment of one that
    // gives them.
    std::vector<PlaceWaiter> woken;
    {
        std::lock_guard lock(k.mutex);
        woken = k.takeWaitersBefore(givesFresh ? Clock::time_point::max() : generation->began);
    }
    Moment::Keeper::wakeAll(woken);
    return moment;
}

bool Moments::lose(const Moment& moment) {
    m_keeper->lost(moment.m_generation, "a moment's snapshot could not be imported");
    return moment.m_generation->lost.load();
}

} // namespace veltmark::db
