#include "lib/core/lists/list_turns.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/support/text.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace veltmark::lists {

using Clock = std::chrono::steady_clock;

Turn::~Turn() {
    if (m_turns != nullptr) {
        m_turns->leave(m_business, m_tier);
    }
}

ListTurns::ListTurns(int perBusiness, int overall, std::chrono::milliseconds wait,
                     std::shared_ptr<http::BusinessLedger> ledger, Held held)
    : m_perBusiness(std::max(1, perBusiness)), m_overall(std::max(1, overall)), m_wait(wait),
      m_ledger(std::move(ledger)), m_held(held) {}

ListTurns::ListTurns(Requests, int perBusiness, int overall, std::chrono::milliseconds wait, int reserve,
                     std::shared_ptr<http::BusinessLedger> ledger, Held held)
    : m_perBusiness(std::max(1, perBusiness)), m_overall(std::max(1, overall)), m_reserve(std::max(0, reserve)),
      m_lists(false), m_wait(wait), m_ledger(std::move(ledger)), m_held(held) {}

ListTurns::~ListTurns() {
    {
        std::lock_guard lock(mutex());
        m_stopping = true;
    }
    m_timerWake.notify_all();
    if (m_timer.joinable()) {
        m_timer.join();
    }
}

void ListTurns::configure(int overall, std::chrono::milliseconds wait, int perBusiness, int reserve) {
    Grants grants;
    {
        std::lock_guard lock(mutex());
        m_overall = std::max(1, overall);
        if (perBusiness > 0) {
            m_perBusiness = perBusiness;
        }
        if (reserve >= 0) {
            m_reserve = reserve;
        }
        m_wait = wait;
        grantFree(grants);
    }
    grant(std::move(grants));
}

void ListTurns::grant(Grants grants) {
    // A call may let its turn go at once (its client left), and that turn's
    // leaving grants the next: grants made while this thread is already
    // making some join its queue, run by the outermost call in the order they
    // came, so that no waiter, however many are gone, adds to the stack.
    thread_local Grants* queued = nullptr;
    if (queued != nullptr) {
        std::move(grants.begin(), grants.end(), std::back_inserter(*queued));
        return;
    }
    Grants queue = std::move(grants);
    queued = &queue;
    struct Unqueue {
        ~Unqueue() { queued = nullptr; }
    } unqueue;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        // Moved out first: the queue may grow while the call runs. The call,
        // and what it held, go before the next is made, with no lock held:
        // a list's call holds its answer, whose hold on the spool takes the
        // ledger's lock when it goes.
        auto [granted, turn] = std::move(queue[next]);
        granted(std::move(turn));
    }
}

int ListTurns::tierSize(int tier) const {
    // Of a share of two or more one turn is kept for short lists, and of one
    // of four or more one for the lists of businesses new to the turns.
    const int kept = m_lists && m_overall >= 2 ? 1 : 0;
    const int fresh = m_lists && m_overall >= 4 ? 1 : 0;
    switch (tier) {
    case kShortList:
        return kept;
    case kNewList:
        return fresh;
    default:
        return m_overall - kept - fresh;
    }
}

int ListTurns::kindOf(const std::string& business, const Business& b, std::string_view list) const {
    if (!m_lists) {
        return kAnyList;
    }
    const bool first = b.running == 0;
    auto lengths = m_lengths.find(business);
    if (lengths == m_lengths.end()) {
        return first ? kNewList : kAnyList;
    }
    if (auto it = lengths->second.lists.find(std::string(list)); it != lengths->second.lists.end()) {
        return it->second.shortAnswer ? kShortList : kAnyList;
    }
    return first && !lengths->second.notNew ? kNewList : kAnyList;
}

int ListTurns::longHeld(const std::string& name) const {
    auto it = m_longHeld.find(name);
    return it == m_longHeld.end() ? 0 : it->second;
}

