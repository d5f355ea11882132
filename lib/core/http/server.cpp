// HTTP/1.1 server over Beast. Each I/O thread runs an event loop of its own,
// and a connection stays on the loop it was given, so its reads, its writes
// and the answers handled on the loop stay on one thread. Routes that never
// block are answered on the loop. A write is handled on the loop too while its
// connection is the loop's only one, so a lone till's sale costs no hand-off
// between threads; the first loop, which accepts, never does this. Reads and
// every other write go to the worker pool, so that handlers blocked on the
// database never hold up the reading and writing of other connections.
// A streamed answer's writer never waits for its client either: what the
// client has not taken yet waits in memory up to a bound, then in a temporary
// file, so the worker and its database connection go back once the answer is
// written. The rest of a large whole answer that the client has not taken at
// once waits in such a file too, and so does a large request body beyond its
// first part while it arrives. The spool counts bytes: each business (or peer
// address) holds what its answers really spooled and reserved, within its
// share (a list being written also in the room no one holds, beside a share
// kept free), and a large answer that finds no room is 503 before its header.
// A request body's rest waits in a body spool of bounded room, taken before
// the body is read; a body that finds none is answered 503.
// A client that makes no progress for the idle limit, sending a body or
// taking an answer, is cut off, and so is one that sends a header or body or
// takes an answer below the least rate once a grace has passed; a connection
// whose next request header has not come whole within the header limit is
// closed. A request refused before its body was read has the rest of its
// body read and dropped, within bounds, so that a client that reads only once
// it has sent its body sees the refusal.
// Past the bounds on connections, in all and per peer address, and when the
// process is out of open files, a connection dropping a refused body gives
// way first; else the one that has made the least progress: of those idle or
// in transfer that have stalled;
// when there is none, one whose request has been arriving below the least
// rate or whose answer is unread; else the one idle longest. Never one whose
// request arrives at speed or whose answer is being read.
#include "lib/core/http/server.hpp"

#include "lib/core/http/spool.hpp"

#include "lib/core/support/log.hpp"
#include "lib/core/support/memory.hpp"
#include "lib/core/support/text.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/intrusive/list.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <thread>

namespace veltmark::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A streamed answer keeps at most this much of its unsent text in memory; the
// pieces written beyond it wait in a temporary file, so that its writer never
// waits for the client (it holds a worker and a database connection) and one
// answer holds a bounded amount of memory however long it is. A whole answer
// that the client has not taken at once keeps no more of its rest in memory
// either.
constexpr std::size_t kMaxUnsentBytes = kAwaitedAnswerBytes;
// The size of the pieces in which a whole answer's rest is sent from its file.
constexpr std::size_t kFilePieceBytes = 64 * 1024;
// The most one answer may keep in its file: past it, the answer is cut rather
// than the disk filled by a client that reads nothing.
constexpr std::uint64_t kMaxSpooledBytes = 1ull << 30;
// The socket counts as writable only while less than this is still unsent,
// so that what waits for a slow client stays in the server's file rather than
// in the system's buffers.
constexpr int kNotSentLowWater = 128 * 1024;

// The Date header's text, worked out once a second per thread.
std::string_view httpDate() {
    thread_local std::time_t madeAt = -1;
    thread_local char text[64];
    thread_local std::size_t size = 0;
    const std::time_t now = std::time(nullptr);
    if (now != madeAt) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        size = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        madeAt = now;
    }
    return {text, size};
}

bool validFieldName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == ':') {
            return false;
        }
    }
    return true;
}

// Whether a handler's field goes out as it set it: the server itself frames
// the answer (its length, its transfer and its connection).
bool passedOn(std::string_view name) {
    return validFieldName(name) && !text::iequals(name, "Content-Length") &&
           !text::iequals(name, "Transfer-Encoding") && !text::iequals(name, "Connection");
}

// Appends a field value; it may not start a new header line.
void appendFieldValue(std::string& out, std::string_view value) {
    const std::size_t at = out.size();
    out += value;
    for (std::size_t i = at; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n' || out[i] == '\0') {
            out[i] = ' ';
        }
    }
}

template <class Body>
void fillHeader(bhttp::response<Body>& out, const Response& res, unsigned status, unsigned version,
                bool keepAlive) {
    out.version(version);
    out.result(status);
    std::string safe;
    for (const auto& [name, value] : res.headers.all()) {
        if (passedOn(name)) {
            safe.clear();
            appendFieldValue(safe, value);
            out.insert(name, safe);
        }
    }
    if (!res.headers.has("Date")) {
        out.set(bhttp::field::date, httpDate());
    }
    out.keep_alive(keepAlive);
}

// A whole answer's header text, as `fillHeader` and Beast's serializer write
// it (the fields in their order, then the Date, the Connection and the
// Content-Length that are missing), without building Beast's fields first:
// most of the traffic is such small answers.
std::string wholeHeaderText(const Response& res, unsigned status, unsigned version, bool keepAlive,
                            std::optional<std::uint64_t> contentLength) {
    std::string out;
    out.reserve(384);
    out += "HTTP/";
    out += static_cast<char>('0' + version / 10);
    out += '.';
    out += static_cast<char>('0' + version % 10);
    out += ' ';
    char digits[24];
    out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, status).ptr - digits));
    out += ' ';
    const auto reason = bhttp::obsolete_reason(bhttp::int_to_status(status));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    bool dated = false;
    for (const auto& [name, value] : res.headers.all()) {
        if (!passedOn(name)) {
            continue;
        }
        dated = dated || text::iequals(name, "Date");
        out += name;
        out += ": ";
        appendFieldValue(out, value);
        out += "\r\n";
    }
    if (!dated) {
        out += "Date: ";
        out += httpDate();
        out += "\r\n";
    }
    if (version >= 11 && !keepAlive) {
        out += "Connection: close\r\n";
    } else if (version < 11 && keepAlive) {
        out += "Connection: keep-alive\r\n";
    }
    if (contentLength) {
        out += "Content-Length: ";
        out.append(digits,
                   static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *contentLength).ptr - digits));
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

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

// The most connections held at once, from the process's limit of open files:
// a quarter of it, at least 128, is kept for the database, files and the
// spool.
std::size_t defaultMaxConnections() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 16384;
    }
    const auto files = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t kept = std::max<std::size_t>(128, files / 4);
    return files > 2 * kept ? files - kept : std::max<std::size_t>(1, files / 2);
}

// Everything a server and its connections share.
struct ServerCore {
    ServerCore(const Router& r, ServerOptions o)
        : router(r), options(std::move(o)), loops(std::max<std::size_t>(1, options.ioThreads)),
          acceptor(loops[0].ioc), retryTimer(loops[0].ioc),
          workers(std::make_unique<net::thread_pool>(std::max<std::size_t>(1, options.workerThreads))),
          spool(std::make_shared<SpoolShares>(options.spoolBytes, options.spoolShareBytes)),
          bodySpool(makeBodySpool(options.bodySpoolBytes)) {
        if (options.maxConnections == 0) {
            options.maxConnections = defaultMaxConnections();
        }
        for (std::size_t i = 0; i < loops.size(); ++i) {
            loops[i].index = i;
            loops[i].handlesWrites = i != 0;
        }
        for (Loop& loop : loops) {
            guards.emplace_back(loop.ioc.get_executor());
        }
    }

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
    std::shared_ptr<SpoolShares> spool;
    std::shared_ptr<BusinessAccounts> bodySpool;
};

