// Reading a request: its header within the header limit, the route's checks
// before any of its body is read, the body with its room in the body spool,
// and refusals; then lingering after the last answer, and reading and
// dropping the rest of a refused body.
#include "lib/core/http/session.hpp"

#include "lib/core/support/text.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

namespace veltmark::http::detail {
namespace {

// How long ago the system took the last bytes that came on the socket, in
// its ticks of a few milliseconds: for a header that came with the request
// before it, whose own stamp is gone. Zero where the system does not tell.
Clock::duration sinceLastInput(int socket) {
#if defined(TCP_INFO)
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
        return std::chrono::milliseconds(info.tcpi_last_data_recv);
    }
#endif
    (void)socket;
    return Clock::duration::zero();
}

// The steady clock's time of the system's stamp; none for a stamp the wall
// clock, set meanwhile, puts in the future or before the connection could
// have been made.
std::optional<Clock::time_point> stampedAt(const timespec& stamp) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto steadyNow = Clock::now();
    const auto ago =
        std::chrono::seconds(now.tv_sec - stamp.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
    if (ago < Clock::duration::zero() || ago > std::chrono::hours(1)) {
        return std::nullopt;
    }
    return steadyNow - std::chrono::duration_cast<Clock::duration>(ago);
}

// The socket as the header's reader reads it. Each read takes what has come
// in one call; the one that brings a request's first bytes (nothing of it in
// the buffer yet) takes with them the system's stamp of when they came
// (every connection asks for stamps from its start). So a header that waited
// while the connection was busy (behind the answer before it, or before its
// connection was taken) counts from when it came, at no cost of its own. The
// stamp is the latest of the packets the read took: a request that came
// whole in one is timed from its arrival, one that came in parts from its
// first read's last part. Each read also tells whether it left the socket
// empty: it found nothing, or took less than it had room for.
class StampedReads {
public:
    StampedReads(tcp::socket& socket, const beast::flat_buffer& buffer, std::optional<Clock::time_point>& came,
                 bool& emptied)
        : m_socket(socket), m_buffer(buffer), m_came(came), m_emptied(emptied) {}

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        beast::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) {
            throw beast::system_error(ec);
        }
        return n;
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
        ec = {};
        std::array<iovec, 8> parts{};
        std::size_t count = 0;
        std::size_t room = 0;
        for (auto it = net::buffer_sequence_begin(buffers);
             it != net::buffer_sequence_end(buffers) && count < parts.size(); ++it) {
            const net::mutable_buffer part(*it);
            if (part.size() != 0) {
                parts[count++] = iovec{part.data(), part.size()};
                room += part.size();
            }
        }
        if (count == 0) {
            return 0;
        }
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = count;
#if defined(SO_TIMESTAMPNS) && defined(SCM_TIMESTAMPNS)
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        const bool stamp = !m_came && m_buffer.size() == 0;
        if (stamp) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
#endif
        ssize_t n = 0;
        do {
            n = ::recvmsg(m_socket.native_handle(), &message, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const bool empty = errno == EAGAIN || errno == EWOULDBLOCK;
            m_emptied = empty;
            ec = empty ? beast::error_code(net::error::would_block)
                       : beast::error_code(errno, beast::system_category());
            return 0;
        }
        m_emptied = static_cast<std::size_t>(n) < room;
        if (n == 0) {
            ec = net::error::eof;
            return 0;
        }
#if defined(SO_TIMESTAMPNS) && defined(SCM_TIMESTAMPNS)
        if (stamp) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at{};
                    std::memcpy(&at, CMSG_DATA(c), sizeof at);
                    m_came = stampedAt(at);
                }
            }
        }
#endif
        return static_cast<std::size_t>(n);
    }

private:
    tcp::socket& m_socket;
    const beast::flat_buffer& m_buffer;
    std::optional<Clock::time_point>& m_came;
    bool& m_emptied;
};

} // namespace