int ListTurns::freeTier(const std::string& name, const Business& b, std::string_view list, Work work) const {
    if (!m_lists) {
        if (name.empty()) {
            // The share of the requests that name no business.
            return m_unnamedRunning < m_perBusiness ? kUnnamed : -2;
        }
        const int free = m_overall - m_running;
        // What stays free beside the strangers' turns (which hold
        // connections too).
        const int spare = free - m_unnamedRunning;
        if (free <= 0) {
            return -2;
        }
        const int longWork = longHeld(name);
        if (work == Work::kLong) {
            // Long work leaves the reserve to short requests, whoever sends
            // them, so that a sale never waits for a long write to end: all of
            // it past the business's share of long work, at most a share of it
            // within.
            const int kept = longWork >= m_perBusiness ? m_reserve : std::min(m_reserve, m_perBusiness);
            return spare > kept ? kLongWork : -2;
        }
        // A business's share of short requests is its own whenever it asks,
        // beside its long work; past it, it takes the turns that no one else
        // wants while more than the reserve stays free, so that one who comes
        // is served at once.
        if (b.running - longWork >= m_perBusiness && spare <= m_reserve) {
            return -2;
        }
        return kAnyList;
    }
    if (b.running >= m_perBusiness) {
        return -2;
    }
    const int kind = kindOf(name, b, list);
    for (int tier = kAnyList; tier <= kind; ++tier) {
        if (m_tierRunning[tier] < tierSize(tier)) {
            return tier;
        }
    }
    return -2;
}

void ListTurns::count(const std::string& business, int tier, int delta) {
    if (tier == kUnnamed) {
        m_unnamedRunning += delta;
        return;
    }
    m_running += delta;
    if (tier == kLongWork) {
        m_longRunning += delta;
        if (auto it = m_longHeld.try_emplace(business).first; (it->second += delta) <= 0) {
            m_longHeld.erase(it);
        }
        return;
    }
    m_tierRunning[tier] += delta;
}

ListTurns::Lengths& ListTurns::lengthsToLearn(const std::string& business) {
    auto it = m_lengths.find(business);
    if (it == m_lengths.end() && m_lengths.size() >= kBusinessesKnown) {
        std::vector<std::uint64_t> learned;
        learned.reserve(m_lengths.size());
        for (const auto& [name, lengths] : m_lengths) {
            learned.push_back(lengths.learned);
        }
        const auto cut = learned.begin() + static_cast<std::ptrdiff_t>(kBusinessesKnown / 10);
        std::nth_element(learned.begin(), cut, learned.end());
        std::erase_if(m_lengths, [&](const auto& entry) { return entry.second.learned < *cut; });
    }
    if (it == m_lengths.end()) {
        it = m_lengths.try_emplace(business).first;
    }
    it->second.learned = ++m_learned;
    return it->second;
}

void ListTurns::learn(const std::string& business, std::string_view list, bool shortAnswer, std::size_t rows) {
    const std::string owner = http::lineAccount(business);
    std::lock_guard lock(mutex());
    Lengths& lengths = lengthsToLearn(owner);
    auto it = lengths.lists.find(std::string(list));
    if (it == lengths.lists.end()) {
        // A business that lists more than can be kept forgets its own lists,
        // never another's.
        if (lengths.lists.size() >= kListsKnown) {
            lengths.lists.clear();
        }
        it = lengths.lists.try_emplace(std::string(list)).first;
    }
    it->second.shortAnswer = shortAnswer;
    it->second.rows = shortAnswer ? static_cast<std::uint32_t>(std::min<std::size_t>(rows, UINT32_MAX)) : 0;
    lengths.notNew = lengths.notNew || !shortAnswer;
}

void ListTurns::learnPaused(const std::string& business, std::string_view list, bool paused) {
    const std::string owner = http::lineAccount(business);
    std::lock_guard lock(mutex());
    auto lengths = m_lengths.find(owner);
    if (lengths == m_lengths.end()) {
        return;
    }
    auto it = lengths->second.lists.find(std::string(list));
    if (it != lengths->second.lists.end() && !it->second.shortAnswer) {
        it->second.paused = paused;
        it->second.pausedKnown = true;
    }
}

ListTurns::LastAnswer ListTurns::lastAnswer(const std::string& business, std::string_view list) const {
    const std::string owner = http::lineAccount(business);
    std::lock_guard lock(mutex());
    auto lengths = m_lengths.find(owner);
    if (lengths == m_lengths.end()) {
        return {};
    }
    auto it = lengths->second.lists.find(std::string(list));
    if (it == lengths->second.lists.end()) {
        return {};
    }
    return LastAnswer{true, it->second.shortAnswer, it->second.rows, it->second.paused, it->second.pausedKnown};
}

bool ListTurns::knownLong(const std::string& business, std::string_view list) const {
    const LastAnswer last = lastAnswer(business, list);
    return last.known && !last.shortAnswer;
}

http::Withdraw ListTurns::enter(std::string business, std::string_view list, Granted granted, bool known,
                                Work work) {
    return enterLine(std::move(business), list, std::move(granted), known, work, true);
}

void ListTurns::enterAgain(std::string business, std::string_view list, Granted granted) {
    enterLine(std::move(business), list, std::move(granted), true, Work::kShort, false);
}

