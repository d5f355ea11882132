#pragma once

// The account each sender keeps of the resources that all senders share: one
// record per owner that every such resource counts in (the body spool's
// bytes, the answer spool's bytes and answers, the turns of lists, of
// requests and of sender checks), each resource with its total, its share
// and its rules. A sender is a business, whatever key, session or id it
// sends; one the server cannot place yet counts as its peer address (for a
// body or an answer) or in the one line of strangers (for a turn).
// Connections are bounded per peer address apart from it: a connection is
// counted before its first request names anyone, and its place among those
// that may give way lives with its loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltmark::http {

/// What one owner holds of each shared resource. A resource counted per
/// owner has its field here, so that it takes from the same account as the
/// others; the record lives while the owner holds any of them.
struct BusinessAccount {
    /// The answer spool: bytes spooled and reserved, streamed answers being
    /// written, and the answers holding room.
    struct AnswerSpool {
        std::uint64_t bytes = 0;
        std::size_t writing = 0;
        std::size_t holds = 0;
    };

    /// A line of turns: the turns running, those given since the owner last
    /// had none running or waiting, and its requests waiting for one.
    struct Turns {
        int running = 0;
        std::uint64_t started = 0;
        std::size_t waiting = 0;

        bool empty() const { return running == 0 && waiting == 0; }
    };

    std::uint64_t bodySpoolBytes = 0;
    AnswerSpool answerSpool;
    Turns listTurns;
    Turns requestTurns;
    Turns checkTurns;

    bool empty() const {
        return bodySpoolBytes == 0 && answerSpool.holds == 0 && listTurns.empty() && requestTurns.empty() &&
               checkTurns.empty();
    }
};

/// The account of a sender's line: "business <id>" for a business, the line
/// itself for a user's ("user:...") and for none ("").
std::string lineAccount(std::string_view line);

/// The accounts of all owners, under one mutex that the resources counted in
/// them share: each takes or gives under it once, and calls nothing of its
/// callers' while holding it. Any thread.
class BusinessLedger {
public:
    std::mutex& mutex() const { return m_mutex; }
    /// The owner's account, made when it has none. Call with the mutex held.
    BusinessAccount& openLocked(const std::string& owner) { return m_accounts.try_emplace(owner).first->second; }
    /// The owner's account; null when it has none. Call with the mutex held.
    BusinessAccount* findLocked(const std::string& owner);
    const BusinessAccount* findLocked(const std::string& owner) const;
    /// Forgets the owner's account once it holds nothing. Call with the mutex
    /// held.
    void closeLocked(const std::string& owner);

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, BusinessAccount> m_accounts;
};

class AccountHold;

/// What a user that found no room for its hold may look for (`AccountHold::awaitRoom`).
enum class Room {
    Free,   ///< there is room now after all: grow again
    Coming, ///< room lent past another owner's share is being given back
    None,   ///< none is lent to another, or the owner is past its own share
};

/// One shared resource of `total` units counted in each owner's account (the
/// field `units`). Within its `share` an owner takes whatever is free. Past
/// it, only while no other owner holds any (a sender alone uses what is idle)
/// and `reserve` stays free for an owner that comes; so while others hold
/// some, each holds at most its share of what it takes from then on, and an
/// owner past its share finds its own next takes refused, never another's.
///
/// What an owner holds past its share is lent, and comes back from it when
/// another owner needs it: an owner within its share that finds no room asks
/// the holds of owners past theirs to give way (each hold that can say how,
/// `AccountHold::giveWayWith`), the one that grew longest ago first (the one
/// that makes the least progress), as many as its need and never past the
/// lender's share; it waits for their room, holding no more than it has,
/// rather than being refused while another holds lent room. Any thread.
class BusinessAccounts {
public:
    BusinessAccounts(std::uint64_t total, std::uint64_t share, std::uint64_t reserve,
                     std::shared_ptr<BusinessLedger> ledger = std::make_shared<BusinessLedger>(),
                     std::uint64_t BusinessAccount::*units = &BusinessAccount::bodySpoolBytes);

