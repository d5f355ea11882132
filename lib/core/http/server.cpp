// HTTP/1.1 server over Beast. Each I/O thread runs an event loop of its own,
// and a connection stays on the loop it was given, so its reads, its writes
// and the answers handled on the loop stay on one thread. Routes that never
// block are answered on the loop. A write is handled on the loop too while its
// connection is the loop's only one, so a lone till's sale costs no hand-off
// between threads; the first loop, which accepts, never does this. Reads and
// every other write go to the worker pool, so that handlers blocked on the
// database never hold up the reading and writing of other connections.
// A streamed answer's writer never waits for its client either: its pieces
// wait in a temporary file and go out once it is written whole, so the worker
// and its database connection go back at once, and a 200 is never cut for
// room (an answer that runs out of it is 503 before its header). The rest of a large whole answer that the client has not taken at
// once waits in such a file too, and so does a large request body beyond its
// first part while it arrives. The spool counts bytes: each business (or peer
// address) holds what its answers really spooled and reserved, within its
// share (a list being written also in the room no one holds, beside a share
// kept free), and a large answer that finds no room is 503 before its header.
// Room held past a share is lent: a business that needs room within its own
// share takes it back from others' unread answers past their shares, which
// are cut, and a list waits, before its turn, for lent room still being read.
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
//
// The listener and the loops are here; a connection is a `Session`
// (session.hpp), and the parts it is made of have files of their own.
#include "lib/core/http/server.hpp"

#include "lib/core/http/session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltmark::http {
namespace detail {
namespace {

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

ServerCore::ServerCore(const Router& r, ServerOptions o)
    : router(r), options(std::move(o)), loops(std::max<std::size_t>(1, options.ioThreads)),
      acceptor(loops[0].ioc), retryTimer(loops[0].ioc),
      workers(std::make_unique<net::thread_pool>(std::max<std::size_t>(1, options.workerThreads))),
      ledger(options.ledger ? options.ledger : std::make_shared<BusinessLedger>()),
      spool(std::make_shared<SpoolShares>(options.spoolBytes, options.spoolShareBytes, ledger)),
      bodySpool(makeBodySpool(options.bodySpoolBytes, ledger)) {
    if (options.maxConnections == 0) {
        options.maxConnections = defaultMaxConnections();
    }
    for (std::size_t i = 0; i < loops.size(); ++i) {
        loops[i].index = i;
        loops[i].handlesWrites = i != 0;
    }
    for (Loop& loop : loops) {
        guards.emplace_back(loop.ioc.get_executor());
        // A loop's reactor, which holds descriptors of its own, is made now
        // rather than with the first connection placed on the loop: out of
        // descriptors, making it would throw and end the server.
        net::steady_timer made(loop.ioc);
    }
}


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
    // Every answer, a file's too, leaves only a bounded part of itself unsent
    // in the system's buffers: the rest waits in the server, counted.
    const int lowWater = kNotSentLowWater;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
    // The system stamps what comes with when it came: a request is timed
    // from its arrival, however long it waited to be read.
    const int stamps = 1;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &stamps, sizeof stamps);
    if (options.sendBufferBytes != 0) {
        socket.set_option(net::socket_base::send_buffer_size(static_cast<int>(options.sendBufferBytes)), ignored);
    }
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

void ServerCore::fail(std::error_code ec) {
    {
        std::lock_guard lock(mutex);
        if (!failure) {
            failure = ec;
        }
    }
    stopLoops();
}

} // namespace detail

struct Server::Impl : detail::ServerCore {
    using detail::ServerCore::ServerCore;
};

Server::Server(const Router& router, ServerOptions options)
    : m_impl(std::make_unique<Impl>(router, std::move(options))) {}

Server::~Server() {
    stop();
    m_impl->workers->join();
}

std::error_code Server::listen(const std::string& address, unsigned short port) {
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(address, ec);
    if (ec) {
        return ec;
    }
    boost::asio::ip::tcp::endpoint endpoint(addr, port);
    boost::asio::ip::tcp::acceptor& acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        return ec;
    }
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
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
                    .writing = use.writing,
                    .paused = m_impl->pausedAnswers.load()};
}

void Server::start() {
    boost::asio::dispatch(m_impl->acceptor.get_executor(), [impl = m_impl.get()] { impl->accept(); });
    for (detail::Loop& loop : m_impl->loops) {
        m_impl->threads.emplace_back([&loop] { loop.ioc.run(); });
    }
}

std::error_code Server::run() {
    boost::asio::dispatch(m_impl->acceptor.get_executor(), [impl = m_impl.get()] { impl->accept(); });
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
    boost::asio::post(m_impl->acceptor.get_executor(), [impl = m_impl.get()] {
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