int ListTurns::waitingBound() const {
    std::lock_guard lock(mutex());
    return std::max(kLeastWaiting, kWaitingPerTurn * m_overall);
}

http::Withdraw ListTurns::enterLine(std::string business, std::string_view list, Granted granted, bool known,
                                    Work work, bool deadline) {
    Grants grants;
    std::string owner = http::lineAccount(business);
    {
        std::lock_guard lock(mutex());
        Business& b = m_ledger->openLocked(owner).*m_held;
        if (m_lists) {
            work = Work::kShort;
        }
        // A free turn is never left while a list that may take it waits, so a
        // list with room has no one ahead of it but lists it may pass.
        if (const int tier = freeTier(owner, b, list, work); tier != -2) {
            ++b.running;
            ++b.started;
            count(owner, tier, 1);
            grants.emplace_back(std::move(granted), std::shared_ptr<Turn>(new Turn(this, this, std::move(owner), tier)));
        } else if (auto found = m_lines.find(owner);
                   deadline && found != m_lines.end() &&
                   found->second.bounded[known ? 1 : 0] >= std::max(kLeastWaiting, kWaitingPerTurn * m_overall)) {
            // What waits holds the server's memory whoever sent it: a
            // business, and the senders not known to it apart, have only so
            // many requests waiting.
            auto refused = std::shared_ptr<Turn>(new Turn(nullptr, this, {}, kAnyList));
            refused->m_crowded = true;
            grants.emplace_back(std::move(granted), std::move(refused));
        } else {
            Waiter waiter{++m_seq, Clock::time_point::max(), std::string(list), known, std::move(granted), work};
            const std::uint64_t seq = waiter.seq;
            ++b.waiting;
            ++m_waiting;
            Line& line = m_lines.try_emplace(owner, Line{&b, {}}).first->second;
            if (deadline) {
                waiter.deadline = Clock::now() + m_wait;
                ++line.bounded[known ? 1 : 0];
            }
            // A known sender's list goes before every list of senders not
            // known yet, in the order they came.
            auto at = known ? std::find_if(line.waiting.begin(), line.waiting.end(),
                                           [](const Waiter& w) { return !w.known; })
                            : line.waiting.end();
            const auto key = std::pair{waiter.deadline, waiter.seq};
            line.waiting.insert(at, std::move(waiter));
            http::Withdraw withdraw = [this, owner, seq] { this->withdraw(owner, seq); };
            if (!deadline) {
                return withdraw;
            }
            m_deadlines.emplace(key, std::move(owner));
            if (!m_timer.joinable()) {
                m_timer = std::thread([this] { expire(); });
            } else if (key.first < m_timerUntil) {
                m_timerWake.notify_one();
            }
            return withdraw;
        }
    }
    grant(std::move(grants));
    return {};
}

void ListTurns::withdraw(const std::string& business, std::uint64_t seq) {
    Grants grants;
    {
        std::lock_guard lock(mutex());
        auto line = m_lines.find(business);
        if (line == m_lines.end()) {
            return;
        }
        auto& waiting = line->second.waiting;
        auto w = std::find_if(waiting.begin(), waiting.end(), [&](const Waiter& x) { return x.seq == seq; });
        if (w == waiting.end()) {
            return;
        }
        Business& b = *line->second.held;
        Waiter waiter = takeOut(line, w);
        forgetIfIdle(business, b);
        grants.emplace_back(std::move(waiter.granted), std::shared_ptr<Turn>(new Turn(nullptr, this, {}, kAnyList)));
        // A request it stood before may start now.
        if (m_waiting > 0) {
            grantFree(grants);
        }
    }
    grant(std::move(grants));
}

ListTurns::Waiter ListTurns::takeOut(std::unordered_map<std::string, Line>::iterator line,
                                     std::deque<Waiter>::iterator w) {
    Line& l = line->second;
    Waiter waiter = std::move(*w);
    l.waiting.erase(w);
    --l.held->waiting;
    --m_waiting;
    if (waiter.deadline != Clock::time_point::max()) {
        --l.bounded[waiter.known ? 1 : 0];
        m_deadlines.erase(std::pair{waiter.deadline, waiter.seq});
    }
    if (l.waiting.empty()) {
        m_lines.erase(line);
    }
    return waiter;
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
    std::lock_guard lock(mutex());
    auto unnamed = m_lines.find(std::string());
    const int unnamedWaiting = unnamed == m_lines.end() ? 0 : static_cast<int>(unnamed->second.waiting.size());
    return Stats{m_running, m_waiting, m_overall, m_unnamedRunning, unnamedWaiting, m_longRunning};
}

