#pragma once

// Moments of the database that a read keeps across several statements on
// different pooled connections, while it holds no connection in between: a
// long list that pauses for its reader sees in every statement the rows as
// they were when it began.
//
// A read keeps nothing until it pauses (`Pool::readList`). Then its moment
// is the keeper's latest, when that sees exactly what the read saw (nothing
// was written since); else the read's own transaction becomes the moment:
// it exports its snapshot, and its connection, the transaction left open,
// goes to the keeper instead of back to the pool, for the read's next
// statements to import the snapshot. Such a connection stays the pool's: it
// counts in the pool's size while the keeper holds it, so the pool's size is
// every connection the server opens. The keeper holds a moment until no read
// holds it, and at most the keeping limit: a moment that reaches the limit
// while reads still hold it is ended all the same, and those reads have lost
// it. The keeper holds a bounded number of moments (its places, a share of
// the pool that short requests never need), shared out among the businesses
// as the pool is; a moment shared by reads of several businesses counts
// against one that still holds it.
//
// A moment kept for lists that wait behind others is a READ COMMITTED
// transaction of its own rather than a read's (`Pool::keepFreshMoments`):
// each of its exports is a fresh snapshot, so that a list that comes after
// it was kept still reads at a moment of its place (`Moments::fresh`).

#include "lib/core/database/database.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltmark::db {

/// How every read that sees one moment opens its transaction: a list's
/// cursor, a moment taken alone, and the keeper's own transaction.
inline constexpr std::string_view kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
/// How a transaction that gives fresh moments opens: each of its statements
/// has a snapshot of its own, which it may export.
inline constexpr std::string_view kBeginFresh = "BEGIN ISOLATION LEVEL READ COMMITTED, READ ONLY";

class MomentPlace;

/// One moment kept for a read: the snapshot its statements import. The
/// moment is kept while this lives and its time is not over.
class Moment {
public:
    struct Generation;
    struct Keeper;
    /// Holds the generation for `owner` until destroyed, at its first
    /// snapshot, or at one more it exported (`snapshot`, seeing `visible`).
    Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation, std::string owner);
    Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation, std::string owner,
           std::string snapshot, std::string visible);
    ~Moment();
    Moment(const Moment&) = delete;
    Moment& operator=(const Moment&) = delete;

    /// The id that `SET TRANSACTION SNAPSHOT` takes.
    const std::string& snapshot() const;
    /// What the snapshot sees, as `pg_current_snapshot()` writes it: a
    /// statement whose own snapshot reads the same saw the same rows.
    const std::string& visible() const;
    /// False once the moment is no longer kept (its time is over, or the
    /// keeper lost its connection): a statement can no longer see it.
    bool kept() const;
    /// True once the moment is no longer kept because the keeper lost its
    /// connection (rather than its time being over).
    bool lostWithKeeper() const;
    /// Throws `MomentGone`, saying why, once the moment is no longer kept.
    void throwIfGone() const;

private:
    friend class Moments;
    std::shared_ptr<Keeper> m_keeper;
    std::shared_ptr<Generation> m_generation;
    const std::string m_owner;
    const std::string m_snapshot;
    const std::string m_visible;
};

/// A place the keeper holds for one more moment of its owner, from before a
/// read's answer goes out until the read ends or keeps its moment in it: a
/// read that may pause claims one first, so that its pause never finds the
/// keeper full. Given back when destroyed.
class MomentPlace {
public:
    MomentPlace(std::shared_ptr<Moment::Keeper> keeper, std::string owner);
    ~MomentPlace();
    MomentPlace(const MomentPlace&) = delete;
    MomentPlace& operator=(const MomentPlace&) = delete;

    /// Whose it is, while its claimer holds it.
    const std::string& owner() const { return m_owner; }

private:
    friend class Moments;
    friend struct Moment::Keeper;
    /// Weak: a generation holds its place, and the keeper its generations.
    std::weak_ptr<Moment::Keeper> m_keeper;
    /// Passes to another owner that holds the moment kept in it once its
    /// own reads let it go (the keeper's lock).
    std::string m_owner;
};

/// What a claim of a place says when the keeper has none.
inline constexpr std::string_view kNoPlace = "keep a moment: the keeper has no place for it";

/// The keeper of moments of one pool. Its moments are transactions left
/// open on connections of the pool, which it gives back to the pool as each
/// moment ends.
class Moments {
public:
    using Clock = std::chrono::steady_clock;

    Moments();
    ~Moments();
    Moments(const Moments&) = delete;
    Moments& operator=(const Moments&) = delete;

    /// How long a moment may be kept at most; every moment is kept at least
    /// half of it.
    void setLimit(Clock::duration limit);
    Clock::duration limit() const;
    /// How many moments may be kept (and places claimed) at once; each holds
    /// one connection of the pool. Zero: none, every list is written whole.
    void setPlaces(std::size_t places);
    std::size_t places() const;

