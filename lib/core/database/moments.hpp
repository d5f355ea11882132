#pragma once

// Moments of the database that a read keeps across several statements on
// different pooled connections, while it holds no connection in between: a
// long list that pauses for its reader sees in every statement the rows as
// they were when it began.
//
// A read keeps nothing until it pauses (`Pool::readList`). Then its moment
// is the keeper's latest, when that sees exactly what the read saw (nothing
// was written since); else the keeper adopts the read's own snapshot: the
// read exports it while its transaction is still open, and the keeper
// imports it into a read-only transaction of its own, on a connection of its
// own outside the pool, and exports it again for the read's next
// statements. Each moment so kept holds one keeper connection until no read
// holds it, and at most the keeping limit: a moment that reaches the limit
// while reads still hold it is ended all the same, and those reads have lost
// it. The keeper holds a bounded number of moments (its places), shared out
// among the businesses as the pool is.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::db {

/// How every read that sees one moment opens its transaction: a list's
/// cursor, a moment taken alone, and the keeper's own transaction.
inline constexpr std::string_view kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";

class MomentPlace;

/// One moment kept for a read: the snapshot its statements import. The
/// moment is kept while this lives and its time is not over.
class Moment {
public:
    struct Generation;
    struct Keeper;
    /// Holds the generation until destroyed.
    Moment(std::shared_ptr<Keeper> keeper, std::shared_ptr<Generation> generation);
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

private:
    friend class Moments;
    std::shared_ptr<Keeper> m_keeper;
    std::shared_ptr<Generation> m_generation;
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

private:
    friend class Moments;
    /// Weak: a generation holds its place, and the keeper its generations.
    std::weak_ptr<Moment::Keeper> m_keeper;
    std::string m_owner;
};

/// The keeper of moments of one database. Opens its connections when first
/// needed, with the given connection settings.
class Moments {
public:
    using Clock = std::chrono::steady_clock;

    explicit Moments(std::string conninfo);
    ~Moments();
    Moments(const Moments&) = delete;
    Moments& operator=(const Moments&) = delete;

    /// How long a moment may be kept at most; every moment is kept at least
    /// half of it.
    void setLimit(Clock::duration limit);
    Clock::duration limit() const;
    /// How many moments may be kept (and places claimed) at once; each holds
    /// one keeper connection.
    void setPlaces(std::size_t places);

    /// A place for one more moment of `owner`; none when every place is
    /// taken, or when the owner holds its share of them (the places divided
    /// among the owners that hold any, itself counted) and another owner
    /// holds some. An owner alone may take every place.
    std::unique_ptr<MomentPlace> claim(const std::string& owner);

    /// The keeper's latest moment when it sees what `visible` says (as
    /// `Moment::visible` gives it: nothing was written since it was kept),
    /// it is less than half the limit old, and its connection still looks
    /// sound; else none. Asks nothing of the database unless the keeper's
    /// connection has something unread.
    std::shared_ptr<const Moment> shareSeeing(const std::string& visible);

    /// Keeps the snapshot `exported`, which a transaction exported and keeps
    /// open until this returns, and which sees `visible`, in the place: on a
    /// keeper connection of its own, opened when none is idle. `began` is no
    /// later than the snapshot was taken: the limit counts from it. Throws
    /// `DbError` when it cannot be kept by the deadline; a database with no
    /// free connection slot refuses at once, so that a read never waits for
    /// the keeper while others wait for its connection.
    std::shared_ptr<const Moment> adopt(std::unique_ptr<MomentPlace> place, const std::string& exported,
                                        const std::string& visible, Clock::time_point began,
                                        Clock::time_point deadline);

    /// Tells the keeper that the moment's snapshot could not be imported
    /// although it was still kept: its transaction is gone with its
    /// connection. Gives whether the moment was lost so (false: its time was
    /// over).
    bool lose(const Moment& moment);

    /// How many reads lost their moment so far, its time over.
    std::uint64_t expiredWithReaders() const;
    /// The keeper's connections open now, holding a moment or idle.
    std::size_t openConnections() const;

private:
    std::shared_ptr<Moment::Keeper> m_keeper;
};

} // namespace veltmark::db