void ListTurns::leave(const std::string& business, int tier) {
    Grants grants;
    {
        std::lock_guard lock(mutex());
        count(business, tier, -1);
        if (http::BusinessAccount* account = m_ledger->findLocked(business); account != nullptr) {
            Business& b = account->*m_held;
            --b.running;
            forgetIfIdle(business, b);
        }
        if (m_waiting > 0) {
            grantFree(grants);
        }
    }
    grant(std::move(grants));
}

void ListTurns::forgetIfIdle(const std::string& business, Business& b) {
    if (b.running <= 0 && b.waiting == 0) {
        b = Business{};
        m_ledger->closeLocked(business);
    }
}

std::pair<std::deque<ListTurns::Waiter>::iterator, int> ListTurns::nextToStart(const std::string& name,
                                                                                Line& line) {
    const Business& b = *line.held;
    if (line.waiting.empty() || (m_lists && b.running >= m_perBusiness)) {
        return {line.waiting.end(), -2};
    }
    // The first list that may start: a later one of a kind with more room
    // passes the business's lists that cannot start. Of requests, a short one
    // passes the business's long work that cannot start, never another
    // short one.
    for (auto w = line.waiting.begin(); w != line.waiting.end(); ++w) {
        if (const int tier = freeTier(name, b, w->list, w->work); tier != -2) {
            return {w, tier};
        }
        if (!m_lists && w->work == Work::kShort) {
            break;
        }
    }
    return {line.waiting.end(), -2};
}

void ListTurns::grantFree(Grants& grants) {
    for (;;) {
        // Of the businesses with a list that may start, the one with the
        // fewest lists running, then the one served least, then the one whose
        // list came first.
        auto best = m_lines.end();
        std::deque<Waiter>::iterator bestWaiter;
        int bestTier = -2;
        auto rank = [](const Line& line, const Waiter& w) {
            return std::tuple(line.held->running, line.held->started, w.seq);
        };
        for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
            auto [w, tier] = nextToStart(it->first, it->second);
            if (w != it->second.waiting.end() &&
                (best == m_lines.end() || rank(it->second, *w) < rank(best->second, *bestWaiter))) {
                best = it;
                bestWaiter = w;
                bestTier = tier;
            }
        }
        if (best == m_lines.end()) {
            return;
        }
        Business& b = *best->second.held;
        std::string name = best->first;
        Waiter waiter = takeOut(best, bestWaiter);
        ++b.running;
        ++b.started;
        count(name, bestTier, 1);
        grants.emplace_back(std::move(waiter.granted),
                            std::shared_ptr<Turn>(new Turn(this, this, std::move(name), bestTier)));
    }
}

void ListTurns::expire() {
    // Declared before the lock, and empty whenever it is taken: what the
    // refused lists held goes with their calls, never under it.
    Grants grants;
    std::unique_lock lock(mutex());
    while (!m_stopping) {
        if (m_deadlines.empty()) {
            m_timerUntil = Clock::time_point::max();
            m_timerWake.wait(lock);
            m_timerUntil = Clock::time_point::min();
            continue;
        }
        const auto [deadline, seq] = m_deadlines.begin()->first;
        if (Clock::now() < deadline) {
            // A deadline that goes before it comes leaves this wait as it
            // is: waking then, the thread finds the next one.
            m_timerUntil = deadline;
            m_timerWake.wait_until(lock, deadline);
            m_timerUntil = Clock::time_point::min();
            continue;
        }
        const std::string business = m_deadlines.begin()->second;
        auto it = m_lines.find(business);
        auto w = it == m_lines.end() ? std::deque<Waiter>::iterator{}
                                     : std::find_if(it->second.waiting.begin(), it->second.waiting.end(),
                                                    [&](const Waiter& x) { return x.seq == seq; });
        if (it == m_lines.end() || w == it->second.waiting.end()) {
            // A waiter's deadline goes when it leaves its line: this one's
            // has nothing left to expire.
            m_deadlines.erase(m_deadlines.begin());
            continue;
        }
        Business& b = *it->second.held;
        // A business whose lists wait past the limit has more than its first
        // lists to send (told only of known senders, so that made-up
        // businesses leave nothing behind).
        if (m_lists && w->known) {
            lengthsToLearn(business).notNew = true;
        }
        Waiter waiter = takeOut(it, w);
        forgetIfIdle(business, b);
        grants.emplace_back(std::move(waiter.granted), std::shared_ptr<Turn>(new Turn(nullptr, this, {}, kAnyList)));
        if (!grants.empty()) {
            lock.unlock();
            grant(std::move(grants));
            lock.lock();
        }
    }
}

