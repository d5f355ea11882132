#pragma once

// Turns for long lists. At most a few lists of one business run at once, so
// that one business's lists never take the whole pool, and at most a share
// of the pool's connections runs lists of all businesses together, so that
// short requests (a sale, a read, a sign-in) always find a connection. A list
// waiting for its turn holds no thread and no connection: it is called back
// when its turn comes. A freed turn goes to the business with the fewest
// lists running, then the one served least since it began waiting, so a
// business that just came is not queued behind the long queues of others.
// One turn of the share is kept for lists whose last answer was short (one
// piece), so that a shop's short list does not wait for others' long ones.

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

/// A list's turn, given back when destroyed. An expired one is no turn: the
/// list waited past the limit and must not run.
class Turn : public http::AdmissionTicket {
public:
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() override;

    bool expired() const { return m_turns == nullptr; }

private:
    friend class ListTurns;
    Turn(ListTurns* turns, std::string business) : m_turns(turns), m_business(std::move(business)) {}
    ListTurns* m_turns;
    std::string m_business;
};

class ListTurns {
public:
    using Granted = std::function<void(std::shared_ptr<Turn>)>;

    struct Stats {
        int running = 0;
        int waiting = 0;
        int overall = 0;
    };

    ListTurns(int perBusiness, int overall, std::chrono::milliseconds wait);
    ~ListTurns();
    ListTurns(const ListTurns&) = delete;
    ListTurns& operator=(const ListTurns&) = delete;

    /// How many lists of all businesses may run at once (at least 1) and how
    /// long a list waits for its turn. Set once at start-up.
    void configure(int overall, std::chrono::milliseconds wait);

    /// Calls `granted` once the business's list (its path) may run: at once,
    /// on this thread, when a turn is free; else later on the thread that
    /// gives a turn back, or, once the wait has passed, with an expired turn
    /// on the turns' own timer thread. `granted` must not block. A list of a
    /// sender not `known` to belong to the business waits behind every list
    /// of one who is.
    void enter(std::string business, std::string_view list, Granted granted, bool known = true);
    /// Waits on this thread for a turn; past the wait it throws as a pool
    /// wait that ran out does (and counts as one).
    std::shared_ptr<Turn> enterAndWait(std::string business, std::string_view list);
    /// Notes whether the business's list was answered in one piece: its next
    /// turn may then be the one kept for short lists.
    void learn(const std::string& business, std::string_view list, bool shortAnswer);

    Stats stats() const;

private:
    friend class Turn;
    struct Waiter {
        std::uint64_t seq;
        std::chrono::steady_clock::time_point deadline;
        bool shortList;
        bool known;
        Granted granted;
    };
    struct Business {
        int running = 0;
        /// Turns given since the business last had none running or waiting.
        std::uint64_t started = 0;
        std::deque<Waiter> waiting;
        /// Of them, lists last answered short.
        int shortWaiting = 0;
    };
    using Grants = std::vector<std::pair<Granted, std::shared_ptr<Turn>>>;

    void leave(const std::string& business);
    /// Gives the free turns to waiters; the grants are made once the lock is
    /// let go.
    void grantFree(Grants& grants);
    void expire();
    void forgetIfIdle(std::unordered_map<std::string, Business>::iterator it);
    /// Whether a list of that kind may start with the turns running now.
    bool roomFor(bool shortList) const;
    /// The business's first waiting list that may start now, if any: a
    /// short list may pass the business's long ones.
    std::deque<Waiter>::iterator nextToStart(Business& b);

    const int m_perBusiness;
    int m_overall;
    std::chrono::milliseconds m_wait;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Business> m_businesses;
    /// Deadlines of the waiters: (deadline, seq) to the waiter's business.
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::string> m_deadlines;
    /// Business and path of the lists last answered in one piece.
    std::unordered_set<std::string> m_short;
    int m_running = 0;
    std::uint64_t m_seq = 0;
    std::condition_variable m_timerWake;
    bool m_stopping = false;
    std::thread m_timer;
};

/// The server's list turns: `ListAnswer::kListsPerBusiness` per business and,
/// until configured, the pool's default share of 5.
ListTurns& turns();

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

} // namespace veltmark::lists
