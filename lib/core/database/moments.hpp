#pragma once

// Moments of the database that a read may keep across several statements on
// different pooled connections, while it holds no connection in between: a
// long list that pauses for its reader sees in every statement the rows as
// they were when it began.
//
// A keeper of its own, outside the pool, holds them: two connections, each
// running one long read-only transaction in turn (a generation). A read takes
// a snapshot that the current generation exports, and imports it into each
// of its statements (`Pool::eachWhileAt`); or its first statement runs in a
// transaction of its own, and the read keeps a moment that sees the same
// (`Moment::visible`): the keeper's latest, when nothing was written since,
// asking nothing of the database. A generation ends when no read
// holds it any more and a newer one has taken its place, which happens once
// it is half the keeping limit old; so every read keeps its moment at least
// half the limit, and no snapshot the keeper holds is ever older than the
// limit. A generation that reaches the limit while reads still hold it is
// ended all the same: those reads have lost their moment.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace veltmark::db {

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
    const std::string& snapshot() const { return m_snapshot; }
    /// What the snapshot sees, as `pg_current_snapshot()` writes it: a
    /// statement whose own snapshot reads the same saw the same rows.
    const std::string& visible() const { return m_visible; }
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
    std::string m_snapshot;
    std::string m_visible;
};

/// A moment the keeper takes while its read goes on without waiting for it.
class PendingMoment {
public:
    /// Waits for the moment; throws the `DbError` that taking it met.
    std::shared_ptr<const Moment> get();
    /// Whether `get` would give at once.
    bool ready();

private:
    friend class Moments;
    void give(std::shared_ptr<const Moment> moment, std::exception_ptr error);

    std::mutex m_mutex;
    std::condition_variable m_given;
    bool m_done = false;
    std::shared_ptr<const Moment> m_moment;
    std::exception_ptr m_error;
};

/// The keeper of moments of one database. Opens its connections when first
/// asked, with the given connection settings.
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

    /// A moment of the database as it is now. A keeper connection found
    /// broken is opened again, once; while the database refuses connections
    /// for want of slots it is tried again after short pauses. Throws
    /// `DbError` when no moment can be had by the deadline (the keeper cannot
    /// reach the database, or its connection is busy past the deadline).
    std::shared_ptr<const Moment> take(Clock::time_point deadline);

    /// A moment of the database as it is from now, taken as `take` takes it
    /// but on the keeper's own thread: the caller goes on meanwhile. Reads
    /// that ask while one is being taken share the next.
    std::shared_ptr<PendingMoment> takeSoon(Clock::time_point deadline);

    /// Tells the keeper that the moment's snapshot could not be imported
    /// although it was still kept: its transaction is gone with its
    /// connection, and the next moments come from a new one. Gives whether
    /// the moment was lost so (false: its time was over).
    bool lose(const Moment& moment);

    /// The keeper's latest moment when it sees what `visible` says (as
    /// `Moment::visible` gives it: nothing was written since it was taken)
    /// and new reads may still take it; else none. Asks nothing of the
    /// database.
    std::shared_ptr<const Moment> shareSeeing(const std::string& visible);

    /// Whether the moment is still kept, as far as the keeper's connection
    /// shows without an exchange: one that has something unread while its
    /// transaction waits is asked, and when it fails the moment is lost with
    /// it. A read checks this before its first rows go out, so that a keeper
    /// lost by then costs it nothing but a new moment.
    bool stillKept(const Moment& moment);

    /// How many reads lost their moment so far, its time over.
    std::uint64_t expiredWithReaders() const;

private:
    /// One try of `take`.
    std::shared_ptr<const Moment> takeOnce(Clock::time_point deadline);
    /// Takes the moments asked with `takeSoon` (the exporter's thread).
    void exportAsked();
    /// Another hold of the same moment.
    std::shared_ptr<const Moment> share(const Moment& moment);

    std::shared_ptr<Moment::Keeper> m_keeper;
};

} // namespace veltmark::db
