// What a server's connections and loops share: the loops, the connections
// held in all and per peer address with those that may give way, the
// server's core, and a streamed answer's flow between its writer and its
// connection. Internal to the HTTP server.
#pragma once

#include "lib/core/http/server.hpp"
#include "lib/core/http/spool.hpp"

#include "lib/core/support/log.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/intrusive/list.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace veltmark::http::detail {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A whole answer that the client has not taken at once keeps at most this much
// of its rest in memory; beyond it the rest waits in a temporary file, so that
// one answer holds a bounded amount of memory however long it is. A list sent
// as it is written keeps as much of what its client has not taken in memory,
// the rest in its file; its writer never waits for the client (it holds a
// worker and a database connection): it pauses, holding neither, when the
// spool has no room for more.
constexpr std::size_t kMaxUnsentBytes = kAwaitedAnswerBytes;
// The size of the pieces in which an answer is sent from its file.
constexpr std::size_t kFilePieceBytes = 64 * 1024;
// The most one answer written whole before it is sent may keep in its file:
// past it, such an answer is answered 503, and a whole one cut, rather than
// the disk filled. A list sent as it is written holds only what its client has
// not taken, within the spool's room.
constexpr std::uint64_t kMaxSpooledBytes = 1ull << 30;
// Every connection's socket counts as writable only while less than this is
// still unsent, so that what waits for a slow client stays in the server's
// memory or file, counted, rather than in the system's socket memory, which
// all connections share: thousands of clients that read nothing would
// otherwise hold hundreds of KB each of it and leave new connections waiting.
constexpr int kNotSentLowWater = 64 * 1024;

// The router's answer; a failure outside the handlers answers 500.
template <class Run>
Response answerOrFail(Run&& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        log::info("[Recovery] request failed outside its handlers: {}", e.what());
        Response failed;
        failed.status = 500;
        return failed;
    }
}

// What a request's header says, as the router sees it.
template <class Fields>
void copyHeader(const bhttp::request_header<Fields>& header, Request& request) {
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    for (const auto& field : header) {
        request.headers.add(std::string_view(field.name_string().data(), field.name_string().size()),
                            std::string_view(field.value().data(), field.value().size()));
    }
}

class Session;

namespace bi = boost::intrusive;
struct OfLoop;
struct OfAddress;
using LoopHook = bi::list_base_hook<bi::tag<OfLoop>, bi::link_mode<bi::normal_link>>;
using AddressHook = bi::list_base_hook<bi::tag<OfAddress>, bi::link_mode<bi::normal_link>>;

using Clock = std::chrono::steady_clock;

// What a connection that may give way to a new one is doing.
enum class Standing {
    None,     // a request is under way, or the connection is closing: it never gives way
    Idle,     // waiting for a request of which nothing has come: it gives way once stalled,
              // and last of all while it has not
    Transfer, // a header or body arriving, or an answer being taken: it gives way once stalled
              // (a request arriving below the least rate, or an answer unread, when none
              // idle or stalled is left)
    Dropping, // reading and dropping a refused request's body: it gives way first
};

// A connection's place among those that may give way: in its loop's list and
// in its address's list for that loop, each in the order of their last
// progress (`since`; a connection that progresses moves to the end).
// A header or body arriving also tells when it began and how much of it has
// come since (`carried`, kept by the connection's loop as it reads), so that
// one arriving below the least rate can be told from one arriving at speed;
// an answer tells whether its client has taken nothing for a while with no
// room for more (`unread`, as last looked at by the loop).
struct WaitNode : LoopHook, AddressHook {
    Session* session = nullptr;
    Clock::time_point since;
    Clock::time_point began; // of the request's arrival; unset for an answer
    std::atomic<std::uint64_t> carried{0};
    std::atomic<bool> unread{false};
};
using WaitingOfLoop = bi::list<WaitNode, bi::base_hook<LoopHook>, bi::constant_time_size<false>>;
using WaitingOfAddress = bi::list<WaitNode, bi::base_hook<AddressHook>, bi::constant_time_size<false>>;
// Per standing that may give way: idle, transfer, dropping.
constexpr std::size_t kStandings = 3;
constexpr std::size_t listOf(Standing standing) {
    return standing == Standing::Idle ? 0 : standing == Standing::Transfer ? 1 : 2;
}

// One I/O thread's event loop, and how many connections it serves.
struct Loop {
    // The connections on the loop, times two, plus one while a write is
    // handled on the loop itself: placing a connection and starting such a
    // write exclude each other.
    std::atomic<std::size_t> state{0};
    // Writes may be handled on this loop.
    bool handlesWrites = false;
    std::size_t index = 0;
    // The loop's connections that may give way, idle and in transfer, each
    // list by last progress, oldest first. A connection's steps touch only
    // this loop's mutex, so the loops never wait on each other for it.
    std::mutex waitingMutex;
    std::array<WaitingOfLoop, kStandings> waiting;
    // Last, so that the connections still held by its pending work leave a
    // loop whose count is still there when it goes.
    net::io_context ioc{1};
    // The loop's connections whose requests wait for their turns, each
    // watched for its client leaving once it has waited a grace
    // (`Session::kGoneWatchGrace`), looked at by one timer of the loop while
    // any waits: a request granted within the grace never pays for the
    // watch. On the loop.
    std::vector<std::weak_ptr<Session>> awaiting;
    std::optional<net::steady_timer> awaitingLook;

