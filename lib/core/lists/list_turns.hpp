#pragma once

// Turns for long lists. At most a few lists of one business run at once, so
// that one business's lists never take the whole pool, and at most a share
// of the pool's connections runs lists of all businesses together, so that
// short requests (a sale, a read, a sign-in) always find a connection. A list
// waiting for its turn holds no thread and no connection: it is called back
// when its turn comes. A freed turn goes to the business with the fewest
// lists running, then the one served least since it began waiting, so a
// business that just came is not queued behind the long queues of others.
// One turn of a share of two or more is kept for lists whose last answer was
// short (one piece), so that a shop's short list does not wait for others'
// long ones; and one more of a share of four or more for the lists of a
// business with none running that is not known to have a long one, nor lists
// that waited past the limit (a shop that has not listed yet), so that its
// first lists do not wait for others' long ones either. What is known of a business's lists is kept per business:
// no business's lists can push out what is known of another's.
//
// The same turns, with none kept for short lists, let every other request
// run (`requestTurns`), each in the line of its business (whatever key,
// session or id it sends), and the requests that name none in one line of
// their own. A business's share is what it is sure of while others wait;
// while no one else wants them, it takes the free turns too, all but a
// reserve, so that one who comes finds one at once. Long work (an import, a
// write of hundreds of lines) never takes the reserve, whoever asks, and is
// counted apart from a business's short requests: a business is sure of
// its share of short requests beside whatever long work it runs, so that a
// shop's sale is served beside its own imports and no sale waits for
// another's long write to end. A freed turn goes to the waiting business
// that holds the fewest, so what a business was lent comes back to one who
// comes as its requests end.
//
// What a business holds of each kind of turns (running, given since it last
// held none, waiting) is a field of its account in a `http::BusinessLedger`
// (`lineAccount` of the name it stands under), taken and given back under
// the ledger's mutex, which the turns use as their own: one lock per take or
// give, the calls back made once it is let go. The waiters themselves, the
// deadlines and what is known of lists stay with the turns.

#include "lib/core/http/business_account.hpp"
#include "lib/core/http/router.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace veltmark::lists {

class ListTurns;

/// What a request's turn is for: short work (a sale, a read, a sign-in), or
/// long work that holds its connection far longer (an import, a write of
/// hundreds of lines).
enum class Work { kShort, kLong };

/// A list's turn, given back when destroyed. An expired one is no turn: the
/// list waited past the limit and must not run.
class Turn : public http::AdmissionTicket {
public:
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() override;

    bool expired() const { return m_turns == nullptr; }

    /// Refused at once, without waiting: its business already had as many
    /// requests waiting as it may.
    bool crowded() const { return m_crowded; }

private:
    friend class ListTurns;
    Turn(ListTurns* turns, const ListTurns* origin, std::string business, int tier)
        : m_turns(turns), m_origin(origin), m_business(std::move(business)), m_tier(tier) {}
    ListTurns* m_turns;
    const ListTurns* m_origin;
    std::string m_business;
    int m_tier;
    bool m_crowded = false;

public:
    /// The turns that gave it (or refused it, once expired).
    const ListTurns* origin() const { return m_origin; }
};

class ListTurns {
public:
    using Granted = std::function<void(std::shared_ptr<Turn>)>;

    struct Stats {
        int running = 0;
        int waiting = 0;
        int overall = 0;
        /// Of the requests that name no one (strangers among them): running
        /// in their own share, and waiting (also counted in `waiting`).
        int unnamedRunning = 0;
        int unnamedWaiting = 0;
        /// Of the requests: long work running (also counted in `running`).
        int longRunning = 0;
    };

    using Held = http::BusinessAccount::Turns http::BusinessAccount::*;

    /// Turns of lists: one of a share of two or more is kept for short lists.
    /// What each business holds of them is its account's `held` in `ledger`.
    ListTurns(int perBusiness, int overall, std::chrono::milliseconds wait,
              std::shared_ptr<http::BusinessLedger> ledger = std::make_shared<http::BusinessLedger>(),
              Held held = &http::BusinessAccount::listTurns);
    /// Turns of any request: at most `overall` of them together; a business
    /// is sure of `perBusiness` of short requests, and takes more while over
    /// `reserve` of them are free; its long work takes turns while more than
    /// the reserve (at most a share of it) stays free, and while past its
    /// share of long work, more than the whole reserve; the requests that
    /// name none (the business "") have a share of `perBusiness` of their
    /// own, which the others cannot take.
    struct Requests {};
    ListTurns(Requests, int perBusiness, int overall, std::chrono::milliseconds wait, int reserve = 0,
              std::shared_ptr<http::BusinessLedger> ledger = std::make_shared<http::BusinessLedger>(),
              Held held = &http::BusinessAccount::requestTurns);
    ~ListTurns();
    ListTurns(const ListTurns&) = delete;
    ListTurns& operator=(const ListTurns&) = delete;