// What the worker thread writing a streamed answer and the connection's loop
// sending it share: how much is unsent in memory, the file holding the pieces
// written beyond that, and whether the connection failed.
struct StreamFlow {
    std::mutex mutex;
    std::size_t unsent = 0;
    bool failed = false;
    SpoolFile spool; // written only by the answer's writer, read by the loop
    // The answer's hold on the spool, which its file counts against.
    std::shared_ptr<SpoolClaim> claim;

    void charge(std::shared_ptr<SpoolClaim> held) {
        claim = held;
        spool.chargeTo(std::move(held));
    }

    void sent(std::size_t bytes) {
        std::lock_guard lock(mutex);
        unsent -= bytes;
    }
    void fail() {
        std::lock_guard lock(mutex);
        failed = true;
    }

    /// Appends the piece to the file; gives its offset. Throws when the file
    /// cannot be written or would pass its bounds.
    std::uint64_t spoolPiece(std::string_view piece) {
        if (spool.size() + piece.size() > kMaxSpooledBytes) {
            throw std::runtime_error("the client reads too slowly to hold the rest of the answer");
        }
        return spool.append(piece);
    }
};

// The connection as a handler chain's body sink: runs on the worker thread
// and hands each piece to the loop.
class StreamSink : public BodySink {
public:
    StreamSink(std::shared_ptr<Session> session, bool keepAlive, unsigned version)
        : m_session(std::move(session)), m_keepAlive(keepAlive), m_version(version),
          m_flow(std::make_shared<StreamFlow>()) {}
    // The writer is done: what the answer may still spool is known.
    ~StreamSink() {
        if (m_flow->claim) {
            m_flow->claim->written();
        }
    }
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    bool begin(const Response& head) override;
    void write(std::string piece) override;

private:
    std::shared_ptr<Session> m_session;
    bool m_keepAlive;
    unsigned m_version;
    std::shared_ptr<StreamFlow> m_flow;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    static constexpr std::size_t kReadBufferBytes = 4096;
    static constexpr std::size_t kClosedPerRelease = 4096;
    // The size of the reads of input that is dropped.
    static constexpr std::size_t kScratchBytes = 16 * 1024;

    // A connection counted in by `ServerCore::admit`.
    Session(ServerCore& server, Loop& loop, tcp::socket socket, std::string peerAddress, unsigned short peerPort,
            Connections::Address& address)
        : m_server(server), m_loop(loop), m_stream(std::move(socket)), m_peerAddress(std::move(peerAddress)),
          m_peerPort(peerPort), m_address(address), m_headerTimer(m_stream.get_executor()),
          m_watchTimer(m_stream.get_executor()) {
        m_waitNode.session = this;
        // Room for a whole ordinary request, so that it is read at once and
        // not in pieces of 512 bytes, each a turn of the I/O threads.
        m_buffer.reserve(kReadBufferBytes);
    }

    ~Session() {
        bool release = false;
        stand(Standing::None);
        {
            Connections& all = m_server.connections;
            std::lock_guard lock(all.mutex);
            --all.held;
            if (--m_address.held == 0) {
                all.addresses.erase(m_peerAddress);
            }
            // Once a batch has gone, or once more have gone than are left.
            if (++all.closedSinceRelease >= kClosedPerRelease ||
                (all.closedSinceRelease >= kClosedPerRelease / 16 && all.closedSinceRelease > all.held)) {
                all.closedSinceRelease = 0;
                release = true;
            }
        }
        m_loop.leave();
        // What many connections used goes back to the system once they are
        // gone, rather than staying with the process.
        if (release) {
            memory::releaseFreeMemory();
        }
    }

    // ---- giving way (the lists under the loop's waiting mutex) ----

    /// Says what the connection is doing, on its loop: as idle or in
    /// transfer it may give way, at the end of its list (as the one that
    /// progressed last). An idle one keeps its place while it stays idle.
    /// `began`, when given, is when the request's arrival began (unset for an
    /// answer), for telling a slow arrival.
    void stand(Standing standing, std::optional<Clock::time_point> began = std::nullopt) {
        std::lock_guard lock(m_loop.waitingMutex);
        if (began) {
            m_waitNode.began = *began;
        }
        if (standing == Standing::Idle && m_standing == Standing::Idle && m_listed) {
            return;
        }
        m_standing = standing;
        if (m_evicted) {
            return; // chosen already: listed again only if it stays
        }
        unlistLocked();
        listLocked();
    }