void Session::readHeader() {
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
    m_header = HeaderWait::Awaited;
    m_headerBytes = 0;
    m_headerCame.reset();
    stand(Standing::Idle);
    if (!m_headerTimerArmed) {
        armHeaderTimer();
    }
    // Until the header is read, the connection has either one read or one
    // wait for input on its way, never both.
    if (m_buffer.size() == 0 && m_inputEmptied && m_requestWaited) {
        // The last request had to be waited for, and its read took all
        // there was: the next one is waited for at once, without a read
        // that would most likely find nothing first.
        return awaitInput();
    }
    // Else the request is looked for with a read on the loop's next turn.
    // By then a busy server mostly finds the client's next request there,
    // and a read that finds it costs less than starting a wait for it.
    // And a client that sends many requests at once does not have them
    // answered ever deeper in this call.
    m_requestWaited = false;
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->awaitHeader(); });
}

// Reads the header from what has come, and else waits for the socket to
// have more.
void Session::awaitHeader() {
    if (m_header == HeaderWait::Late) {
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
    // A request whose first bytes are still the system's is timed from when
    // they came, to the system's own stamp, taken with them.
    StampedReads reads(socket, m_buffer, m_headerCame, m_inputEmptied);
    bhttp::read_header(reads, m_buffer, *m_parser, ec);
    if (ec == net::error::would_block || ec == net::error::try_again) {
        m_requestWaited = true;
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
    // A request that was there before the wait for it began (a client
    // sending again as soon as it is answered) is looked for with a read
    // again next time.
    if (m_requestWaited && m_headerCame && *m_headerCame <= m_inputAwaitedAt) {
        m_requestWaited = false;
    }
    onHeader(ec);
}

// Waits for input once a read left the socket empty. The wait is a read
// that only looks (into the loop's scratch buffer, leaving the bytes and
// their stamp to the header's own read): the event loop starts it with one
// look and no call to have the system watch the socket again, since input
// that comes after a read that emptied the socket is signalled anew. (A
// bare wait for input has the system look at the socket again each time:
// one more system call per request.) It ends on the loop's next turn at
// the earliest.
void Session::awaitInput() {
    m_inputAwaitedAt = Clock::now();
    m_stream.socket().async_receive(net::buffer(scratch()), tcp::socket::message_peek,
                                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                        if (ec == net::error::operation_aborted) {
                                            return self->onHeader(self->m_header == HeaderWait::Late ? beast::error::timeout
                                                                                                    : ec);
                                        }
                                        // Input came, or the end or a failure: the
                                        // header's read takes it and tells which.
                                        self->awaitHeader();
                                    });
}

// The header limit's timer runs while connections are kept: a request
// moves the deadline on, and the timer, when it comes, waits on for it.
void Session::armHeaderTimer() {
    m_headerTimerArmed = true;
    m_headerTimer.expires_at(m_headerDeadline);
    // The timer does not keep the connection: one that has ended goes at once.
    m_headerTimer.async_wait([weak = weak_from_this()](beast::error_code ec) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->m_headerTimerArmed = false;
        if (ec || self->m_header == HeaderWait::None) {
            return; // the next wait for a header arms it again
        }
        if (Clock::now() < self->m_headerDeadline) {
            return self->armHeaderTimer();
        }
        self->m_header = HeaderWait::Late;
        beast::error_code ignored;
        self->m_stream.socket().cancel(ignored);
    });
}

