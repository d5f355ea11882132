/*
 * Keeps count of how many units each owner holds against one total, and decides when an owner may
 * take more. Holds grow through take and return everything through give when they are destroyed. A
 * grower that finds no room can call awaitRoom, which asks holds of owners past their share to
 * give way and keeps the caller's callback until units come back. The accounts and the pool's
 * counters are read and changed under the ledger's mutex, while callbacks run after it is
 * released.
 */
#include "lib/core/http/business_account.hpp"

#include <algorithm>
#include <utility>

namespace veltmark::http {

// An empty line or one starting with "user:" is already its own key, while "7" becomes "business
// 7".
std::string lineAccount(std::string_view line) {
    if (line.empty() || line.starts_with("user:")) {
        return std::string(line);
    }
    std::string account = "business ";
    account += line;
    return account;
}

BusinessAccount* BusinessLedger::findLocked(const std::string& owner) {
    const auto it = m_accounts.find(owner);
    return it == m_accounts.end() ? nullptr : &it->second;
}

const BusinessAccount* BusinessLedger::findLocked(const std::string& owner) const {
    const auto it = m_accounts.find(owner);
    return it == m_accounts.end() ? nullptr : &it->second;
}

// The entry stays while empty() is false, as pools with another m_units may count in the same
// account. Pointers to the account are dead once it is erased.
void BusinessLedger::closeLocked(const std::string& owner) {
    if (auto it = m_accounts.find(owner); it != m_accounts.end() && it->second.empty()) {
        m_accounts.erase(it);
    }
}

// The share is kept between 1 and the total, and the reserve at or below the total. The member
// pointer picks which counter of an account this pool fills.
BusinessAccounts::BusinessAccounts(std::uint64_t total, std::uint64_t share, std::uint64_t reserve,
                                   std::shared_ptr<BusinessLedger> ledger, std::uint64_t BusinessAccount::*units)
    : m_total(total), m_share(std::max<std::uint64_t>(1, std::min(share, total))),
      m_reserve(std::min(reserve, total)), m_ledger(std::move(ledger)), m_units(units) {}

std::uint64_t BusinessAccounts::held() const {
    std::lock_guard lock(m_ledger->mutex());
    return m_held;
}

std::uint64_t BusinessAccounts::held(const std::string& owner) const {
    std::lock_guard lock(m_ledger->mutex());
    const BusinessAccount* account = m_ledger->findLocked(owner);
    return account == nullptr ? 0 : account->*m_units;
}

std::uint64_t BusinessAccounts::coming() const {
    std::lock_guard lock(m_ledger->mutex());
    return m_coming;
}

// Up to its share an owner needs only free units. Past it, the owner must be the sole holder and
// leave the reserve free: with total 100, share 20 and reserve 30, an owner holding 20 may take 40
// more (20 + 40 + 30 = 90), but not 60. The first test also keeps before + amount within the
// total, so the sum cannot wrap.
bool BusinessAccounts::fitsLocked(std::uint64_t before, std::uint64_t amount) const {
    if (amount > m_total - m_held) {
        return false;
    }
    if (before + amount > m_share) {
        const bool alone = m_holders - (before > 0 ? 1 : 0) == 0;
        if (!alone || m_held + amount + m_reserve > m_total) {
            return false;
        }
    }
    return true;
}

bool BusinessAccounts::take(AccountHold& hold, std::uint64_t amount) {
    std::lock_guard lock(m_ledger->mutex());
    const BusinessAccount* found = m_ledger->findLocked(hold.m_owner);
    const std::uint64_t before = found == nullptr ? 0 : found->*m_units;
    if (!fitsLocked(before, amount)) {
        return false;
    }
    // Nothing is opened for zero units, so an owner counts as a holder only while its counter is
    // above zero.
    if (amount == 0) {
        return true;
    }
    BusinessAccount& account = m_ledger->openLocked(hold.m_owner);
    m_holders += before == 0 ? 1 : 0;
    account.*m_units += amount;
    m_held += amount;
    hold.m_amount += amount;
    hold.m_grewAt = ++m_growths;
    lendLocked(hold);
    return true;
}

// Lists a hold once it has both units and a call to give way, whichever came first. The list keeps
// its address, so give must take it out before the hold dies.
void BusinessAccounts::lendLocked(AccountHold& hold) {
    if (!hold.m_lent && hold.m_giveWay && hold.m_amount > 0) {
        hold.m_lent = true;
        m_lenders[hold.m_owner].holds.push_back(&hold);
    }
}

void BusinessAccounts::give(AccountHold& hold) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(m_ledger->mutex());
        if (hold.m_lent) {
            auto it = m_lenders.find(hold.m_owner);
            auto& holds = it->second.holds;
            holds.erase(std::find(holds.begin(), holds.end(), &hold));
            // The lender's asked sum must drop before m_asked is cleared below.
            it->second.asked -= hold.m_asked;
            if (holds.empty()) {
                m_lenders.erase(it);
            }
            hold.m_lent = false;
        }
        m_coming -= hold.m_asked;
        hold.m_asked = 0;
        BusinessAccount* account = m_ledger->findLocked(hold.m_owner);
        if (account == nullptr || account->*m_units == 0 || hold.m_amount == 0) {
            return;
        }
        const std::uint64_t given = std::min(account->*m_units, hold.m_amount);
        hold.m_amount = 0;
        m_held -= given;
        if ((account->*m_units -= given) == 0) {
            --m_holders;
            m_ledger->closeLocked(hold.m_owner);
        }
        // Waiters are woken once and then forgotten; one that still finds no room has to call
        // awaitRoom again.
        waiters.swap(m_waiters);
    }
    for (const Waiter& waiter : waiters) {
        if (const auto onRoom = waiter.lock()) {
            (*onRoom)();
        }
    }
}