    void listLocked() {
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

    void unlistLocked() {
        if (!m_listed) {
            return;
        }
        m_listed = false;
        const std::size_t list = m_listedIn;
        m_loop.waiting[list].erase(m_loop.waiting[list].iterator_to(m_waitNode));
        auto& ofAddress = m_address.waiting[m_loop.index][list];
        ofAddress.erase(ofAddress.iterator_to(m_waitNode));
    }

    /// Chosen to give way: leaves the lists until it has seen to it.
    void markEvictedLocked() {
        unlistLocked();
        m_evicted = true;
        m_evictedAs = m_standing;
    }

    /// Closes the connection if it is still as it was when chosen (on its
    /// loop). An idle one whose request has begun to come is served, and a
    /// connection that gives way in its place is looked for again.
    void evict() {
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
    bool inputWaiting() {
        beast::error_code ec;
        return m_buffer.size() > 0 || m_stream.socket().available(ec) > 0;
    }

    /// Called on the accepting loop: the connection waits for its request
    /// from now, in the order connections were accepted.
    void start() {
        stand(Standing::Idle);
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    auto executor() { return m_stream.get_executor(); }

    /// Whom the answer's room in the spool is counted against: its business,
    /// else the connection's peer address. Any thread.
    std::string spoolOwner(const Response& res) const {
        return res.owner.empty() ? "address " + m_peerAddress : res.owner;
    }
    SpoolShares& spool() { return *m_server.spool; }

    // ---- streamed answers (called on the loop) ----

    // The header of a streamed answer: in chunked transfer, or for HTTP/1.0
    // with a body that ends when the connection closes.
    void queueHead(Response head, bool keepAlive, unsigned version, std::shared_ptr<StreamFlow> flow) {
        if (text::iequals(text::trim(head.headers.get("Connection")), "close")) {
            keepAlive = false;
        }
        const bool chunked = version >= 11;
        beginPieces(chunked ? Framing::Chunked : Framing::UntilClose, keepAlive && chunked);
        auto out = std::make_shared<bhttp::response<bhttp::empty_body>>();
        fillHeader(*out, head, head.status, version, m_piecesKeepAlive);
        if (chunked) {
            out->chunked(true);
        }
        m_outgoing.push_back({Piece::Head, {}, 0, std::move(out), std::move(flow)});
        sendPieces();
    }

    void queuePiece(std::string piece, std::shared_ptr<StreamFlow> flow) {
        m_outgoing.push_back({Piece::Body, std::move(piece), 0, nullptr, std::move(flow)});
        sendPieces();
    }

    // A piece that waits in the answer's file, read back when its turn comes.
    void queueSpooled(std::uint64_t offset, std::size_t size, std::shared_ptr<StreamFlow> flow) {
        Piece piece{Piece::Spooled, {}, offset, nullptr, std::move(flow)};
        piece.spooledSize = size;
        m_outgoing.push_back(std::move(piece));
        sendPieces();
    }

    // The end of a streamed answer: the closing chunk (or, for HTTP/1.0, the
    // end of the connection), or, for an answer cut short by a failure, the
    // end of the connection. `after` runs once the answer is out or cut.
    void queueEnd(bool whole, std::vector<AfterDelivery> after) {
        m_afterDelivery = std::move(after);
        m_outgoing.push_back({whole ? Piece::End : Piece::Cut, {}, 0, nullptr, nullptr});
        sendPieces();
    }

private:
    struct Piece {
        enum Kind { Head, Body, Spooled, End, Cut } kind;
        std::string data;
        std::uint64_t offset = 0; // of a spooled piece in its file
        std::shared_ptr<bhttp::response<bhttp::empty_body>> head;
        std::shared_ptr<StreamFlow> flow;
        std::size_t spooledSize = 0;
    };

    // How the body of an answer sent in pieces ends.
    enum class Framing {
        Chunked,    // with the closing chunk
        Length,     // after the length its header gave
        UntilClose, // with the connection (HTTP/1.0)
    };

    // Readies the connection for an answer sent in pieces.
    void beginPieces(Framing framing, bool keepAlive) {
        m_framing = framing;
        m_piecesKeepAlive = keepAlive;
        m_streamFailure.clear();
        m_idleCut = false;
        if (!m_lowWaterSet) {
            m_lowWaterSet = true;
            int lowWater = kNotSentLowWater;
            ::setsockopt(m_stream.socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater,
                         sizeof lowWater);
        }
    }

    // Tells the steps waiting for the answer how it went.
    void delivered(std::string_view failure) {
        if (m_afterDelivery.empty()) {
            return;
        }
        std::vector<AfterDelivery> after = std::move(m_afterDelivery);
        m_afterDelivery.clear();
        for (const AfterDelivery& step : after) {
            try {
                step(failure);
            } catch (const std::exception& e) {
                log::info("[Recovery] a step after an answer failed: {}", e.what());
            }
        }
    }

    void sendPieces() {
        if (m_sendingPiece || m_outgoing.empty()) {
            return;
        }
        Piece& next = m_outgoing.front();
        if (m_streamFailed || next.kind == Piece::Cut) {
            // Nothing more of this answer goes out; the connection closes.
            if (next.flow && next.kind == Piece::Body) {
                next.flow->sent(next.data.size());
            }
            const Piece::Kind kind = next.kind;
            m_outgoing.pop_front();
            if (kind == Piece::Cut || kind == Piece::End) {
                const std::string failure =
                    m_streamFailure.empty() ? std::string("the answer failed while it was sent") : m_streamFailure;
                m_streamFailed = false;
                close();
                delivered(failure);
            }
            return sendPieces();
        }
        if (next.kind == Piece::End && m_framing != Framing::Chunked) {
            // The body is complete once its length went out; an HTTP/1.0
            // body ends with the connection.
            m_outgoing.pop_front();
            unwatch();
            delivered({});
            if (m_framing == Framing::Length && m_piecesKeepAlive) {
                return readHeader();
            }
            return linger();
        }
        if (next.kind == Piece::Spooled && !next.flow->spool.read(next.offset, next.spooledSize, next.data)) {
            next.flow->fail();
            m_streamFailed = true;
            m_streamFailure = "the answer's temporary file could not be read";
            return sendPieces();
        }
        m_sendingPiece = true;
        watch(Watch::Answer);
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onPieceSent(ec, n); };
        switch (next.kind) {
        case Piece::Head: {
            auto serializer = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*next.head);
            bhttp::async_write_header(m_stream, *serializer,
                                      [serializer, done](beast::error_code ec, std::size_t n) { done(ec, n); });
            break;
        }
        case Piece::Body:
        case Piece::Spooled:
            if (m_framing == Framing::Chunked) {
                net::async_write(m_stream, bhttp::make_chunk(net::buffer(next.data)), done);
            } else {
                net::async_write(m_stream, net::buffer(next.data), done);
            }
            break;
        default:
            net::async_write(m_stream, bhttp::make_chunk_last(), done);
        }
    }

    void onPieceSent(beast::error_code ec, std::size_t bytes) {
        m_sendingPiece = false;
        m_handed += bytes;
        Piece piece = std::move(m_outgoing.front());
        m_outgoing.pop_front();
        if (piece.flow) {
            if (ec) {
                piece.flow->fail();
            }
            if (piece.kind == Piece::Body) {
                piece.flow->sent(piece.data.size());
            } else if (piece.kind == Piece::Spooled && !ec) {
                piece.flow->spool.taken(piece.offset, piece.spooledSize);
            }
        }
        if (ec) {
            // The pieces still queued are dropped up to the answer's end.
            m_streamFailed = true;
            m_streamFailure = m_idleCut ? m_cutText : ec.message();
            close();
            return sendPieces();
        }
        if (piece.kind == Piece::End) {
            unwatch();
            delivered({});
            if (!m_piecesKeepAlive) {
                return linger();
            }
            return readHeader();
        }
        if (m_outgoing.empty()) {
            // What comes next waits for the answer's writer, not the client.
            unwatch();
        }
        sendPieces();
    }

    // ---- the idle limit and the least rate ----
    //
    // A client that sends nothing more of a request's body, or takes nothing
    // more of an answer, for the configured limit is cut off. Progress is
    // measured, not the time one piece takes: a client that keeps reading,
    // however slowly, keeps its connection. Past a grace from a transfer's
    // start (a header that has begun to come, a body, an answer), each window
    // of the grace's length must carry the least rate, else the client is
    // cut off too. Meanwhile the connection may give way to a new one once
    // it has stalled.

    enum class Watch { Off, Header, Body, Answer };

    // Starts measuring the client's progress in a transfer, unless already.
    void watch(Watch what) {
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
    void unwatch() {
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
    std::uint64_t progress(const PeerState& peer) const {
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
    PeerState look() {
        return m_watch == Watch::Answer ? peerState(m_stream.socket().native_handle()) : PeerState{};
    }

    // The bytes carried so far, for the least rate: of an answer, those the
    // client acknowledged (or, where the system does not tell, those the
    // socket took).
    std::uint64_t carried(const PeerState& peer) const {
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
    std::chrono::milliseconds rateWindow() const {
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
    std::chrono::milliseconds watchLimit() const {
        switch (m_watch) {
        case Watch::Header:
            return m_server.options.headerLimit;
        case Watch::Body:
            return m_server.options.clientIdleLimit;
        default:
            return m_server.options.answerIdleLimit;
        }
    }

    void armWatch(std::chrono::milliseconds within = std::chrono::milliseconds::max()) {
        using namespace std::chrono_literals;
        const std::chrono::milliseconds limit = std::min(watchLimit(), m_server.options.rateGrace);
        m_watchArmed = true;
        m_watchTimer.expires_after(std::min(within, std::clamp<std::chrono::milliseconds>(limit / 8, 10ms, 1000ms)));
        m_watchTimer.async_wait([self = shared_from_this()](beast::error_code ec) { self->onWatchTurn(ec); });
    }

    void onWatchTurn(beast::error_code ec) {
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
            m_waitNode.unread.store(peer.window == PeerWindow::ShutLong, std::memory_order_relaxed);
            if (peer.window == PeerWindow::Shut) {
                within = ServerCore::kShutWindowLook;
            }
        }
        armWatch(within);
    }

    void cut(std::string why) {
        const Watch what = m_watch;
        unwatch();
        m_idleCut = true;
        m_cutText = std::move(why);
        beast::error_code ignored;
        if (what == Watch::Header) {
            // The wait for the header ends, and the connection closes.
            m_headerLate = true;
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

    static std::string secondsText(std::chrono::milliseconds limit) {
        const auto ms = limit.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
    }

    std::string idleCutText() const {
        return "the client took nothing of the answer for " + secondsText(m_server.options.answerIdleLimit);
    }

    std::string slowCutText() const {
        return "the client took the answer more slowly than " + std::to_string(m_server.options.minRateBytes) +
               " bytes a second over " + secondsText(rateWindow());
    }

    // ---- requests ----

    void readHeader() {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(m_server.options.maxHeaderBytes, std::numeric_limits<std::uint32_t>::max())));
        m_parser->body_limit(m_server.options.maxBodyBytes);
        m_idleCut = false;
        // The whole header, from the connection's start or the end of its
        // last answer, within the limit: bytes that trickle in do not extend
        // it. Meanwhile the connection may give way to a new one, until its
        // request begins to come.
        m_headerDeadline = Clock::now() + m_server.options.headerLimit;
        m_headerLate = false;
        m_readingHeader = true;
        m_headerBytes = 0;
        stand(Standing::Idle);
        if (!m_headerTimerArmed) {
            armHeaderTimer();
        }
        // The request is looked for with a read on the loop's next turn. By
        // then a busy server mostly finds the client's next request there,
        // and a read that finds it costs less than starting a wait for it.
        // And a client that sends many requests at once does not have them
        // answered ever deeper in this call. Until the header is read, the
        // connection has either this read or one wait for input on its way,
        // never both.
        net::post(m_stream.get_executor(), [self = shared_from_this()] { self->awaitHeader(); });
    }

    // Reads the header from what has come, and else waits for the socket to
    // have more.
    void awaitHeader() {
        if (m_headerLate) {
            return onHeader(beast::error::timeout);
        }
        auto& socket = m_stream.socket();
        beast::error_code ec;
        if (!socket.non_blocking()) {
            socket.non_blocking(true, ec);
            if (ec) {
                return onHeader(ec);
            }
        }
        bhttp::read_header(socket, m_buffer, *m_parser, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            // The parser takes nothing of a header until it is whole: what
            // has come of it is in the buffer. Once it has begun to come, the
            // connection gives way only if it stalls.
            if (m_buffer.size() > m_headerBytes) {
                m_headerBytes = m_buffer.size();
                m_waitNode.carried.store(m_headerBytes, std::memory_order_relaxed);
                if (m_watch == Watch::Header) {
                    stand(Standing::Transfer);
                } else {
                    watch(Watch::Header);
                }
            }
            return awaitInput();
        }
        onHeader(ec);
    }

    // Waits for input after a read found none. (Starting a wait has the
    // system look at the socket again, so input that came after the read
    // ends it at once.)
    void awaitInput() {
        m_stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                return self->onHeader(self->m_headerLate ? beast::error::timeout : ec);
            }
            self->awaitHeader();
        });
    }

    // The header limit's timer runs while connections are kept: a request
    // moves the deadline on, and the timer, when it comes, waits on for it.
    void armHeaderTimer() {
        m_headerTimerArmed = true;
        m_headerTimer.expires_at(m_headerDeadline);
        // The timer does not keep the connection: one that has ended goes at once.
        m_headerTimer.async_wait([weak = weak_from_this()](beast::error_code ec) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_headerTimerArmed = false;
            if (ec || !self->m_readingHeader) {
                return; // the next wait for a header arms it again
            }
            if (Clock::now() < self->m_headerDeadline) {
                return self->armHeaderTimer();
            }
            self->m_headerLate = true;
            beast::error_code ignored;
            self->m_stream.socket().cancel(ignored);
        });
    }

    void onHeader(beast::error_code ec) {
        m_readingHeader = false;
        m_watch = Watch::Off;
        stand(Standing::None);
        if (ec == beast::error::timeout) {
            return close(); // the header did not come whole in time
        }
        if (ec) {
            return onReadError(ec);
        }
        m_headerReadAt = Clock::now();
        const auto& req = m_parser->get();
        if (!m_parser->is_done()) {
            // The body may be as long as its route allows, and is refused as
            // soon as it says or shows itself longer: from its length before
            // any of it is read, else while its chunks arrive.
            const auto method = req.method_string();
            const auto target = req.target();
            const BodyLimits& limits = m_server.router.bodyLimitsFor(std::string_view(method.data(), method.size()),
                                                                     std::string_view(target.data(), target.size()));
            const std::uint64_t maxBytes = std::min<std::uint64_t>(limits.maxBytes, m_server.options.maxBodyBytes);
            m_bodyLimit = maxBytes;
            m_bodyBytesAtHeader = m_bodyBytes;
            const auto length = m_parser->content_length();
            if (length && *length > maxBytes) {
                dropRestOfBody();
                return onReadError(bhttp::error::body_limit);
            }
            m_parser->body_limit(maxBytes);
        }
        // The route's guards check the header before any of the body is
        // read: a request they refuse is answered at once, and its body is
        // never read.
        const auto method = req.method_string();
        const auto target = req.target();
        if (m_server.router.checksHeader(std::string_view(method.data(), method.size()),
                                         std::string_view(target.data(), target.size()))) {
            auto header = std::make_shared<Request>();
            copyHeader(req.base(), *header);
            header->peerAddress = m_peerAddress;
            header->peerPort = m_peerPort;
            auto* workers = m_server.workers.get();
            m_server.router.checkHeader(
                std::move(header), [workers](std::function<void()> work) { net::post(*workers, std::move(work)); },
                [self = shared_from_this()](std::optional<Refusal> refusal) {
                    net::dispatch(self->m_stream.get_executor(), [self, refusal = std::move(refusal)]() {
                        if (refusal) {
                            self->dropRestOfBody();
                            return self->reject(refusal->status, refusal->code, refusal->message, true);
                        }
                        self->readChecked();
                    });
                });
            return;
        }
        readChecked();
    }

    // Reads the body of a request whose header passed its checks.
    void readChecked() {
        auto& req = m_parser->get();
        // Beyond its first part the body waits in the body spool, in its
        // sender's account, taking room as its bytes come: the first step
        // of a body of known length is taken now, once its sender passed the
        // route's checks and before any of it is read, and a chunked body's
        // as its chunks come. A body that finds none is refused as a busy
        // server's.
        if (!m_parser->is_done()) {
            const auto length = m_parser->content_length();
            if (!length || *length > HeldBody::kMemoryBytes) {
                std::optional<std::uint64_t> rest;
                if (length) {
                    rest = *length - HeldBody::kMemoryBytes;
                }
                auto room = std::make_shared<BodyRoom>(m_server.bodySpool, bodyOwner(), rest);
                if (rest && !room->cover(1)) {
                    return refuseBusy();
                }
                req.body().spoolWithin(std::move(room));
            }
        }
        if (!m_parser->is_done() && text::iequals(text::trim(req[bhttp::field::expect]), "100-continue")) {
            // The body is awaited from the moment it is asked for.
            watch(Watch::Body);
            auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_,
                                                                              req.version());
            bhttp::async_write(m_stream, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                if (ec) {
                    return self->close();
                }
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // Whose account a body's room is taken from: its sender's business, as
    // the route's checks found it, else its peer address.
    std::string bodyOwner() {
        Request header;
        copyHeader(m_parser->get().base(), header);
        header.peerAddress = m_peerAddress;
        header.peerPort = m_peerPort;
        std::string owner = m_server.router.senderAccount(header);
        return owner.empty() ? "address " + m_peerAddress : owner;
    }

    // The body is read as it comes, each read under the idle limit.
    void readBody() {
        if (m_parser->is_done()) {
            unwatch();
            return dispatchRequest();
        }
        watch(Watch::Body);
        bhttp::async_read_some(m_stream, m_buffer, *m_parser,
                               [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                   ++self->m_bodyReads;
                                   self->m_bodyBytes += n;
                                   self->m_waitNode.carried.store(self->m_bodyBytes - self->m_bodyBytesBefore,
                                                                  std::memory_order_relaxed);
                                   if (!ec) {
                                       // Some came after all, even if the cut was on its way.
                                       self->m_idleCut = false;
                                   } else {
                                       self->unwatch();
                                       return self->onReadError(ec);
                                   }
                                   self->readBody();
                               });
    }

    void onReadError(beast::error_code ec) {
        if (ec == boost::system::errc::no_space_on_device) {
            return refuseBusy(); // the body spool has no room for the rest
        }
        if (m_idleCut) {
            return reject(408, "request_timeout", "The request stopped arriving before its end.", true);
        }
        if (ec == bhttp::error::header_limit) {
            // The header was cut off: nothing of it is trusted.
            return reject(431, "headers_too_large", "Request headers are too large.", false);
        }
        if (ec == bhttp::error::body_limit) {
            return reject(413, "request_too_large", "Request body is too large.", true);
        }
        // Any other parse failure is a malformed request; a connection that
        // simply ends (cleanly or mid-request) is closed without an answer.
        if (&ec.category() == &bhttp::make_error_code(bhttp::error::bad_target).category() &&
            ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
            return reject(400, kMalformedCode, kMalformedMessage, m_parser && m_parser->is_header_done());
        }
        close();
    }

    // A busy server's answer, after which the connection closes, once the
    // rest of the body has been dropped.
    void refuseBusy() {
        dropRestOfBody();
        reject(503, kBusyCode, kBusyMessage, true);
    }

    // The request is refused before the rest of its body was read: once the
    // answer is out, that rest is read and dropped, up to its declared length
    // within its route's limit (a chunked body's up to the limit).
    void dropRestOfBody() {
        m_toDrop = 0;
        if (!m_parser || !m_parser->is_header_done() || m_parser->is_done()) {
            return;
        }
        const std::uint64_t seen = (m_bodyBytes - m_bodyBytesAtHeader) + m_buffer.size();
        std::uint64_t rest = m_bodyLimit - std::min(m_bodyLimit, seen);
        if (const auto declared = m_parser->content_length_remaining()) {
            rest = std::min(rest, *declared - std::min<std::uint64_t>(*declared, m_buffer.size()));
        }
        m_toDrop = rest;
    }

    static constexpr std::string_view kMalformedCode = "invalid_request";
    static constexpr std::string_view kMalformedMessage = "The request could not be read.";

    // Answers through the router's global steps (CORS, request id, profile
    // line) on the worker pool, then closes the connection.
    void reject(unsigned status, std::string_view code, std::string_view message, bool headerRead) {
        Request request;
        if (headerRead && m_parser) {
            copyHeader(m_parser->get().base(), request);
            request.headerRead = m_headerReadAt;
        }
        m_parser.reset();
        request.peerAddress = m_peerAddress;
        request.peerPort = m_peerPort;
        net::post(*m_server.workers, [self = shared_from_this(), request = std::move(request), status,
                                      code = std::string(code), message = std::string(message)]() mutable {
            Response response = answerOrFail(
                [&] { return self->m_server.router.reject(std::move(request), status, code, message); });
            if (status == 503) {
                response.headers.set("Retry-After", kBusyRetrySeconds);
            }
            net::post(self->m_stream.get_executor(), [self, response = std::move(response)]() mutable {
                self->write(std::move(response), false, 11, false);
            });
        });
    }

    void dispatchRequest() {
        auto msg = m_parser->release();
        m_parser.reset();
        bool keepAlive = msg.keep_alive();
        unsigned version = msg.version();
        bool head = msg.method() == bhttp::verb::head;

        Request request;
        copyHeader(msg.base(), request);
        request.headerRead = m_headerReadAt;
        try {
            request.body = msg.body().take();
        } catch (const std::exception& e) {
            log::info("[Server] {}", e.what());
            return close();
        }
        request.peerAddress = m_peerAddress;
        request.peerPort = m_peerPort;

        // Routes that never block are answered right here, on the loop, and
        // so is a write while this connection is the loop's only one: it
        // holds up no other. Reads go to the worker pool and back: a long
        // list is streamed, and its writer waits on this loop.
        if (m_server.router.isNonBlocking(request.method, request.target)) {
            Response response = answer(request, keepAlive);
            return write(std::move(response), keepAlive, version, head);
        }
        if (const Admission* admission = m_server.router.admissionFor(request.method, request.target)) {
            // The request waits for its turn here, holding no thread.
            auto held = std::make_shared<Request>(std::move(request));
            (*admission)(*held, [self = shared_from_this(), held, keepAlive, version,
                                 head](std::shared_ptr<AdmissionTicket> ticket) {
                held->admission = std::move(ticket);
                if (held->method == "GET" || held->method == "HEAD") {
                    return self->handOff(std::move(*held), keepAlive, version, head);
                }
                // A write may be answered on its connection's loop.
                net::dispatch(self->m_stream.get_executor(), [self, held, keepAlive, version, head]() {
                    self->run(std::move(*held), keepAlive, version, head);
                });
            });
            return;
        }
        run(std::move(request), keepAlive, version, head);
    }

    // Runs an admitted request: a write on this loop while this connection
    // is its only one, else on the worker pool.
    void run(Request request, bool keepAlive, unsigned version, bool head) {
        const bool read = request.method == "GET" || request.method == "HEAD";
        if (!read && m_loop.claimForWrite()) {
            Response response = answer(request, keepAlive);
            const bool large = response.body.size() >= memory::kLargeAnswerBytes;
            write(std::move(response), keepAlive, version, head);
            if (large) {
                memory::releaseFreeMemory();
            }
            m_loop.releaseWrite();
            return;
        }
        handOff(std::move(request), keepAlive, version, head);
    }

    // Runs the request's handler chain on the worker pool.
    void handOff(Request request, bool keepAlive, unsigned version, bool head) {
        net::post(*m_server.workers, [self = shared_from_this(), request = std::move(request), keepAlive, version,
                                      head]() mutable {
            // A HEAD answer has no body to stream: it is gathered whole.
            std::optional<StreamSink> sink;
            if (!head) {
                sink.emplace(self, keepAlive, version);
            }
            Response response = self->answer(request, keepAlive, sink ? &*sink : nullptr);
            if (response.streamed) {
                net::post(self->m_stream.get_executor(),
                          [self, whole = response.streamEnded, after = std::move(response.afterDelivery)]() mutable {
                              self->queueEnd(whole, std::move(after));
                          });
                return;
            }
            const bool large = response.body.size() >= memory::kLargeAnswerBytes;
            net::post(self->m_stream.get_executor(),
                      [self, response = std::move(response), keepAlive, version, head]() mutable {
                          self->write(std::move(response), keepAlive, version, head);
                      });
            // What a large answer needed on this thread goes back, while the
            // answer is on its way.
            if (large) {
                memory::releaseFreeMemory();
            }
        });
    }

    Response answer(Request& request, bool& keepAlive, BodySink* sink = nullptr) {
        const bool readable = splitTarget(request);
        keepAlive = keepAlive && readable;
        return answerOrFail([&] {
            return readable ? m_server.router.dispatch(std::move(request), sink)
                            : m_server.router.reject(std::move(request), 400, kMalformedCode, kMalformedMessage);
        });
    }

    void write(Response res, bool keepAlive, unsigned version, bool head) {
        m_afterDelivery = std::move(res.afterDelivery);
        if (text::iequals(text::trim(res.headers.get("Connection")), "close")) {
            keepAlive = false;
        }
        unsigned status = res.status;
        if (status < 100 || status > 999) {
            status = 500;
        }
        bool bodyless = status < 200 || status == 204 || status == 304;

        if (res.filePath && !bodyless) {
            bhttp::file_body::value_type file;
            beast::error_code ec;
            file.open(res.filePath->c_str(), beast::file_mode::scan, ec);
            if (!ec) {
                delivered({});
                std::uint64_t size = file.size();
                if (head) {
                    auto out = std::make_shared<bhttp::response<bhttp::empty_body>>();
                    fillHeader(*out, res, status, version, keepAlive);
                    out->content_length(size);
                    return send(out, keepAlive);
                }
                auto out = std::make_shared<bhttp::response<bhttp::file_body>>();
                fillHeader(*out, res, status, version, keepAlive);
                out->body() = std::move(file);
                out->content_length(size);
                return send(out, keepAlive);
            }
            log::info("[Server] cannot open {}: {}", *res.filePath, ec.message());
            res = Response{};
            status = 500;
        }

        if (bodyless) {
            res.body.clear();
        } else if (!res.body.empty() && !res.headers.has("Content-Type")) {
            res.headers.set("Content-Type", "text/plain; charset=utf-8");
        }
        // A body that may not all fit in the connection's buffers may have to
        // wait in the spool: room for all of it and a file are taken before
        // its header goes, and without them the answer is 503. What the
        // socket takes at once goes back right after.
        std::shared_ptr<StreamFlow> spooled;
        if (!head && res.body.size() > kMaxUnsentBytes) {
            if (std::shared_ptr<SpoolClaim> claim = spool().reserve(spoolOwner(res), res.body.size())) {
                spooled = std::make_shared<StreamFlow>();
                spooled->charge(std::move(claim));
                if (!spooled->spool.ready()) {
                    spooled.reset();
                }
            }
            if (!spooled) {
                status = 503;
                res.body = R"({"error":{"code":")" + std::string(kBusyCode) + R"(","message":")" +
                           std::string(kBusyMessage) + R"("}})";
                res.headers.set("Content-Type", "application/json; charset=utf-8");
                res.headers.set("Retry-After", kBusyRetrySeconds);
            }
        }
        std::string header = wholeHeaderText(res, status, version, keepAlive,
                                             bodyless ? std::nullopt : std::optional<std::uint64_t>(res.body.size()));
        if (head || bodyless) {
            res.body.clear();
        }
        sendWhole(std::move(header), std::move(res.body), keepAlive, std::move(spooled));
    }

    // Most answers fit in the socket's send buffer: they are written at once
    // and the next request is awaited without another turn of the loop.
    // What the socket does not take goes on in pieces, and the rest of a
    // large body waits in a temporary file, so that a client that reads
    // slowly or not at all holds little memory.
    // `spooled`, given for a body larger than may wait in memory, holds the
    // file for its rest, with room reserved for all of it: what the rest does
    // not need goes back at once, and the rest's bytes go back as the client
    // takes them.
    void sendWhole(std::string head, std::string body, bool keepAlive, std::shared_ptr<StreamFlow> spooled) {
        const std::size_t headSize = head.size();
        auto& socket = m_stream.socket();
        beast::error_code ec;
        std::size_t written = 0;
        if (!socket.non_blocking()) {
            socket.non_blocking(true, ec);
        }
        if (ec) {
            ec = net::error::would_block; // all of it in pieces
        } else {
            written = net::write(socket, std::array<net::const_buffer, 2>{net::buffer(head), net::buffer(body)}, ec);
        }
        if (!ec) {
            delivered({});
            return sent(keepAlive);
        }
        if (ec != net::error::would_block && ec != net::error::try_again) {
            close();
            return delivered(ec.message());
        }
        m_handed += written;
        beginPieces(Framing::Length, keepAlive);
        if (written < headSize) {
            m_outgoing.push_back({Piece::Body, head.substr(written), 0, nullptr, nullptr});
        }
        std::string_view rest(body);
        rest.remove_prefix(written > headSize ? written - headSize : 0);
        if (rest.size() <= kMaxUnsentBytes) {
            if (!rest.empty()) {
                m_outgoing.push_back({Piece::Body, std::string(rest), 0, nullptr, nullptr});
            }
        } else {
            auto flow = spooled ? std::move(spooled) : std::make_shared<StreamFlow>();
            try {
                const std::uint64_t at = flow->spoolPiece(rest);
                for (std::size_t done = 0; done < rest.size(); done += kFilePieceBytes) {
                    Piece piece{Piece::Spooled, {}, at + done, nullptr, flow};
                    piece.spooledSize = std::min(kFilePieceBytes, rest.size() - done);
                    m_outgoing.push_back(std::move(piece));
                }
            } catch (const std::exception& e) {
                m_streamFailed = true;
                m_streamFailure = e.what();
            }
            if (flow->claim) {
                flow->claim->unreserve();
            }
        }
        m_outgoing.push_back({Piece::End, {}, 0, nullptr, nullptr});
        sendPieces();
    }

    // An answer's header or a file: what the socket does not take at once
    // goes on asynchronously from where the write stopped.
    template <class Message>
    void send(std::shared_ptr<Message> msg, bool keepAlive) {
        using Serializer = bhttp::response_serializer<typename Message::body_type>;
        auto serializer = std::make_shared<Serializer>(*msg);
        beast::error_code ec;
        auto& socket = m_stream.socket();
        if (!socket.non_blocking()) {
            socket.non_blocking(true, ec);
        }
        if (ec) {
            ec = net::error::would_block; // all of it asynchronously
        } else {
            bhttp::write(socket, *serializer, ec);
            if (!ec) {
                return sent(keepAlive);
            }
        }
        if (ec != net::error::would_block && ec != net::error::try_again) {
            return close();
        }
        watch(Watch::Answer);
        bhttp::async_write(m_stream, *serializer,
                           [self = shared_from_this(), msg, serializer, keepAlive](beast::error_code ec, std::size_t n) {
                               self->unwatch();
                               self->m_handed += n;
                               if (ec) {
                                   return self->close();
                               }
                               self->sent(keepAlive);
                           });
    }

    void sent(bool keepAlive) {
        if (!keepAlive) {
            return linger();
        }
        readHeader();
    }

    // Ends our side, then reads and drops what the client still sends for a
    // short while before closing; the rest of a refused body, within its
    // bounds.
    void linger() {
        if (m_toDrop > 0) {
            // Listed first, so that a client that sees our side end finds the
            // connection among those that give way.
            stand(Standing::Dropping);
            beast::error_code ec;
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            return beginDropping();
        }
        stand(Standing::None);
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.expires_after(m_server.options.lingerTime);
        drain();
    }

    void drain() {
        m_stream.async_read_some(net::buffer(scratch()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->close();
            }
            self->drain();
        });
    }

    // Where input that is dropped is read to: one buffer per I/O thread, as
    // a connection's reads run on its loop's thread and their bytes are
    // never looked at.
    static std::array<char, kScratchBytes>& scratch() {
        thread_local std::array<char, kScratchBytes> buffer;
        return buffer;
    }

    // ---- dropping a refused body ----
    //
    // It holds no memory of its own and no thread: each read goes to the
    // loop's scratch buffer. It ends with the declared length, after the
    // drop's time in all, after its silence without a byte, and when a
    // window of the grace after the grace carries less than the least rate.

    void beginDropping() {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        const auto now = Clock::now();
        m_dropDeadline = now + m_server.options.refusedBodyTime;
        m_dropped = 0;
        m_windowStart = now + m_server.options.rateGrace;
        m_windowOpen = false;
        dropMore();
    }

    void dropMore() {
        const auto now = Clock::now();
        if (m_toDrop == 0) {
            // What the client still sends past the route's limit is drained
            // as after any last answer, so that it sees the answer rather
            // than a reset.
            stand(Standing::None);
            m_stream.expires_after(m_server.options.lingerTime);
            return drain();
        }
        if (now >= m_dropDeadline) {
            return close();
        }
        if (const std::size_t rate = m_server.options.minRateBytes; rate != 0 && now >= m_windowStart) {
            if (!m_windowOpen) {
                m_windowOpen = true;
                m_windowStart = now;
                m_windowBase = m_dropped;
            } else if (now - m_windowStart >= m_server.options.rateGrace) {
                const double seconds = std::chrono::duration<double>(now - m_windowStart).count();
                if (static_cast<double>(m_dropped - m_windowBase) < static_cast<double>(rate) * seconds) {
                    return close();
                }
                m_windowStart = now;
                m_windowBase = m_dropped;
            }
        }
        m_stream.expires_after(std::min<Clock::duration>(m_server.options.refusedBodySilence, m_dropDeadline - now));
        auto& buffer = scratch();
        m_stream.async_read_some(net::buffer(buffer.data(), std::min<std::uint64_t>(buffer.size(), m_toDrop)),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec) {
                                         return self->close();
                                     }
                                     self->m_toDrop -= std::min<std::uint64_t>(n, self->m_toDrop);
                                     self->m_dropped += n;
                                     self->dropMore();
                                 });
    }

    void close() {
        m_watch = Watch::Off;
        stand(Standing::None);
        m_watchTimer.cancel();
        m_headerTimer.cancel();
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.socket().close(ec);
    }

    ServerCore& m_server;
    Loop& m_loop;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<bhttp::request_parser<HeldBody>> m_parser;
    // A refused body: its route's limit, the body bytes read when its header
    // was, what is still to be dropped and what has been, and when the drop
    // ends at the latest.
    std::uint64_t m_bodyLimit = 0;
    std::uint64_t m_bodyBytesAtHeader = 0;
    std::uint64_t m_toDrop = 0;
    std::uint64_t m_dropped = 0;
    Clock::time_point m_dropDeadline;
    std::string m_peerAddress;
    unsigned short m_peerPort = 0;
    Clock::time_point m_headerReadAt{}; // when the request's header was read
    // The peer address's entry, held while the connection is.
    Connections::Address& m_address;
    // Waiting for a request's header.
    bool m_readingHeader = false;
    // What the connection is doing, and whether it is in the lists of those
    // that may give way (`m_listedIn`), under the loop's waiting mutex.
    Standing m_standing = Standing::None;
    bool m_listed = false;
    std::size_t m_listedIn = 0;
    // Chosen to give way to a newer connection as `m_evictedAs` (under the
    // loop's waiting mutex), until it has seen to it.
    bool m_evicted = false;
    Standing m_evictedAs = Standing::None;
    WaitNode m_waitNode;
    // When the header awaited must have come whole (`m_headerLate` once it
    // has not).
    net::steady_timer m_headerTimer;
    Clock::time_point m_headerDeadline;
    bool m_headerTimerArmed = false;
    bool m_headerLate = false;
    // An answer's pieces waiting for the socket, the first one being sent
    // when `m_sendingPiece`.
    std::deque<Piece> m_outgoing;
    bool m_sendingPiece = false;
    bool m_streamFailed = false;
    bool m_piecesKeepAlive = false;
    Framing m_framing = Framing::Chunked;
    bool m_lowWaterSet = false;
    // Why the answer was cut, and who waits to know how it went.
    std::string m_streamFailure;
    std::vector<AfterDelivery> m_afterDelivery;
    // The client's progress under the idle limit.
    net::steady_timer m_watchTimer;
    Watch m_watch = Watch::Off;
    bool m_watchArmed = false;
    bool m_idleCut = false;
    std::string m_cutText; // why the client was cut off
    std::uint64_t m_watchMark = 0;
    Clock::time_point m_lastProgress;
    // The window in which the least rate is measured, from `m_windowBase`
    // bytes carried (open once the grace is over).
    Clock::time_point m_windowStart;
    bool m_windowOpen = false;
    std::uint64_t m_windowBase = 0;
    // The bytes carried at the last turn, and the most carried in one turn.
    std::uint64_t m_lastCarried = 0;
    std::uint64_t m_biggestStep = 0;
    std::uint64_t m_headerBytes = 0; // of a header that has begun to come
    std::uint64_t m_bodyReads = 0;
    std::uint64_t m_bodyBytes = 0;
    std::uint64_t m_bodyBytesBefore = 0; // of earlier bodies, when this one's watch began
    std::uint64_t m_handed = 0; // bytes of answers the socket took
};

