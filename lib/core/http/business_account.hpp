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
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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

/// One shared resource of `total` units counted in each owner's account (the
/// field `units`). Within its `share` an owner takes whatever is free. Past
/// it, only while no other owner holds any (a sender alone uses what is idle)
/// and `reserve` stays free for an owner that comes; so while others hold
/// some, each holds at most its share of what it takes from then on, and an
/// owner past its share finds its own next takes refused, never another's.
/// Any thread.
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

private:
    friend class AccountHold;
    /// Counts `amount` more against the owner; false, counting nothing, when
    /// the rules above refuse it.
    bool take(const std::string& owner, std::uint64_t amount);
    void give(const std::string& owner, std::uint64_t amount);

    std::uint64_t m_total;
    std::uint64_t m_share;
    std::uint64_t m_reserve;
    std::shared_ptr<BusinessLedger> m_ledger;
    std::uint64_t BusinessAccount::*m_units;
    // Under the ledger's mutex.
    std::uint64_t m_held = 0;
    std::size_t m_holders = 0; // owners holding some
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

private:
    std::shared_ptr<BusinessAccounts> m_accounts;
    std::string m_owner;
    std::uint64_t m_amount = 0;
};

} // namespace veltmark::http