const std::shared_ptr<http::BusinessLedger>& businessLedger() {
    static const auto ledger = std::make_shared<http::BusinessLedger>();
    return ledger;
}

std::string listName(std::string_view target) {
    const std::size_t digest = std::hash<std::string_view>{}(target);
    std::string name(sizeof digest, '\0');
    std::memcpy(name.data(), &digest, sizeof digest);
    return name;
}

ListTurns& turns() {
    static ListTurns instance(ListAnswer::kListsPerBusiness, 5, db::kConnectionWaitLimit, businessLedger(),
                              &http::BusinessAccount::listTurns);
    return instance;
}

ListTurns& requestTurns() {
    static ListTurns instance(ListTurns::Requests{}, 2, 10, db::kConnectionWaitLimit, 2, businessLedger(),
                              &http::BusinessAccount::requestTurns);
    return instance;
}

ListTurns& checkTurns() {
    static ListTurns instance(ListTurns::Requests{}, 2, 2, db::kConnectionWaitLimit, 0, businessLedger(),
                              &http::BusinessAccount::checkTurns);
    return instance;
}

int reserveShare(int configured, int poolSize, int share) {
    const int pool = std::max(1, poolSize);
    return std::clamp(configured > 0 ? configured : share, 0, pool - 1);
}

int listShare(int configured, int poolSize) {
    const int pool = std::max(1, poolSize);
    return configured > 0 ? std::min(configured, pool) : std::max(1, pool / 2);
}

int businessShare(int configured, int poolSize) {
    const int pool = std::max(1, poolSize);
    return configured > 0 ? std::min(configured, pool) : std::max(1, pool / 4);
}

namespace {
std::atomic<AdmissionCheck> gAdmissionCheck{nullptr};
std::atomic<SenderLine> gSenderLine{nullptr};
} // namespace

void setAdmissionCheck(AdmissionCheck check) {
    gAdmissionCheck.store(check);
}

void setSenderLine(SenderLine line) {
    gSenderLine.store(line);
}

http::Admission listAdmission() {
    return [](const http::Request& request, http::Admitted admitted) {
        std::string business = text::trimmed(request.headers.get("X-Business-ID"));
        if (business.empty()) {
            // Refused by its guards, but it takes a request turn meanwhile
            // like any other request of its sender.
            return requestTurns().enter(
                requestOwner(request), {},
                [admitted = std::move(admitted)](std::shared_ptr<Turn> turn) { admitted(std::move(turn)); });
        }
        // A request not known to belong to the business waits behind the
        // business's own lists.
        const AdmissionCheck check = gAdmissionCheck.load();
        const bool known = check == nullptr || check(request, business);
        return turns().enter(
            std::move(business), listName(request.target),
            [admitted = std::move(admitted)](std::shared_ptr<Turn> turn) { admitted(std::move(turn)); }, known);
    };
}

std::string requestOwner(const http::Request& request) {
    // A sender this process has not seen pass its check yet stands in the
    // line of strangers, whatever it names: made-up businesses, keys or
    // sessions never open lines of their own.
    if (const SenderLine line = gSenderLine.load(); line != nullptr) {
        return line(request);
    }
    return text::trimmed(request.headers.get("X-Business-ID"));
}

http::Admission requestAdmission() {
    return [](const http::Request& request, http::Admitted admitted) {
        // The body has been read whole before the turn is asked for.
        const Work work = request.body.size() > kLongWorkBytes ? Work::kLong : Work::kShort;
        return requestTurns().enter(
            requestOwner(request), {},
            [admitted = std::move(admitted)](std::shared_ptr<Turn> turn) { admitted(std::move(turn)); }, true, work);
    };
}

http::Admission longWorkAdmission() {
    return [](const http::Request& request, http::Admitted admitted) {
        return requestTurns().enter(
            requestOwner(request), {},
            [admitted = std::move(admitted)](std::shared_ptr<Turn> turn) { admitted(std::move(turn)); }, true,
            Work::kLong);
    };
}

bool refusedTurn(const http::Request& request) {
    const auto* turn = dynamic_cast<const Turn*>(request.admission.get());
    return turn != nullptr && turn->expired() && turn->origin() == &requestTurns();
}

bool crowdedTurn(const http::Request& request) {
    const auto* turn = dynamic_cast<const Turn*>(request.admission.get());
    return turn != nullptr && turn->crowded();
}

} // namespace veltmark::lists