bool StreamSink::begin(const Response& head) {
    // While the answer is written, its owner's whole share counts against
    // the spool, so that the answer is never cut for room others took, and
    // past that share it takes the idle room beside a share kept free: a
    // client that reads gets the whole list however far the writer runs
    // ahead. A spool without room for the share, or for the owner's next list
    // beside the one kept free, is told so before the header.
    std::shared_ptr<SpoolClaim> claim = m_session->spool().stream(m_session->spoolOwner(head), kMaxUnsentBytes);
    if (!claim) {
        return false;
    }
    m_flow->charge(std::move(claim));
    net::post(m_session->executor(), [session = m_session, head, keepAlive = m_keepAlive, version = m_version,
                                      flow = m_flow]() mutable {
        session->queueHead(std::move(head), keepAlive, version, std::move(flow));
    });
    return true;
}

void StreamSink::write(std::string piece) {
    // An empty chunk would end the body.
    if (piece.empty()) {
        return;
    }
    {
        std::lock_guard lock(m_flow->mutex);
        if (m_flow->failed) {
            throw std::runtime_error("the client closed the connection");
        }
        if (m_flow->unsent < kMaxUnsentBytes) {
            m_flow->unsent += piece.size();
            net::post(m_session->executor(), [session = m_session, piece = std::move(piece), flow = m_flow]() mutable {
                session->queuePiece(std::move(piece), std::move(flow));
            });
            return;
        }
    }
    // The client is behind: the piece waits in the file and the writer goes
    // on. Only this thread writes the file.
    const std::uint64_t offset = m_flow->spoolPiece(piece);
    net::post(m_session->executor(), [session = m_session, offset, size = piece.size(), flow = m_flow]() mutable {
        session->queueSpooled(offset, size, std::move(flow));
    });
}

