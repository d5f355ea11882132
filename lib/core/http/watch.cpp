// The watch over a client's progress (the idle limit and the least rate),
// and giving way: the lists of connections that may give way, and the
// choice of the one that does past the bounds on connections.
#include "lib/core/http/session.hpp"

namespace veltmark::http::detail {

void Session::stand(Standing standing, std::optional<Clock::time_point> began) {
    std::lock_guard lock(m_loop.waitingMutex);
    if (began) {
        m_waitNode.began = *began;
    }
    if (standing == Standing::Idle && m_standing == Standing::Idle && m_listed) {
        return;
    }
    m_standing = standing;
    if (m_evicted || m_countedOut) {
        return; // chosen already: listed again only if it stays; or closed
    }
    unlistLocked();
    listLocked();
}

void Session::listLocked() {
    if (m_standing == Standing::None) {
        return;
    }
    m_listed = true;
    m_waitNode.since = Clock::now();
    const std::size_t list = listOf(m_standing);
    m_listedIn = list;
    m_loop.waiting[list].push_back(m_waitNode);
    m_address.waiting[m_loop.index][list].push_back(m_waitNode);
}

void Session::unlistLocked() {
    if (!m_listed) {
        return;
    }
    m_listed = false;
    const std::size_t list = m_listedIn;
    m_loop.waiting[list].erase(m_loop.waiting[list].iterator_to(m_waitNode));
    auto& ofAddress = m_address.waiting[m_loop.index][list];
    ofAddress.erase(ofAddress.iterator_to(m_waitNode));
}

void Session::markEvictedLocked() {
    unlistLocked();
    m_evicted = true;
    m_evictedAs = m_standing;
}

void Session::evict() {
    if (m_countedOut) {
        return; // closed meanwhile: its room was given back then
    }
    bool stays = false;
    {
        std::lock_guard lock(m_loop.waitingMutex);
        stays = m_standing == Standing::None ||
                (m_evictedAs == Standing::Idle && (m_standing != Standing::Idle || inputWaiting()));
        if (stays) {
            m_evicted = false;
            // As it is now, unless it is still what it was chosen as.
            if (m_standing != m_evictedAs) {
                listLocked();
            }
        }
    }
    if (!stays) {
        return close();
    }
    Connections& all = m_server.connections;
    std::lock_guard lock(all.mutex);
    if (m_server.options.connectionsPerAddress != 0 && m_address.held > m_server.options.connectionsPerAddress) {
        m_server.evictLocked(&m_address);
    } else if (all.held > m_server.options.maxConnections) {
        m_server.evictLocked(nullptr);
    }
}

// Whether some of a request has come (or is in the socket) unread.
bool Session::inputWaiting() {
    beast::error_code ec;
    return m_buffer.size() > 0 || m_stream.socket().available(ec) > 0;
}

// Starts measuring the client's progress in a transfer, unless already.
void Session::watch(Watch what) {
    if (m_watch == what) {
        return;
    }
    m_watch = what;
    const PeerState peer = look();
    m_watchMark = progress(peer);
    m_lastProgress = Clock::now();
    m_bodyBytesBefore = m_bodyBytes;
    m_waitNode.carried.store(what == Watch::Header ? m_headerBytes : 0, std::memory_order_relaxed);
    m_waitNode.unread.store(false, std::memory_order_relaxed);
    m_windowStart = m_lastProgress + m_server.options.rateGrace;
    m_windowOpen = false;
    m_lastCarried = carried(peer);
    m_biggestStep = 0;
    stand(Standing::Transfer, what == Watch::Answer ? Clock::time_point{} : m_lastProgress);
    if (!m_watchArmed) {
        armWatch(what == Watch::Answer ? ServerCore::kShutWindowLook : std::chrono::milliseconds::max());
    }
}

// The timer stops at its next turn.
void Session::unwatch() {
    if (m_watch != Watch::Off) {
        m_watch = Watch::Off;
        stand(Standing::None);
    }
}

// Grows while the client makes progress: the bytes of a header that has
// begun to come; the reads that brought some of a request's body; what
// the socket took of an answer and what the client acknowledged of it
// (the system takes more only as the client reads, and acknowledges only
// what the client has room for). A client's system tells of its reads
// only once they free a good part of its receive buffer, so a reader
// slower than that buffer per limit cannot be told from a silent one.
std::uint64_t Session::progress(const PeerState& peer) const {
    switch (m_watch) {
    case Watch::Header:
        return m_headerBytes;
    case Watch::Body:
        return m_bodyReads;
    default:
        return m_handed + peer.acked;
    }
}

// What the system tells of an answer's client, in one look per turn.
PeerState Session::look() {
    return m_watch == Watch::Answer ? peerState(m_stream.socket().native_handle()) : PeerState{};
}

// The bytes carried so far, for the least rate: of an answer, those the
// client acknowledged (or, where the system does not tell, those the
// socket took).
std::uint64_t Session::carried(const PeerState& peer) const {
    switch (m_watch) {
    case Watch::Header:
        return m_headerBytes;
    case Watch::Body:
        return m_bodyBytes;
    default:
        return peer.acked != 0 ? peer.acked : m_handed;
    }
}

// The window over which the least rate is measured: the grace; for an
// answer, long enough besides for a reader at the least rate to show its
// reads (its system tells of them in steps of up to the biggest seen, and
// of at least a part of a common receive buffer: while the server makes
// the answer slowly, the steps seen so far are only how fast it came),
// though never longer than the answer's idle limit.
std::chrono::milliseconds Session::rateWindow() const {
    const std::chrono::milliseconds grace = m_server.options.rateGrace;
    if (m_watch != Watch::Answer) {
        return grace;
    }
    constexpr std::uint64_t kReaderStepBytes = 128 * 1024;
    const auto showing = std::chrono::milliseconds(std::max(m_biggestStep, kReaderStepBytes) * 1000 /
                                                   m_server.options.minRateBytes);
    return std::clamp(showing, grace, std::max(grace, m_server.options.answerIdleLimit));
}

// How long the watched client may make no progress.
std::chrono::milliseconds Session::watchLimit() const {
    switch (m_watch) {
    case Watch::Header:
        return m_server.options.headerLimit;
    case Watch::Body:
        return m_server.options.clientIdleLimit;
    default:
        return m_server.options.answerIdleLimit;
    }
}

void Session::armWatch(std::chrono::milliseconds within) {
    using namespace std::chrono_literals;
    const std::chrono::milliseconds limit = std::min(watchLimit(), m_server.options.rateGrace);
    m_watchArmed = true;
    m_watchTimer.expires_after(std::min(within, std::clamp<std::chrono::milliseconds>(limit / 8, 10ms, 1000ms)));
    m_watchTimer.async_wait([self = shared_from_this()](beast::error_code ec) { self->onWatchTurn(ec); });
}

void Session::onWatchTurn(beast::error_code ec) {
    m_watchArmed = false;
    if (ec || m_watch == Watch::Off) {
        return;
    }
    const auto now = Clock::now();
    const PeerState peer = look();
    if (const std::uint64_t mark = progress(peer); mark != m_watchMark) {
        m_watchMark = mark;
        m_lastProgress = now;
        stand(Standing::Transfer); // moves on: the last to give way
    } else if (m_watch != Watch::Header && now - m_lastProgress >= watchLimit()) {
        // (A header has its own deadline.)
        return cut(idleCutText());
    }
    const std::uint64_t bytes = carried(peer);
    m_biggestStep = std::max(m_biggestStep, bytes - std::min(bytes, m_lastCarried));
    m_lastCarried = bytes;
    if (const std::size_t rate = m_server.options.minRateBytes; rate != 0 && now >= m_windowStart) {
        if (!m_windowOpen) {
            m_windowOpen = true;
            m_windowStart = now;
            m_windowBase = bytes;
        } else if (now - m_windowStart >= rateWindow()) {
            const double seconds = std::chrono::duration<double>(now - m_windowStart).count();
            if (static_cast<double>(bytes - std::min(bytes, m_windowBase)) < static_cast<double>(rate) * seconds) {
                if (bytes == m_windowBase) {
                    const auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - m_lastProgress);
                    return cut("the client took nothing of the answer for " + std::to_string(silent.count()) +
                               "s");
                }
                return cut(slowCutText());
            }
            m_windowStart = now;
            m_windowBase = bytes;
        }
    }
    // An answer whose client has had no room for a while is unread: it
    // may give way, as a slow arrival may. A window just shut is looked
    // at again soon.
    std::chrono::milliseconds within = std::chrono::milliseconds::max();
    if (m_watch == Watch::Answer) {
        const bool unread = peer.window == PeerWindow::ShutLong;
        m_waitNode.unread.store(unread, std::memory_order_relaxed);
        // Its room in the spool, when lent past its business's share, may
        // go to another business once its client has also stalled: a
        // client that reads, however slowly, shows progress before that.
        if (const std::shared_ptr<SpoolClaim> claim = m_lentClaim.lock()) {
            claim->markUnread(unread && now - m_lastProgress >= m_server.stallAfter());
        }
        if (peer.window == PeerWindow::Shut) {
            within = ServerCore::kShutWindowLook;
        }
    }
    armWatch(within);
}

