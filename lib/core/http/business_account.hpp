#pragma once

// The account each sender keeps of a resource that all senders share (the
// body spool's bytes; the same shape fits connections, turns and the answer
// spool). A sender is a business, whatever key, session or id it sends; one
// the server cannot place yet counts as its peer address. Inside the http
// library only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace veltmark::http {

/// One shared resource of `total` units with an account per owner. Within its
/// `share` an owner takes whatever is free. Past it, only while no other
/// owner holds any (a sender alone uses what is idle) and `reserve` stays free
/// for an owner that comes; so while others hold some, each holds at most its
/// share of what it takes from then on, and an owner past its share finds its
/// own next takes refused, never another's. Any thread.
class BusinessAccounts {
public:
    BusinessAccounts(std::uint64_t total, std::uint64_t share, std::uint64_t reserve);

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
    mutable std::mutex m_mutex;
    std::uint64_t m_held = 0;
    std::unordered_map<std::string, std::uint64_t> m_owners; // only owners holding some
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