bool transientAcceptError(const beast::error_code& ec) {
    return ec == net::error::connection_aborted || ec == net::error::no_descriptors ||
           ec == net::error::no_buffer_space || ec == net::error::no_memory ||
           ec == boost::system::errc::too_many_files_open_in_system || ec == net::error::connection_reset ||
           ec == net::error::try_again || ec == net::error::interrupted;
}

// Moves an accepted connection to the loop it was given; false, with the
// connection closed, when it cannot.
bool moveToLoop(tcp::socket& socket, Loop& loop) {
    beast::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    const auto handle = ec ? -1 : socket.release(ec);
    if (ec) {
        return false;
    }
    tcp::socket moved(loop.ioc);
    moved.assign(protocol, handle, ec);
    if (ec) {
        ::close(handle);
        return false;
    }
    socket = std::move(moved);
    return true;
}

} // namespace

struct Server::Impl : ServerCore {
    using ServerCore::ServerCore;
};

void ServerCore::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

Loop& ServerCore::place() {
    for (;;) {
        Loop* best = nullptr;
        std::size_t bestState = 0;
        for (Loop& loop : loops) {
            const std::size_t state = loop.state.load(std::memory_order_relaxed);
            if (loop.handlesWrites && state == 0) {
                best = &loop;
                bestState = state;
                break;
            }
            if ((state & Loop::kBusy) == 0 && (best == nullptr || state < bestState)) {
                best = &loop;
                bestState = state;
            }
        }
        // The first loop never handles a write, so one is always free.
        if (best->state.compare_exchange_weak(bestState, bestState + Loop::kConnection, std::memory_order_acq_rel)) {
            return *best;
        }
    }
}