// Here amount is the size the hold wants to reach, not the increase.
Room BusinessAccounts::awaitRoom(AccountHold& hold, std::uint64_t amount,
                                 const std::shared_ptr<std::function<void()>>& onRoom) {
    std::vector<std::function<void()>> asks;
    Room room = Room::None;
    {
        std::lock_guard lock(m_ledger->mutex());
        const BusinessAccount* found = m_ledger->findLocked(hold.m_owner);
        const std::uint64_t before = found == nullptr ? 0 : found->*m_units;
        const std::uint64_t more = amount > hold.m_amount ? amount - hold.m_amount : 0;
        if (fitsLocked(before, more)) {
            return Room::Free;
        }
        // An owner past its own share, or one that would pass it, is refused
        // its own: only room within a share is asked back.
        if (before + more > m_share) {
            return Room::None;
        }
        const std::uint64_t free = m_total - m_held;
        const std::uint64_t lacking = more - std::min(more, free);
        // Units already on their way back count first: wanting 30 more with 10 free and 5 coming
        // asks for another 15.
        if (lacking > m_coming) {
            asks = askBackLocked(hold.m_owner, lacking - m_coming);
        }
        if (m_coming > 0) {
            room = Room::Coming;
            std::erase_if(m_waiters, [](const Waiter& waiter) { return waiter.expired(); });
            m_waiters.push_back(onRoom);
        }
    }
    // Run without the lock, because a call that ends its hold leads back into give, which locks
    // the same mutex.
    for (const auto& ask : asks) {
        ask();
    }
    return room;
}

// Holds are asked for whole, so the sum may pass the need, or fall short when no owner remains
// past its share. With share 20, an owner holding five holds of 10 is asked for three, since 50 -
// 30 no longer exceeds 20.
std::vector<std::function<void()>> BusinessAccounts::askBackLocked(const std::string& taker, std::uint64_t need) {
    std::vector<std::function<void()>> asks;
    std::uint64_t asked = 0;
    while (asked < need) {
        // Of the holds of owners still past their share once what they were
        // asked for is back, the one that grew longest ago.
        AccountHold* chosen = nullptr;
        Lender* of = nullptr;
        for (auto& [owner, lender] : m_lenders) {
            const BusinessAccount* account = owner == taker ? nullptr : m_ledger->findLocked(owner);
            if (account == nullptr || account->*m_units - std::min(account->*m_units, lender.asked) <= m_share) {
                continue;
            }
            for (AccountHold* hold : lender.holds) {
                if (hold->m_asked == 0 && hold->m_amount > 0 && hold->m_giveWay &&
                    (chosen == nullptr || hold->m_grewAt < chosen->m_grewAt)) {
                    chosen = hold;
                    of = &lender;
                }
            }
        }
        if (chosen == nullptr) {
            break;
        }
        chosen->m_asked = chosen->m_amount;
        of->asked += chosen->m_asked;
        m_coming += chosen->m_asked;
        asked += chosen->m_asked;
        // Moving the call out means it runs once, and that it outlives the hold it may end.
        asks.push_back(std::exchange(chosen->m_giveWay, nullptr));
    }
    return asks;
}

// The amount is the new size: a hold of 30 grown to 50 takes 20, and a smaller size succeeds
// without giving anything back.
bool AccountHold::growTo(std::uint64_t amount) {
    return amount <= m_amount || m_accounts->take(*this, amount - m_amount);
}

void AccountHold::giveWayWith(std::function<void()> giveWay) {
    // A call set before goes once the lock is let go.
    std::function<void()> replaced;
    std::lock_guard lock(m_accounts->m_ledger->mutex());
    replaced = std::exchange(m_giveWay, std::move(giveWay));
    m_accounts->lendLocked(*this);
}

Room AccountHold::awaitRoom(std::uint64_t amount, const std::shared_ptr<std::function<void()>>& onRoom) {
    return m_accounts->awaitRoom(*this, amount, onRoom);
}

// The only place a hold's units return, all at once, which also wakes the waiters.
AccountHold::~AccountHold() {
    m_accounts->give(*this);
}

} // namespace veltmark::http