    static constexpr std::size_t kBusy = 1;
    static constexpr std::size_t kConnection = 2;

    /// Takes the loop for a write of its only connection; false when the
    /// loop has others.
    bool claimForWrite() {
        std::size_t alone = kConnection;
        return handlesWrites && state.compare_exchange_strong(alone, kConnection | kBusy, std::memory_order_acquire);
    }
    void releaseWrite() { state.fetch_and(~kBusy, std::memory_order_release); }
    void leave() { state.fetch_sub(kConnection, std::memory_order_relaxed); }
};

// The connections held, in all and per peer address (under `mutex`), and
// per address those that may give way, lists per loop (under that loop's
// mutex): a new connection past a bound takes the place of the one that has
// made the least progress.
struct Connections {
    struct Address {
        std::size_t held = 0;
        std::vector<std::array<WaitingOfAddress, kStandings>> waiting;
    };

    std::mutex mutex;
    std::size_t held = 0;
    // Connections closed since the memory they used was last given back.
    std::size_t closedSinceRelease = 0;
    std::unordered_map<std::string, Address> addresses;
};

// Everything a server and its connections share.
struct ServerCore {
    ServerCore(const Router& r, ServerOptions o);

    void accept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    /// The loop for a new connection, counted in: an empty loop that handles
    /// writes first, so that a lone connection's writes stay on it, else the
    /// least busy of the loops not handling a write.
    Loop& place();
    void fail(std::error_code ec);
    /// Counts a new connection from `address` in, making room past the
    /// bounds; its entry, or null when there is no room to make.
    Connections::Address* admit(const std::string& address);
    /// Closes a connection dropping a refused body, else the one that has
    /// made the least progress among those idle and those in transfer that
    /// may give way (of the address when one is given); false when there is
    /// none. Call with the connections' mutex held.
    bool evictLocked(Connections::Address* address);
    /// A transfer that has made no progress for this long has stalled.
    std::chrono::milliseconds stallAfter() const { return options.rateGrace / 4; }
    /// How soon an answer's client is looked at again while its window is
    /// shut, and first: an unread answer is known soon after it begins.
    static constexpr std::chrono::milliseconds kShutWindowLook{250};
    /// How many of a list's first connections are looked at for a request
    /// arriving below the least rate or an answer unread.
    static constexpr std::size_t kSlowArrivalsLookedAt = 32;
    void stopLoops() {
        for (Loop& loop : loops) {
            loop.ioc.stop();
        }
    }

    const Router& router;
    ServerOptions options;
    // Before the loops, whose pending work holds the last sessions.
    Connections connections;
    // Answers sent as they are written whose writers are paused, until they
    // are resumed or end.
    std::atomic<std::size_t> pausedAnswers{0};
    std::deque<Loop> loops;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    tcp::acceptor acceptor;
    net::steady_timer retryTimer;
    std::chrono::milliseconds retryDelay{0};
    std::unique_ptr<net::thread_pool> workers;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::error_code failure;
    bool stopping = false;
    unsigned short boundPort = 0;
    // Each business's account of what it holds of the resources shared by
    // all, which the answer spool and the body spool count in (and, when
    // given in the options, the turns).
    std::shared_ptr<BusinessLedger> ledger;
    std::shared_ptr<SpoolShares> spool;
    std::shared_ptr<BusinessAccounts> bodySpool;
};

// The pieces of a streamed answer, held in a temporary file from its writer's
// first piece until its client has taken them: the writer (on the worker
// pool) fills the file, then the connection's loop sends it.
struct StreamFlow {
    SpoolFile spool;
    // The answer's hold on the spool, which its file counts against.
    std::shared_ptr<SpoolClaim> claim;

    // An answer sent as it is written: its hold counts what its writer gave
    // and its client has not taken, and, before a piece may go to the file,
    // room for the blocks at the ends of what the file holds (the file is not
    // charged); on its
    // connection's loop, what of it waits in memory and in all, and the
    // writer's step once it paused. `gone` once the answer was cut.
    bool live = false;
    std::atomic<bool> gone{false};
    std::uint64_t inMemory = 0;
    std::uint64_t unsent = 0;
    std::function<void(const std::function<void(std::function<void()>)>&)> resume;
    // What the writer's last piece asked of the spool when it found no
    // room, and, while it waits for room others hold, its wake.
    std::uint64_t wanted = 0;
    std::shared_ptr<std::function<void()>> roomWaiter;
    // Whether the writer's hold has taken the room for the file's edges.
    bool edgesHeld = false;
    // The paused writer, held here alone until it sends again or the
    // answer ends.
    std::shared_ptr<void> writer;

    void charge(std::shared_ptr<SpoolClaim> held) {
        claim = held;
        spool.chargeTo(std::move(held));
    }