void ServerCore::onAccept(beast::error_code ec, tcp::socket socket) {
    if (ec) {
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
        }
        if (transientAcceptError(ec)) {
            // Out of descriptors and the like: the connection that has waited
            // longest for a request gives way, and the accept is tried again
            // after a little while, backing off up to one second while none
            // gives way.
            bool freed = false;
            if (ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system) {
                std::lock_guard lock(connections.mutex);
                freed = evictLocked(nullptr);
            }
            retryDelay = retryDelay.count() == 0 || freed ? std::chrono::milliseconds(5)
                                                          : std::min(retryDelay * 2, std::chrono::milliseconds(1000));
            retryTimer.expires_after(retryDelay);
            retryTimer.async_wait([this](beast::error_code ec) {
                if (!ec) {
                    accept();
                }
            });
            return;
        }
        fail(ec);
        return;
    }
    retryDelay = std::chrono::milliseconds(0);
    beast::error_code ignored;
    std::string address;
    unsigned short peerPort = 0;
    if (auto remote = socket.remote_endpoint(ignored); !ignored) {
        auto addr = remote.address();
        if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
            addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
        }
        address = addr.to_string();
        peerPort = remote.port();
    }
    Connections::Address* entry = admit(address);
    if (entry == nullptr) {
        socket.close(ignored);
        accept();
        return;
    }
    socket.set_option(tcp::no_delay(true), ignored);
    Loop& loop = place();
    if (&loop != &loops[0] && !moveToLoop(socket, loop)) {
        // Counted out as a session would be.
        {
            std::lock_guard lock(connections.mutex);
            --connections.held;
            if (--entry->held == 0) {
                connections.addresses.erase(address);
            }
        }
        loop.leave();
        accept();
        return;
    }
    std::make_shared<Session>(*this, loop, std::move(socket), std::move(address), peerPort, *entry)->start();
    accept();
}