    /// How many lists of all businesses may run at once (at least 1) and how
    /// long a list waits for its turn; with `perBusiness` above 0, how many of
    /// one business (of requests: its share); with `reserve` of 0 or more, the
    /// turns of requests that a business past its share leaves free. Set once
    /// at start-up.
    void configure(int overall, std::chrono::milliseconds wait, int perBusiness = 0, int reserve = -1);

    /// Calls `granted` once the business's list (its path) may run: at once,
    /// on this thread, when a turn is free; else later on the thread that
    /// gives a turn back, or, once the wait has passed, with an expired turn
    /// on the turns' own timer thread. `granted` must not block. A list of a
    /// sender not `known` to belong to the business waits behind every list
    /// of one who is. Of requests, `work` says whether it is long; a short
    /// request passes its business's long work that cannot start. A business
    /// that already has `waitingBound()` requests waiting (of senders known
    /// to it, or of others) is refused at once, with an expired turn
    /// (`crowded`). Gives how to take the request out of the line while it
    /// waits (`http::Withdraw`): it is then called at once, with an expired
    /// turn; empty when it did not wait.
    http::Withdraw enter(std::string business, std::string_view list, Granted granted, bool known = true,
                         Work work = Work::kShort);
    /// As `enter`, for a list that paused while its reader took its answer
    /// and now carries on: it stands in the same fair order, but waits for
    /// its turn however long that takes, never expired.
    void enterAgain(std::string business, std::string_view list, Granted granted);
    /// Waits on this thread for a turn; past the wait it throws as a pool
    /// wait that ran out does (and counts as one).
    std::shared_ptr<Turn> enterAndWait(std::string business, std::string_view list);
    /// Notes whether the business's list was answered in one piece: its next
    /// turn may then be the one kept for short lists. A long one is noted as
    /// soon as its first piece goes out. `rows`: of one in one piece, the rows
    /// a piece holds at the widths its rows had, kept for its next read. At
    /// most `kListsKnown` lists of one business are remembered; past that it
    /// starts afresh, but still knows that the business has long lists.
    void learn(const std::string& business, std::string_view list, bool shortAnswer, std::size_t rows = 0);
    /// What is known of a list's last answer: nothing, more than one piece,
    /// or one piece, with the rows `learn` was given for it.
    struct LastAnswer {
        bool known = false;
        bool shortAnswer = false;
        std::size_t rows = 0;
        /// The last long one that paused, or that ended, paused for its
        /// reader.
        bool paused = false;
        /// Whether one paused or ended yet: until then its like may pause.
        bool pausedKnown = false;
    };
    /// Whether a long list of the business paused for its reader (told at
    /// its first pause) or ended without (told at its end): its next lists
    /// are taken as ones that will, or will not, pause.
    void learnPaused(const std::string& business, std::string_view list, bool paused);
    LastAnswer lastAnswer(const std::string& business, std::string_view list) const;
    /// Whether the business's list was last answered in more than one piece.
    bool knownLong(const std::string& business, std::string_view list) const;
    static constexpr std::size_t kListsKnown = 256;
    /// Businesses whose lists are remembered at most: a new one that finds
    /// them all taken first makes the tenth that listed least recently
    /// forgotten (their lists are then taken as a new business's).
    static constexpr std::size_t kBusinessesKnown = 4096;

    Stats stats() const;