    std::uint64_t total() const { return m_total; }
    std::uint64_t share() const { return m_share; }
    std::uint64_t reserve() const { return m_reserve; }
    /// The units held, in all and by the owner.
    std::uint64_t held() const;
    std::uint64_t held(const std::string& owner) const;
    /// The units asked back from lenders and not yet given back.
    std::uint64_t coming() const;

private:
    friend class AccountHold;
    /// The holds of one owner that can give way, and how much of them was
    /// asked back.
    struct Lender {
        std::vector<AccountHold*> holds;
        std::uint64_t asked = 0;
    };
    using Waiter = std::weak_ptr<std::function<void()>>;

    /// Whether an owner holding `before` may hold `amount` more under the
    /// rules above.
    bool fitsLocked(std::uint64_t before, std::uint64_t amount) const;
    /// Counts `amount` more against the hold's owner; false, counting
    /// nothing, when the rules above refuse it.
    bool take(AccountHold& hold, std::uint64_t amount);
    /// Gives the whole hold back, and wakes those waiting for room.
    void give(AccountHold& hold);
    Room awaitRoom(AccountHold& hold, std::uint64_t amount, const std::shared_ptr<std::function<void()>>& onRoom);
    void lendLocked(AccountHold& hold);
    /// Asks lenders' holds to give way until `need` is coming; gives their
    /// calls, to be made with no lock held.
    std::vector<std::function<void()>> askBackLocked(const std::string& taker, std::uint64_t need);

    std::uint64_t m_total;
    std::uint64_t m_share;
    std::uint64_t m_reserve;
    std::shared_ptr<BusinessLedger> m_ledger;
    std::uint64_t BusinessAccount::*m_units;
    // Under the ledger's mutex.
    std::uint64_t m_held = 0;
    std::size_t m_holders = 0; // owners holding some
    std::uint64_t m_growths = 0;
    std::uint64_t m_coming = 0; // asked back, not yet given
    std::unordered_map<std::string, Lender> m_lenders;
    std::vector<Waiter> m_waiters;
};

/// What one user of the resource (a request body, say) holds of its owner's
/// account, all given back once the hold is gone.
class AccountHold {
public:
    AccountHold(std::shared_ptr<BusinessAccounts> accounts, std::string owner)
        : m_accounts(std::move(accounts)), m_owner(std::move(owner)) {}
    ~AccountHold();
    AccountHold(const AccountHold&) = delete;
    AccountHold& operator=(const AccountHold&) = delete;

    /// Makes the hold at least `amount`; false, taking nothing, when the
    /// owner's account may not grow by the rest.
    bool growTo(std::uint64_t amount);
    std::uint64_t amount() const { return m_amount; }
    const std::string& owner() const { return m_owner; }

    /// How the user gives the hold up when asked to, while its owner is past
    /// its share and another owner needs the room: `giveWay` is called at
    /// most once, on any thread, with no lock held, and the user then lets
    /// the hold go soon. A hold without it is never asked.
    void giveWayWith(std::function<void()> giveWay);
    /// After `growTo(amount)` failed: whether room is coming. With
    /// `Room::Coming`, lenders were asked, and `onRoom` is called (on any
    /// thread, with no lock held) once some room comes back, unless it is
    /// gone by then; the user then grows again, and may wait again.
    Room awaitRoom(std::uint64_t amount, const std::shared_ptr<std::function<void()>>& onRoom);

private:
    friend class BusinessAccounts;
    std::shared_ptr<BusinessAccounts> m_accounts;
    std::string m_owner;
    // Written under the ledger's mutex.
    std::uint64_t m_amount = 0;
    std::uint64_t m_grewAt = 0; // the accounts' growths when it last grew
    std::function<void()> m_giveWay;
    bool m_lent = false;        // among its owner's holds that can give way
    std::uint64_t m_asked = 0;  // what it was asked to give back
};

} // namespace veltmark::http