Connections::Address* ServerCore::admit(const std::string& address) {
    std::lock_guard lock(connections.mutex);
    Connections::Address& mine = connections.addresses[address];
    if (mine.waiting.empty()) {
        mine.waiting.resize(loops.size());
    }
    if (options.connectionsPerAddress != 0 && mine.held >= options.connectionsPerAddress && !evictLocked(&mine)) {
        if (mine.held == 0) {
            connections.addresses.erase(address);
        }
        return nullptr;
    }
    if (connections.held >= options.maxConnections && !evictLocked(nullptr)) {
        if (mine.held == 0) {
            connections.addresses.erase(address);
        }
        return nullptr;
    }
    ++connections.held;
    ++mine.held;
    return &mine;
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
        // A session on its way out is gone already.
        if (auto session = chosen->weak_from_this().lock()) {
            net::post(session->executor(), [session] { session->evict(); });
            return true;
        }
    }
}

void ServerCore::fail(std::error_code ec) {
    {
        std::lock_guard lock(mutex);
        if (!failure) {
            failure = ec;
        }
    }
    stopLoops();
}

Server::Server(const Router& router, ServerOptions options)
    : m_impl(std::make_unique<Impl>(router, std::move(options))) {}

Server::~Server() {
    stop();
    m_impl->workers->join();
}

