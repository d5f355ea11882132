#include "lib/core/lists/list_turns.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/support/text.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <tuple>

namespace veltmark::lists {

using Clock = std::chrono::steady_clock;

namespace {

// Lists remembered as short, beyond which the memory starts afresh.
constexpr std::size_t kShortListsKept = 10000;

std::string listKey(std::string_view business, std::string_view list) {
    std::string key(business);
    key += '\n';
    key += list;
    return key;
}

} // namespace

Turn::~Turn() {
    if (m_turns != nullptr) {
        m_turns->leave(m_business);
    }
}

ListTurns::ListTurns(int perBusiness, int overall, std::chrono::milliseconds wait)
    : m_perBusiness(std::max(1, perBusiness)), m_overall(std::max(1, overall)), m_wait(wait) {}

ListTurns::~ListTurns() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_timerWake.notify_all();
    if (m_timer.joinable()) {
        m_timer.join();
    }
}

void ListTurns::configure(int overall, std::chrono::milliseconds wait) {
    Grants grants;
    {
        std::lock_guard lock(m_mutex);
        m_overall = std::max(1, overall);
        m_wait = wait;
        grantFree(grants);
    }
    for (auto& [granted, turn] : grants) {
        granted(std::move(turn));
    }
}

bool ListTurns::roomFor(bool shortList) const {
    // One turn of a share of two or more is kept for short lists.
    const int longTurns = m_overall >= 2 ? m_overall - 1 : m_overall;
    return m_running < (shortList ? m_overall : longTurns);
}

void ListTurns::learn(const std::string& business, std::string_view list, bool shortAnswer) {
    std::string key = listKey(business, list);
    std::lock_guard lock(m_mutex);
    if (!shortAnswer) {
        m_short.erase(key);
        return;
    }
    if (m_short.size() >= kShortListsKept) {
        m_short.clear();
    }
    m_short.insert(std::move(key));
}

void ListTurns::enter(std::string business, std::string_view list, Granted granted, bool known) {
    std::shared_ptr<Turn> turn;
    {
        std::lock_guard lock(m_mutex);
        const bool shortList = m_short.count(listKey(business, list)) > 0;
        auto it = m_businesses.try_emplace(business).first;
        Business& b = it->second;
        // A free turn is never left while a list that may take it waits, so a
        // list with room has no one ahead of it but lists it may pass.
        if (b.running < m_perBusiness && roomFor(shortList)) {
            ++b.running;
            ++b.started;
            ++m_running;
            turn.reset(new Turn(this, std::move(business)));
        } else {
            const std::uint64_t seq = ++m_seq;
            const Clock::time_point deadline = Clock::now() + m_wait;
            // A known sender's list goes before every list of senders not
            // known yet, in the order they came.
            auto at = known ? std::find_if(b.waiting.begin(), b.waiting.end(), [](const Waiter& w) { return !w.known; })
                            : b.waiting.end();
            b.waiting.insert(at, {seq, deadline, shortList, known, std::move(granted)});
            b.shortWaiting += shortList ? 1 : 0;
            const bool earliest = m_deadlines.empty() || deadline < m_deadlines.begin()->first.first;
            m_deadlines.emplace(std::pair{deadline, seq}, it->first);
            if (!m_timer.joinable()) {
                m_timer = std::thread([this] { expire(); });
            } else if (earliest) {
                m_timerWake.notify_one();
            }
            return;
        }
    }
    granted(std::move(turn));
}

std::shared_ptr<Turn> ListTurns::enterAndWait(std::string business, std::string_view list) {
    auto promise = std::make_shared<std::promise<std::shared_ptr<Turn>>>();
    std::future<std::shared_ptr<Turn>> future = promise->get_future();
    enter(std::move(business), list, [promise](std::shared_ptr<Turn> turn) { promise->set_value(std::move(turn)); });
    std::shared_ptr<Turn> turn = future.get();
    if (turn->expired()) {
        db::throwExpiredWait();
    }
    return turn;
}

ListTurns::Stats ListTurns::stats() const {
    std::lock_guard lock(m_mutex);
    return Stats{m_running, static_cast<int>(m_deadlines.size()), m_overall};
}

void ListTurns::leave(const std::string& business) {
    Grants grants;
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        if (auto it = m_businesses.find(business); it != m_businesses.end()) {
            --it->second.running;
            forgetIfIdle(it);
        }
        grantFree(grants);
    }
    for (auto& [granted, turn] : grants) {
        granted(std::move(turn));
    }
}