    /// The most requests one business may have waiting for a turn, of
    /// senders known to it and, apart, of others (lists that carry on are not
    /// counted): `kWaitingPerTurn` for each turn of all, at least
    /// `kLeastWaiting`.
    int waitingBound() const;
    static constexpr int kWaitingPerTurn = 64;
    static constexpr int kLeastWaiting = 256;

private:
    friend class Turn;
    struct Waiter {
        std::uint64_t seq;
        std::chrono::steady_clock::time_point deadline;
        std::string list;
        bool known;
        Granted granted;
        Work work = Work::kShort;
    };
    /// A business's waiting lists, beside what its account holds of the
    /// turns (kept while it waits), and how many of them count against its
    /// bound: of senders known to it ([1]) and of others ([0]).
    struct Line {
        http::BusinessAccount::Turns* held;
        std::deque<Waiter> waiting;
        int bounded[2] = {0, 0};
    };
    using Business = http::BusinessAccount::Turns;
    /// What is known of one business's lists: whether each was last short,
    /// and whether the business is past its first lists: one of them was
    /// long, or one waited past the limit.
    struct Length {
        bool shortAnswer = false;
        bool paused = false;
        bool pausedKnown = false;
        std::uint32_t rows = 0;
    };
    struct Lengths {
        std::unordered_map<std::string, Length> lists;
        bool notNew = false;
        /// When it was last learned, in `m_learned`.
        std::uint64_t learned = 0;
    };
    using Grants = std::vector<std::pair<Granted, std::shared_ptr<Turn>>>;

    std::mutex& mutex() const { return m_ledger->mutex(); }
    /// Makes the grants, with no lock held, and lets go of what they held.
    static void grant(Grants grants);
    /// Enters the list in its business's line; `deadline`: expired once the
    /// wait has passed, and refused past the business's bound.
    http::Withdraw enterLine(std::string business, std::string_view list, Granted granted, bool known, Work work,
                             bool deadline);
    /// Takes the waiter out of the business's line, and the line out of
    /// `m_lines` once empty; gives the waiter.
    Waiter takeOut(std::unordered_map<std::string, Line>::iterator line, std::deque<Waiter>::iterator w);
    /// Takes the business's waiter `seq` out of its line, if it still waits,
    /// and calls it with an expired turn.
    void withdraw(const std::string& business, std::uint64_t seq);
    void leave(const std::string& business, int tier);
    /// Gives the free turns to waiters; the grants are made once the lock is
    /// let go.
    void grantFree(Grants& grants);
    void expire();
    /// Closes the business's account of the turns once it holds none.
    void forgetIfIdle(const std::string& business, Business& b);
    /// What is known of the business's lists, to be learned now: made, when
    /// new, in room kept within `kBusinessesKnown`.
    Lengths& lengthsToLearn(const std::string& business);
    /// The turns: for any list, for lists of a business new to the turns,
    /// for short lists. A list may take a turn of its own kind or of a kind
    /// before it.
    /// Of requests: a business's short ones, its long work, and the requests
    /// naming none.
    enum Tier { kAnyList = 0, kNewList = 1, kShortList = 2, kTiers = 3, kUnnamed = -1, kLongWork = -3 };
    int tierSize(int tier) const;
    /// The kind of the business's list: short when it was short last time;
    /// new when it is not known to be long, the business is not past its
    /// first lists and has none running; else any.
    int kindOf(const std::string& business, const Business& b, std::string_view list) const;
    /// The turn the business's list (of requests: its work) may take now,
    /// or -2 when none is free.
    int freeTier(const std::string& name, const Business& b, std::string_view list,
                 Work work = Work::kShort) const;
    /// The business's long work running.
    int longHeld(const std::string& name) const;
    /// The business's first waiting list that may start now, if any, and its
    /// turn: a short list may pass the business's long ones.
    std::pair<std::deque<Waiter>::iterator, int> nextToStart(const std::string& name, Line& line);
    void count(const std::string& business, int tier, int delta);

    int m_perBusiness;
    int m_overall;
    /// Requests: the turns left free for others by a business past its share.
    int m_reserve = 0;
    /// Lists: one turn is kept for short ones. Requests: the requests naming
    /// no business have a share of their own.
    const bool m_lists = true;
    std::chrono::milliseconds m_wait;

    std::shared_ptr<http::BusinessLedger> m_ledger;
    const Held m_held;
    // Under the ledger's mutex. The businesses with lists waiting.
    std::unordered_map<std::string, Line> m_lines;
    /// Waiters in all, and the deadlines of those that have one: (deadline,
    /// seq) to the waiter's business.
    int m_waiting = 0;
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::string> m_deadlines;
    std::unordered_map<std::string, Lengths> m_lengths;
    std::uint64_t m_learned = 0;
    int m_running = 0;
    int m_tierRunning[kTiers] = {0, 0, 0};
    /// Requests naming no business running (not counted in `m_running`).
    int m_unnamedRunning = 0;
    /// Long work running, in all and of each business that runs some.
    int m_longRunning = 0;
    std::unordered_map<std::string, int> m_longHeld;
    std::uint64_t m_seq = 0;
    std::condition_variable m_timerWake;
    /// When the expiring thread wakes of itself: the earliest deadline when
    /// it last looked (`max()` when it had none), or `min()` while it is
    /// awake and looks again before it sleeps. Only a deadline before it
    /// wakes the thread.
    std::chrono::steady_clock::time_point m_timerUntil = std::chrono::steady_clock::time_point::min();
    bool m_stopping = false;
    std::thread m_timer;
};