void Session::onHeader(beast::error_code ec) {
    m_header = HeaderWait::None;
    // A body, or a refused request's rest, is read by the event loop's own
    // reads: only the header's read tells whether it left the socket empty.
    if (ec || !m_parser->is_done()) {
        m_inputEmptied = false;
    }
    m_watch = Watch::Off;
    stand(Standing::None);
    if (ec == beast::error::timeout) {
        return close(); // the header did not come whole in time
    }
    if (ec) {
        return onReadError(ec);
    }
    m_headerReadAt = m_headerCame ? std::min(*m_headerCame, Clock::now())
                                  : Clock::now() - sinceLastInput(m_stream.socket().native_handle());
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
    // read: a request they refuse is answered at once, and once the
    // answer is out the rest of its body is read and dropped, within its
    // bounds (dropRestOfBody), so that a client still sending sees it.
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
void Session::readChecked() {
    auto& req = m_parser->get();
    m_body = BodyStage::Unasked;
    m_roomDeadline.reset();
    // Beyond its first part the body waits in the body spool, in its
    // sender's account, taking room as its bytes come: the first step
    // of a body of known length is taken now, once its sender passed the
    // route's checks and before any of it is read, and a chunked body's
    // as its chunks come. A body that finds none waits for room lent to
    // another sender to come back, else is refused as a busy server's.
    if (!m_parser->is_done()) {
        const auto length = m_parser->content_length();
        if (!length || *length > HeldBody::kMemoryBytes) {
            std::optional<std::uint64_t> rest;
            if (length) {
                rest = *length - HeldBody::kMemoryBytes;
            }
            auto room = std::make_shared<BodyRoom>(m_server.bodySpool, bodyOwner(), rest);
            // What it holds past its sender's share is lent: asked back,
            // the body is answered 503, its own sender's, and its room
            // goes back at once.
            room->hold().giveWayWith([weak = weak_from_this(), serial = ++m_bodySerial] {
                if (const auto self = weak.lock()) {
                    net::post(self->m_stream.get_executor(), [self, serial] { self->giveWay(serial); });
                }
            });
            m_bodyRoom = room;
            req.body().spoolWithin(room);
            if (rest && !room->cover(1)) {
                return lackRoom();
            }
        }
    }
    startBody();
}

// The body is asked for when its client waits to be, and read.
void Session::startBody() {
    m_body = BodyStage::Asked;
    auto& req = m_parser->get();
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

// The room the body needs in its sender's account for what it holds and
// what waits in the buffer: in the steps its room takes, never past its
// declared length. Before its first byte, its first step.
std::uint64_t Session::roomWanted() {
    const std::uint64_t inMemory = HeldBody::kMemoryBytes;
    const std::uint64_t body = m_parser->get().body().size();
    const std::uint64_t bytes =
        m_body != BodyStage::Unasked ? body + m_buffer.size() - std::min(body, inMemory) : 1;
    constexpr std::uint64_t step = BodyRoom::kStepBytes;
    std::uint64_t wanted = (bytes + step - 1) / step * step;
    if (const auto length = m_parser->content_length()) {
        wanted = std::min(wanted, std::max(bytes, *length - std::min(*length, inMemory)));
    }
    return wanted;
}

// The body found no room for what comes next. While room lent past
// another sender's share is being given back, it waits for it, holding
// what it has and no thread, for at most the wait; else it is answered
// 503.
void Session::lackRoom() {
    const auto room = m_bodyRoom.lock();
    const auto now = Clock::now();
    if (!m_roomDeadline) {
        m_roomDeadline = now + m_server.options.bodyRoomWait;
    }
    if (!room || m_body == BodyStage::GivingWay || now >= *m_roomDeadline) {
        return refuseBusy();
    }
    const std::uint64_t wanted = roomWanted();
    if (room->hold().growTo(wanted)) {
        m_roomDeadline.reset();
        return m_body == BodyStage::Unasked ? startBody() : readBody();
    }
    auto onRoom = std::make_shared<std::function<void()>>([weak = weak_from_this(), serial = m_bodySerial] {
        if (const auto self = weak.lock()) {
            net::post(self->m_stream.get_executor(), [self, serial] { self->roomCame(serial); });
        }
    });
    switch (room->hold().awaitRoom(wanted, onRoom)) {
    case Room::Free:
        // Freed meanwhile: taken on the loop's next turn.
        m_roomWaiter = std::move(onRoom);
        net::post(m_stream.get_executor(), [self = shared_from_this(), serial = m_bodySerial] {
            self->roomCame(serial);
        });
        return;
    case Room::Coming:
        m_roomWaiter = std::move(onRoom);
        m_roomTimer.expires_at(*m_roomDeadline);
        m_roomTimer.async_wait([self = shared_from_this(), serial = m_bodySerial](beast::error_code ec) {
            if (!ec) {
                self->roomCame(serial);
            }
        });
        return;
    case Room::None:
        return refuseBusy();
    }
}

// Some room came back, or the wait for it is over.
void Session::roomCame(std::uint64_t serial) {
    if (serial != m_bodySerial || !m_roomWaiter) {
        return;
    }
    m_roomWaiter.reset();
    m_roomTimer.cancel();
    lackRoom();
}

// The body's room past its sender's share is asked back for another
// sender: the body is answered 503, as a busy server's, once the read
// under way ends, and the rest of it is dropped.
void Session::giveWay(std::uint64_t serial) {
    if (serial != m_bodySerial || !m_parser || m_parser->is_done() || m_body == BodyStage::GivingWay) {
        return;
    }
    const BodyStage was = std::exchange(m_body, BodyStage::GivingWay);
    if (was == BodyStage::Reading) {
        beast::error_code ignored;
        m_stream.socket().cancel(ignored);
    } else if (m_roomWaiter) {
        m_roomWaiter.reset();
        m_roomTimer.cancel();
        refuseBusy();
    }
    // Else the body is refused where its reading goes on.
}

// Whose account a body's room is taken from: its sender's business, as
// the route's checks found it, else its peer address.
std::string Session::bodyOwner() {
    Request header;
    copyHeader(m_parser->get().base(), header);
    header.peerAddress = m_peerAddress;
    header.peerPort = m_peerPort;
    std::string owner = m_server.router.senderAccount(header);
    return owner.empty() ? "address " + m_peerAddress : owner;
}

// The body is read as it comes, each read under the idle limit.
void Session::readBody() {
    if (m_parser->is_done()) {
        unwatch();
        return dispatchRequest();
    }
    if (m_body == BodyStage::GivingWay) {
        unwatch();
        return refuseBusy();
    }
    watch(Watch::Body);
    // A read that finds no room can be taken up again only where the body
    // had filled its memory part before it: what that read took is then
    // all in the file, or not taken.
    m_memoryFilled = m_parser->get().body().size() >= HeldBody::kMemoryBytes;
    m_body = BodyStage::Reading;
    bhttp::async_read_some(m_stream, m_buffer, *m_parser,
                           [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               if (self->m_body == BodyStage::Reading) {
                                   self->m_body = BodyStage::Asked;
                               }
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

void Session::onReadError(beast::error_code ec) {
    if (m_body == BodyStage::GivingWay) {
        return refuseBusy(); // its room was asked back for another sender
    }
    if (ec == boost::system::errc::no_space_on_device) {
        // The body spool has no room for the rest.
        return m_memoryFilled ? lackRoom() : refuseBusy();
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
void Session::refuseBusy() {
    dropRestOfBody();
    reject(503, kBusyCode, kBusyMessage, true);
}

// The request is refused before the rest of its body was read: once the
// answer is out, that rest is read and dropped, up to its declared length
// within its route's limit (a chunked body's up to the limit).
void Session::dropRestOfBody() {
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

// Answers through the router's global steps (CORS, request id, profile
// line) on the worker pool, then closes the connection.
void Session::reject(unsigned status, std::string_view code, std::string_view message, bool headerRead) {
    Request request;
    if (headerRead && m_parser) {
        copyHeader(m_parser->get().base(), request);
        request.headerRead = m_headerReadAt;
    }
    m_parser.reset();
    request.peerAddress = m_peerAddress;
    request.peerPort = m_peerPort;
    request.onConnection = true;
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

// Ends our side, then reads and drops what the client still sends for a
// short while before closing; the rest of a refused body, within its
// bounds.
void Session::linger() {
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

void Session::drain() {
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
std::array<char, Session::kScratchBytes>& Session::scratch() {
    thread_local std::array<char, kScratchBytes> buffer;
    return buffer;
}

void Session::beginDropping() {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    const auto now = Clock::now();
    m_dropDeadline = now + m_server.options.refusedBodyTime;
    m_dropped = 0;
    m_windowStart = now + m_server.options.rateGrace;
    m_windowOpen = false;
    dropMore();
}

void Session::dropMore() {
    const auto now = Clock::now();
    if (m_toDrop == 0) {
        // What the client still sends past the route's limit is drained as
        // after any last answer, so that it sees the answer rather than a
        // reset.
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
} // namespace veltmark::http::detail