void Session::cut(std::string why) {
    const Watch what = m_watch;
    unwatch();
    m_idleCut = true;
    m_cutText = std::move(why);
    beast::error_code ignored;
    if (what == Watch::Header) {
        // The wait for the header ends, and the connection closes.
        m_header = HeaderWait::Late;
        m_stream.socket().cancel(ignored);
        return;
    }
    if (what == Watch::Body) {
        // The read ends, and the request is answered.
        m_stream.socket().cancel(ignored);
        return;
    }
    // The write ends with an error, and the answer is cut.
    close();
}

std::string Session::secondsText(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

std::string Session::idleCutText() const {
    return "the client took nothing of the answer for " + secondsText(m_server.options.answerIdleLimit);
}

std::string Session::slowCutText() const {
    return "the client took the answer more slowly than " + std::to_string(m_server.options.minRateBytes) +
           " bytes a second over " + secondsText(rateWindow());
}
bool ServerCore::evictLocked(Connections::Address* address) {
    // The first of one of a loop's lists (of the address's, when one is
    // given); under that loop's waiting mutex.
    auto first = [address](Loop& loop, std::size_t list) -> WaitNode* {
        if (address != nullptr) {
            auto& waiting = address->waiting[loop.index][list];
            return waiting.empty() ? nullptr : &waiting.front();
        }
        return loop.waiting[list].empty() ? nullptr : &loop.waiting[list].front();
    };
    // The first of a loop's transfers, within the first few, whose request
    // has been arriving for a while below the least rate, or whose answer
    // is unread; under that loop's waiting mutex.
    const std::size_t rate = options.minRateBytes;
    const std::chrono::milliseconds judgedAfter = options.arrivalJudgedAfter;
    auto firstSlow = [address, rate, judgedAfter](Loop& loop, Clock::time_point now) -> WaitNode* {
        auto slow = [&](const WaitNode& node) {
            if (node.unread.load(std::memory_order_relaxed)) {
                return true;
            }
            if (node.began == Clock::time_point{} || now - node.began < judgedAfter) {
                return false;
            }
            const double seconds = std::chrono::duration<double>(now - node.began).count();
            const auto carried = static_cast<double>(node.carried.load(std::memory_order_relaxed));
            return carried < static_cast<double>(rate) * seconds;
        };
        auto look = [&](auto& waiting) -> WaitNode* {
            std::size_t looked = 0;
            for (auto it = waiting.begin(); it != waiting.end() && looked < kSlowArrivalsLookedAt; ++it, ++looked) {
                if (slow(*it)) {
                    return &*it;
                }
            }
            return nullptr;
        };
        const std::size_t transfer = listOf(Standing::Transfer);
        return address != nullptr ? look(address->waiting[loop.index][transfer]) : look(loop.waiting[transfer]);
    };
    const std::size_t idle = listOf(Standing::Idle);
    const std::size_t transfer = listOf(Standing::Transfer);
    const std::size_t dropping = listOf(Standing::Dropping);
    for (;;) {
        // First a connection dropping a refused body, the one that began
        // longest ago: its answer is out, and only the rest of a body that
        // is never used keeps it. Then the least progress, in turn: of the
        // connections idle or in transfer that have made no progress for the
        // stall, the one that progressed longest ago (the first of one of
        // the lists); else one whose request has been arriving below the
        // least rate or whose answer is unread; else the one idle longest,
        // though it was answered a moment ago. A request arriving at speed,
        // or an answer being read, is never chosen.
        const auto now = Clock::now();
        const auto stalled = now - stallAfter();
        Loop* where = nullptr;
        std::size_t in = 0;
        const WaitNode* oldest = nullptr;
        Clock::time_point since;
        bool slowOne = false;
        auto consider = [&](Loop& loop, const WaitNode* node, std::size_t list) {
            if (node != nullptr && (oldest == nullptr || node->since < since)) {
                where = &loop;
                in = list;
                oldest = node;
                since = node->since;
            }
        };
        for (Loop& loop : loops) {
            std::lock_guard lock(loop.waitingMutex);
            consider(loop, first(loop, dropping), dropping);
        }
        if (where == nullptr) {
            for (Loop& loop : loops) {
                std::lock_guard lock(loop.waitingMutex);
                for (const std::size_t list : {idle, transfer}) {
                    const WaitNode* node = first(loop, list);
                    consider(loop, node != nullptr && node->since <= stalled ? node : nullptr, list);
                }
            }
        }
        if (where == nullptr) {
            slowOne = true;
            for (Loop& loop : loops) {
                std::lock_guard lock(loop.waitingMutex);
                consider(loop, firstSlow(loop, now), transfer);
            }
        }
        if (where == nullptr) {
            slowOne = false;
            for (Loop& loop : loops) {
                std::lock_guard lock(loop.waitingMutex);
                consider(loop, first(loop, idle), idle);
            }
        }
        if (where == nullptr) {
            return false;
        }
        std::lock_guard lock(where->waitingMutex);
        WaitNode* node = slowOne ? firstSlow(*where, now) : first(*where, in);
        if (node != oldest || node->since != since) {
            continue; // it moved on meanwhile: look again
        }
        Session* chosen = node->session;
        chosen->markEvictedLocked();
        // A session on its way out is gone already. Only a weak hold goes
        // with the call: the last hold of a session must never be let go
        // here, since its destructor takes these locks. A session listed is
        // still whole while this loop's waiting mutex is held.
        if (std::weak_ptr<Session> weak = chosen->weak_from_this(); !weak.expired()) {
            net::post(chosen->executor(), [weak = std::move(weak)] {
                if (const auto session = weak.lock()) {
                    session->evict();
                }
            });
            return true;
        }
    }
}

} // namespace veltmark::http::detail
