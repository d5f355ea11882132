#include "lib/core/http/business_account.hpp"

#include <algorithm>

namespace veltmark::http {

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

void BusinessLedger::closeLocked(const std::string& owner) {
    if (auto it = m_accounts.find(owner); it != m_accounts.end() && it->second.empty()) {
        m_accounts.erase(it);
    }
}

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

bool BusinessAccounts::take(const std::string& owner, std::uint64_t amount) {
    std::lock_guard lock(m_ledger->mutex());
    if (amount > m_total - m_held) {
        return false;
    }
    const BusinessAccount* found = m_ledger->findLocked(owner);
    const std::uint64_t before = found == nullptr ? 0 : found->*m_units;
    if (before + amount > m_share) {
        const bool alone = m_holders - (before > 0 ? 1 : 0) == 0;
        if (!alone || m_held + amount + m_reserve > m_total) {
            return false;
        }
    }
    if (amount == 0) {
        return true;
    }
    BusinessAccount& account = m_ledger->openLocked(owner);
    m_holders += before == 0 ? 1 : 0;
    account.*m_units += amount;
    m_held += amount;
    return true;
}

void BusinessAccounts::give(const std::string& owner, std::uint64_t amount) {
    std::lock_guard lock(m_ledger->mutex());
    BusinessAccount* account = m_ledger->findLocked(owner);
    if (account == nullptr || account->*m_units == 0) {
        return;
    }
    const std::uint64_t given = std::min(account->*m_units, amount);
    m_held -= given;
    if ((account->*m_units -= given) == 0) {
        --m_holders;
        m_ledger->closeLocked(owner);
    }
}

bool AccountHold::growTo(std::uint64_t amount) {
    if (amount <= m_amount) {
        return true;
    }
    if (!m_accounts->take(m_owner, amount - m_amount)) {
        return false;
    }
    m_amount = amount;
    return true;
}

AccountHold::~AccountHold() {
    if (m_amount > 0) {
        m_accounts->give(m_owner, m_amount);
    }
}

} // namespace veltmark::http