std::error_code Server::listen(const std::string& address, unsigned short port) {
    boost::system::error_code ec;
    auto addr = net::ip::make_address(address, ec);
    if (ec) {
        return ec;
    }
    tcp::endpoint endpoint(addr, port);
    tcp::acceptor& acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        return ec;
    }
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (!ec) {
        m_impl->boundPort = acceptor.local_endpoint(ec).port();
    }
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return ec;
    }
    return {};
}

unsigned short Server::port() const {
    return m_impl->boundPort;
}

std::uint64_t Server::bodySpoolHeld() const {
    return m_impl->bodySpool->held();
}

SpoolUse Server::spoolUse() const {
    const SpoolShares::Use use = m_impl->spool->use();
    return SpoolUse{.spooled = use.spooled,
                    .reserved = use.reserved,
                    .committed = use.committed,
                    .owners = use.owners,
                    .writing = use.writing};
}

void Server::start() {
    net::dispatch(m_impl->acceptor.get_executor(), [impl = m_impl.get()] { impl->accept(); });
    for (Loop& loop : m_impl->loops) {
        m_impl->threads.emplace_back([&loop] { loop.ioc.run(); });
    }
}

std::error_code Server::run() {
    net::dispatch(m_impl->acceptor.get_executor(), [impl = m_impl.get()] { impl->accept(); });
    std::vector<std::thread> extra;
    for (std::size_t i = 1; i < m_impl->loops.size(); ++i) {
        extra.emplace_back([&loop = m_impl->loops[i]] { loop.ioc.run(); });
    }
    m_impl->loops[0].ioc.run();
    m_impl->stopLoops();
    for (auto& t : extra) {
        t.join();
    }
    std::lock_guard lock(m_impl->mutex);
    return m_impl->failure;
}

void Server::stop() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    net::post(m_impl->acceptor.get_executor(), [impl = m_impl.get()] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
        impl->retryTimer.cancel();
    });
    m_impl->stopLoops();
    for (auto& t : m_impl->threads) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) {
            t.join();
        }
    }
    m_impl->threads.clear();
}

} // namespace veltmark::http