    /// A place for one more moment of `owner`; none when every place is
    /// taken, or when the owner holds its share of them (the places divided
    /// among the owners that hold any, itself counted, the rest of the
    /// division going to the first who come) and another owner holds some.
    /// An owner alone may take every place. The latest moment, held by no
    /// read while it waits to be shared, gives its place up to a claim that
    /// finds none free.
    std::unique_ptr<MomentPlace> claim(const std::string& owner);
    /// As `claim`; when it gives none, `onPlace` is called once (on no lock,
    /// on the thread that made the change) when a place is given back or the
    /// latest moment is held by no read any more, so that the claim may find
    /// one then. Held weakly: dropping it ends the wait.
    using PlaceWaiter = std::shared_ptr<std::function<void()>>;
    std::unique_ptr<MomentPlace> claim(const std::string& owner, const PlaceWaiter& onPlace);
    /// As `claim` with a waiter, for a read that came at `since`: `onPlace`
    /// is also called once a moment is kept whose snapshot was taken after
    /// it (`shareSince` then gives it).
    std::unique_ptr<MomentPlace> claim(const std::string& owner, const PlaceWaiter& onPlace, Clock::time_point since);

    /// The keeper's latest moment, held for `owner`, when it sees what
    /// `visible` says (as `Moment::visible` gives it: nothing was written
    /// since it was kept), it is less than half the limit old, and its
    /// connection still looks sound; else none. Asks nothing of the database
    /// unless the keeper's connection has something unread.
    std::shared_ptr<const Moment> shareSeeing(const std::string& visible, const std::string& owner = {});
    /// The newest moment kept whose snapshot was taken at `since` or later,
    /// held for `owner`: it sees every commit made before `since`, as a
    /// read that came then would. None when there is no such moment less
    /// than half the limit old whose connection still looks sound. Asks
    /// nothing of the database (a connection's loop asks it).
    std::shared_ptr<const Moment> shareSince(Clock::time_point since, const std::string& owner);

    /// A moment of the youngest generation that gives fresh moments (one
    /// held with `givesFresh`), at its first snapshot, held for `owner` so
    /// that the generation stays while the read takes one of its own
    /// (`fresh`). None when there is no such generation less than half the
    /// limit old whose connection still looks sound. Asks nothing of the
    /// database.
    std::shared_ptr<const Moment> freshSource(const std::string& owner);
    /// A moment of `source`'s generation with a snapshot of its own,
    /// exported now by the generation's transaction: it sees every commit
    /// made before this call, and is held for `owner` as any moment of the
    /// generation. None when the generation gives no fresh moments, is no
    /// longer kept, or its connection failed.
    std::shared_ptr<const Moment> fresh(const Moment& source, const std::string& owner);

    /// Keeps the snapshot `exported` in the place: the snapshot of the
    /// transaction left open on `conn`, which sees `visible`. The keeper
    /// holds the connection, its transaction open, until the moment ends,
    /// then ends the transaction and gives the connection back to its pool.
    /// `began` is no later than the snapshot was taken: the limit counts
    /// from it. With `givesFresh`, the transaction is a READ COMMITTED one
    /// (`kBeginFresh`) whose exports give fresh moments (`fresh`), and every
    /// read waiting for a place is woken to take one. Asks nothing of the
    /// database.
    std::shared_ptr<const Moment> hold(std::unique_ptr<MomentPlace> place, Conn conn, std::string exported,
                                       std::string visible, Clock::time_point began, bool givesFresh = false);

    /// Tells the keeper that the moment's snapshot could not be imported
    /// although it was still kept: its transaction is gone with its
    /// connection. Gives whether the moment was lost so (false: its time was
    /// over).
    bool lose(const Moment& moment);

    /// Shares the latest moment no more when no read holds it, so that its
    /// connection goes back to the pool at once: for a pool that has none
    /// left for a borrower.
    void letGoUnheld();

    /// Ends every moment and gives their connections back, before the pool
    /// closes; reads that hold one have lost it.
    void stop();

    /// How many reads lost their moment so far, its time over.
    std::uint64_t expiredWithReaders() const;
    /// The pool's connections the keeper holds now, each under one moment.
    std::size_t heldConnections() const;
    /// Claims that found no place and still wait for one (`claim` with a
    /// waiter that is still held).
    std::size_t waitingClaims() const;
    /// Places no claim holds.
    std::size_t freePlaces() const;
    /// Places a claim may have now: those no claim holds, and the latest
    /// moment's while no read holds it.
    std::size_t claimablePlaces() const;

private:
    std::unique_ptr<MomentPlace> claimFor(const std::string& owner, const PlaceWaiter& onPlace,
                                          std::optional<Clock::time_point> since);
    std::shared_ptr<Moment::Keeper> m_keeper;
};

} // namespace veltmark::db