/// The accounts the server's turns count in, one per business; the server
/// counts its spools in them too.
const std::shared_ptr<http::BusinessLedger>& businessLedger();

/// The name under which the turns know the list a request asks for: its
/// target, path and query string together, so that a search and the whole
/// list it was cleared to are known apart; as a digest of a few bytes, so
/// that what is known of a business's lists stays as small however long or
/// many the targets its clients send.
std::string listName(std::string_view target);

/// The server's list turns: `ListAnswer::kListsPerBusiness` per business and,
/// until configured, the pool's default share of 5.
ListTurns& turns();
/// The server's turns of every request whose route has no turns of its own:
/// until configured, a share of 2 per business, 10 in all, 2 kept in reserve.
ListTurns& requestTurns();

/// The short turns under which a session or API key not known yet is
/// checked, held only for the check, apart from every line of whole
/// requests: until configured, 2 at once.
ListTurns& checkTurns();

/// The connections one business is sure of while others wait: the
/// configured number when above 0 (at most the pool), else a quarter of the
/// pool, at least 1.
int businessShare(int configured, int poolSize);

/// The connections a business past its share leaves free for others who
/// come: the configured number when above 0, else the business share; at
/// most the pool less one.
int reserveShare(int configured, int poolSize, int share);

/// The share of a pool of `poolSize` connections that lists may hold: the
/// configured number when above 0 (at most the pool), else half the pool, at
/// least 1.
int listShare(int configured, int poolSize);

/// Whether a request may wait in the line of the business it names before
/// its handlers have checked it: true only for a sender already known to
/// belong to that business. Answered on the I/O thread, without the
/// database.
using AdmissionCheck = bool (*)(const http::Request& request, std::string_view business);
/// Sets the check `listAdmission` makes; the server sets it once, before it
/// serves. A request that fails it waits behind the business's own lists
/// (its handlers then check it as any other), so a stranger's requests
/// naming a business never stand before that business's lists.
void setAdmissionCheck(AdmissionCheck check);

/// The admission of a list route: the turn of the business the request names
/// (`X-Business-ID`, trimmed), none for a request that names none.
http::Admission listAdmission();

/// The line of a request's sender among `requestTurns`: the business of
/// its API key or of its session (the one it names with `X-Business-ID`, when
/// its session belongs to it), as this process has already checked them, so
/// that every key, session and id of one business stand in one line; empty
/// when the sender is not known yet. Answered on the I/O thread, without the
/// database.
using SenderLine = std::string (*)(const http::Request& request);
/// Sets the line `requestOwner` gives; the server sets it once, before it
/// serves.
void setSenderLine(SenderLine line);

/// Whose turn a request takes among `requestTurns`: its sender's line
/// (`setSenderLine`), else none (""): sign-in, and every request of a
/// sender not known yet, in one line of strangers. Where no line is set, the
/// business it names (`X-Business-ID`).
std::string requestOwner(const http::Request& request);
/// The admission of every other route: a turn of `requestTurns` for the
/// request's owner, for long work when its body passes `kLongWorkBytes`.
/// Past the wait the turn is expired; the request must then be answered 503
/// without running (`refusedTurn`).
http::Admission requestAdmission();
/// The admission of a route whose every request is long work (an import):
/// as `requestAdmission`, always for long work.
http::Admission longWorkAdmission();
/// A write whose body passes this many bytes (hundreds of lines, or an
/// image) is long work.
inline constexpr std::size_t kLongWorkBytes = 32 * 1024;
/// Whether the request came with a request turn that expired.
bool refusedTurn(const http::Request& request);
/// Whether the request came with a turn (of any turns) refused at once, its
/// business having as many requests waiting as it may (`Turn::crowded`).
bool crowdedTurn(const http::Request& request);

} // namespace veltmark::lists
