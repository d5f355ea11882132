#include "lib/core/http/business_account.hpp"

#include <algorithm>

namespace veltmark::http {

BusinessAccounts::BusinessAccounts(std::uint64_t total, std::uint64_t share, std::uint64_t reserve)
    : m_total(total), m_share(std::max<std::uint64_t>(1, std::min(share, total))),
      m_reserve(std::min(reserve, total)) {}

std::uint64_t BusinessAccounts::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::uint64_t BusinessAccounts::held(const std::string& owner) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_owners.find(owner);
    return it == m_owners.end() ? 0 : it->second;
}

bool BusinessAccounts::take(const std::string& owner, std::uint64_t amount) {
    std::lock_guard lock(m_mutex);
    if (amount > m_total - m_held) {
        return false;
    }
    auto it = m_owners.find(owner);
    const std::uint64_t before = it == m_owners.end() ? 0 : it->second;
    if (before + amount > m_share) {
        const bool alone = m_owners.size() - (it == m_owners.end() ? 0 : 1) == 0;
        if (!alone || m_held + amount + m_reserve > m_total) {
            return false;
        }
    }
    if (it == m_owners.end()) {
        it = m_owners.emplace(owner, 0).first;
    }
    it->second += amount;
    m_held += amount;
    return true;
}

void BusinessAccounts::give(const std::string& owner, std::uint64_t amount) {
    std::lock_guard lock(m_mutex);
    auto it = m_owners.find(owner);
    if (it == m_owners.end()) {
        return;
    }
    const std::uint64_t given = std::min(it->second, amount);
    m_held -= given;
    if ((it->second -= given) == 0) {
        m_owners.erase(it);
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