void ListTurns::forgetIfIdle(std::unordered_map<std::string, Business>::iterator it) {
    if (it->second.running <= 0 && it->second.waiting.empty()) {
        m_businesses.erase(it);
    }
}

std::deque<ListTurns::Waiter>::iterator ListTurns::nextToStart(Business& b) {
    if (b.waiting.empty() || b.running >= m_perBusiness) {
        return b.waiting.end();
    }
    if (roomFor(b.waiting.front().shortList)) {
        return b.waiting.begin();
    }
    if (b.shortWaiting == 0 || !roomFor(true)) {
        return b.waiting.end();
    }
    return std::find_if(b.waiting.begin(), b.waiting.end(), [](const Waiter& w) { return w.shortList; });
}

void ListTurns::grantFree(Grants& grants) {
    while (m_running < m_overall) {
        // Of the businesses with a list that may start, the one with the
        // fewest lists running, then the one served least, then the one whose
        // list came first.
        auto best = m_businesses.end();
        std::deque<Waiter>::iterator bestWaiter;
        auto rank = [](const Business& b, const Waiter& w) { return std::tuple(b.running, b.started, w.seq); };
        for (auto it = m_businesses.begin(); it != m_businesses.end(); ++it) {
            Business& b = it->second;
            auto w = nextToStart(b);
            if (w != b.waiting.end() &&
                (best == m_businesses.end() || rank(b, *w) < rank(best->second, *bestWaiter))) {
                best = it;
                bestWaiter = w;
            }
        }
        if (best == m_businesses.end()) {
            return;
        }
        Business& b = best->second;
        Waiter waiter = std::move(*bestWaiter);
        b.waiting.erase(bestWaiter);
        b.shortWaiting -= waiter.shortList ? 1 : 0;
        m_deadlines.erase(std::pair{waiter.deadline, waiter.seq});
        ++b.running;
        ++b.started;
        ++m_running;
        grants.emplace_back(std::move(waiter.granted), std::shared_ptr<Turn>(new Turn(this, best->first)));
    }
}

void ListTurns::expire() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_deadlines.empty()) {
            m_timerWake.wait(lock);
            continue;
        }
        const auto [deadline, seq] = m_deadlines.begin()->first;
        if (Clock::now() < deadline) {
            m_timerWake.wait_until(lock, deadline);
            continue;
        }
        const std::string business = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        Grants grants;
        if (auto it = m_businesses.find(business); it != m_businesses.end()) {
            auto& waiting = it->second.waiting;
            auto w = std::find_if(waiting.begin(), waiting.end(), [&](const Waiter& x) { return x.seq == seq; });
            if (w != waiting.end()) {
                grants.emplace_back(std::move(w->granted), std::shared_ptr<Turn>(new Turn(nullptr, {})));
                it->second.shortWaiting -= w->shortList ? 1 : 0;
                waiting.erase(w);
            }
            forgetIfIdle(it);
        }
        lock.unlock();
        for (auto& [granted, turn] : grants) {
            granted(std::move(turn));
        }
        lock.lock();
    }
}

ListTurns& turns() {
    static ListTurns instance(ListAnswer::kListsPerBusiness, 5, db::kConnectionWaitLimit);
    return instance;
}

int listShare(int configured, int poolSize) {
    const int pool = std::max(1, poolSize);
    return configured > 0 ? std::min(configured, pool) : std::max(1, pool / 2);
}

namespace {
std::atomic<AdmissionCheck> gAdmissionCheck{nullptr};
} // namespace

void setAdmissionCheck(AdmissionCheck check) {
    gAdmissionCheck.store(check);
}

http::Admission listAdmission() {
    return [](const http::Request& request, http::Admitted admitted) {
        std::string business = text::trimmed(request.headers.get("X-Business-ID"));
        if (business.empty()) {
            admitted(nullptr);
            return;
        }
        // A request not known to belong to the business waits behind the
        // business's own lists.
        const AdmissionCheck check = gAdmissionCheck.load();
        const bool known = check == nullptr || check(request, business);
        const std::string_view target = request.target;
        turns().enter(
            std::move(business), target.substr(0, target.find('?')),
            [admitted = std::move(admitted)](std::shared_ptr<Turn> turn) { admitted(std::move(turn)); }, known);
    };
}

} // namespace veltmark::lists