    // The pieces of an answer sent as it is written that its writer has
    // handed to the connection's loop and the loop has not yet queued or
    // filed. `inMemory` counts them only once they land, and a writer reading
    // its rows from the database outruns a loop short of CPU (a busy or
    // single core, many answers on one loop): without a bound, eight ledger
    // lists read at full speed heaped up tens of MB of pieces on their way.
    // The writer waits for its own loop (never for the client: the loop
    // takes a piece without waiting for anyone) while more than
    // `kMaxUnsentBytes` are on their way.
    std::mutex wayMutex;
    std::condition_variable landed;
    std::size_t onTheWay = 0;

    /// Waits until the piece of `size` bytes may go on its way beside those
    /// already on it, and counts it there. A loop that `stopped` (the server
    /// is stopping) runs no more steps, so its pieces never land: the writer
    /// then stops waiting; so does one that runs on the loop itself.
    template <class Stopped>
    void handOver(std::size_t size, Stopped stopped) {
        std::unique_lock lock(wayMutex);
        while (onTheWay != 0 && onTheWay + size > kMaxUnsentBytes && !stopped()) {
            landed.wait_for(lock, std::chrono::milliseconds(100));
        }
        onTheWay += size;
    }

    /// The piece of `size` bytes has landed on the loop, or was dropped with
    /// the step that carried it.
    void land(std::size_t size) {
        {
            std::lock_guard lock(wayMutex);
            onTheWay -= size;
        }
        landed.notify_all();
    }

    /// Appends the piece to the file; gives its offset. Throws when the file
    /// cannot be written or would pass its bounds.
    std::uint64_t spoolPiece(std::string_view piece) {
        if (spool.size() + piece.size() > kMaxSpooledBytes) {
            throw std::runtime_error("the answer is too long to hold");
        }
        return spool.append(piece);
    }
};

// A piece on its way to the connection's loop, counted in its flow until the
// step that carries it is done, whether it ran or was dropped unrun.
class OnTheWay {
public:
    template <class Stopped>
    OnTheWay(std::shared_ptr<StreamFlow> flow, std::size_t size, Stopped stopped)
        : m_flow(std::move(flow)), m_size(size) {
        m_flow->handOver(m_size, stopped);
    }
    OnTheWay(OnTheWay&& other) noexcept : m_flow(std::move(other.m_flow)), m_size(other.m_size) {}
    OnTheWay(const OnTheWay&) = delete;
    OnTheWay& operator=(const OnTheWay&) = delete;
    OnTheWay& operator=(OnTheWay&&) = delete;
    ~OnTheWay() {
        if (m_flow) {
            m_flow->land(m_size);
        }
    }

private:
    std::shared_ptr<StreamFlow> m_flow;
    std::size_t m_size;
};

// The connection as a handler chain's body sink: runs on the worker thread.
// An answer written in pieces is held in its file until the chain is done;
// one sent as it is written hands each piece to the connection's loop.
class StreamSink : public BodySink, public std::enable_shared_from_this<StreamSink> {
public:
    StreamSink(std::shared_ptr<Session> session, bool keepAlive, unsigned version)
        : m_session(std::move(session)), m_flow(std::make_shared<StreamFlow>()), m_keepAlive(keepAlive),
          m_version(version) {}
    // The writer is done: what the answer may still spool is known.
    ~StreamSink() override {
        if (m_flow->claim && !m_flow->live) {
            m_flow->claim->written();
        }
    }
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    bool begin(const Response& head) override;
    bool write(std::string piece) override;
    void drop() override;
    /// The pieces held, for the loop to send.
    std::shared_ptr<StreamFlow> flow() const { return m_flow; }

    // An HTTP/1.0 body ends with the connection: a cut one would look whole.
    bool sendsLive() const override { return m_version >= 11; }
    bool openLive(const Response& head) override;
    Sent send(std::string& piece) override;
    bool started() const override { return m_started.load(); }
    void endLive() override;
    void failLive(std::string why) override;
    void pauseLive(std::function<void(const std::function<void(std::function<void()>)>&)> resume,
                   std::shared_ptr<void> writer = nullptr) override;
    std::shared_ptr<BodySink> keep() override { return shared_from_this(); }
    /// Whether the handler chain left the answer sent as it is written
    /// ended, failed or paused. Once paused, its writer belongs to the
    /// continuation, which may resume on another thread and send before the
    /// chain has returned: the answer stays settled for the chain whatever
    /// that writer does.
    bool settled() const { return m_handedOff.load() || m_settled.load(); }
    /// Whether the answer was cut (its client gone) or its connection went.
    bool gone() const { return m_flow->gone.load() || m_session.expired(); }

private:
    // Held by the work under way (the handler chain, the answer's writes, a
    // resumed writer's wait and run), never by the sink: a paused list's
    // writer, which the connection keeps, does not keep the connection.
    std::weak_ptr<Session> m_session;
    std::shared_ptr<StreamFlow> m_flow;
    bool m_keepAlive;
    unsigned m_version;
    Response m_head;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_settled{false};
    // Set once the writer paused, never cleared.
    std::atomic<bool> m_handedOff{false};
};

} // namespace veltmark::http::detail
