// A connection's life around its requests: counted in and out of the
// connections held, started, closed, and each request it reads run by the
// router, on its loop or on the worker pool.
#include "lib/core/http/session.hpp"

#include "lib/core/support/memory.hpp"
#include "lib/core/support/text.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace veltmark::http::detail {

// A connection counted in by `ServerCore::admit`.
Session::Session(ServerCore& server, Loop& loop, tcp::socket socket, std::string peerAddress, unsigned short peerPort,
                 Connections::Address& address)
    : m_server(server), m_loop(loop), m_stream(std::move(socket)), m_peerAddress(std::move(peerAddress)),
      m_peerPort(peerPort), m_address(address), m_headerTimer(m_stream.get_executor()),
      m_watchTimer(m_stream.get_executor()), m_roomTimer(m_stream.get_executor()) {
    m_waitNode.session = this;
    // Room for a whole ordinary request, so that it is read at once and
    // not in pieces of 512 bytes, each a turn of the I/O threads.
    m_buffer.reserve(kReadBufferBytes);
}

Session::~Session() {
    // An answer still on its way when the connection went (the server
    // stopping) is reported cut, so that its lines are not lost. A paused
    // writer it held goes with it.
    if (m_live) {
        m_live->writer.reset();
    }
    m_live.reset();
    delivered("the connection ended before the answer was out");
    stand(Standing::None);
    countOut();
}

// A connection counts among those held while its socket is open: closed, it
// leaves room for a new one at once, though work of its request (a turn
// waited for, a handler running) still holds it.
void Session::countOut() {
    if (m_countedOut) {
        return;
    }
    m_countedOut = true;
    bool release = false;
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

void Session::start() {
    stand(Standing::Idle);
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void Session::dispatchRequest() {
    auto msg = m_parser->release();
    m_parser.reset();
    bool keepAlive = msg.keep_alive();
    unsigned version = msg.version();
    bool head = msg.method() == bhttp::verb::head;

    Request request;
    copyHeader(msg.base(), request);
    request.headerRead = m_headerReadAt;
    request.onConnection = true;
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
    // list is written there, and its pieces are sent from this loop as they
    // come.
    if (m_server.router.isNonBlocking(request.method, request.target)) {
        Response response = answer(request, keepAlive);
        return write(std::move(response), keepAlive, version, head);
    }
    if (m_server.router.admissionFor(request.method, request.target) != nullptr) {
        auto held = std::make_shared<Request>(std::move(request));
        // Until its turn comes the request holds nothing but its connection,
        // which its client may leave meanwhile (`watchClientGone`).
        m_awaitingTurn = true;
        if (held->method == "GET" && m_server.options.spoolWait.count() > 0 &&
            m_server.router.hasOwnAdmission(held->method, held->target)) {
            awaitRoom(std::move(held), keepAlive, version, head, Clock::now() + m_server.options.spoolWait);
        } else {
            admit(std::move(held), keepAlive, version, head);
        }
        if (m_awaitingTurn) {
            watchOnceWaited();
        }
        return;
    }
    run(std::move(request), keepAlive, version, head);
}

// A list of a business within its share, which would find the spool's
// room lent to others and still held by answers being read or written, waits
// here for that room to come back, holding nothing but its connection; so
// does a long list that finds no place for its moment (`listHold`), woken
// once a place is given back: it must not wait in its turn, which the paused
// lists that hold the places may need to end. Then it takes its turn, as it
// does at once when there is room (or none to wait for), or once the wait is
// over.
void Session::awaitRoom(std::shared_ptr<Request> held, bool keepAlive, unsigned version, bool head,
                        Clock::time_point until) {
    const std::string business = text::trimmed(held->headers.get("X-Business-ID"));
    const std::string owner = business.empty() ? "address " + m_peerAddress : "business " + business;
    held->waitUntil = until;
    if (Clock::now() < until) {
        // Woken on the connection's own thread, while the connection lasts.
        auto wake = spool().newcomerWake([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                net::post(self->m_stream.get_executor(), [self] { self->listRoomCame(); });
            }
        });
        // Parks the list until `wake` or `until`, then asks again.
        auto park = [&] {
            m_listRoomWaiter = std::move(wake);
            // A new wait: the room the last one was woken for is not its own.
            held->roomPromised.reset();
            m_listRoomStep = [self = shared_from_this(), held = std::move(held), keepAlive, version, head,
                              until](std::shared_ptr<std::function<void()>> woken) mutable {
                held->roomPromised = std::move(woken);
                self->awaitRoom(std::move(held), keepAlive, version, head, until);
            };
            m_roomTimer.expires_at(until);
            m_roomTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec) {
                    self->listRoomCame();
                }
            });
        };
        // One that found no room once its turn came waits for room given
        // back, whoever held it: at once only when room is free, and not
        // twice in a row.
        const SpoolShares::Refused refused = !std::exchange(held->lackedRoom, false) ? SpoolShares::Refused::No
                                             : held->lookedAtOnce ? SpoolShares::Refused::Waits
                                                                  : SpoolShares::Refused::MayLookAtOnce;
        const SpoolShares::Room room = spool().roomForList(owner, kMaxUnsentBytes, wake, refused);
        held->lookedAtOnce = refused != SpoolShares::Refused::No && room == SpoolShares::Room::Now;
        if (room == SpoolShares::Room::Later) {
            park();
            return;
        }
        // With room, a list that needs a place of the keeper of moments
        // waits for one the same way, up to the same time.
        if (m_server.options.listHold && held->held == nullptr) {
            ServerOptions::ListHold hold = m_server.options.listHold(*held, wake);
            if (hold.wait) {
                held->waitedForHold = true;
                park();
                return;
            }
            held->held = std::move(hold.take);
        }
    }
    admit(std::move(held), keepAlive, version, head);
}

// A list that found no room or no place once its turn came, nothing of it
// sent, waits again as it did before its turn, up to the same time.
void Session::waitAgain(std::shared_ptr<Request> held, bool keepAlive, unsigned version, bool head) {
    if (m_closed) {
        return;
    }
    m_awaitingTurn = true;
    const Clock::time_point until = held->waitUntil;
    awaitRoom(std::move(held), keepAlive, version, head, until);
    if (m_awaitingTurn) {
        watchOnceWaited();
    }
}

// Room came back for the waiting list, or its wait is over: it looks again.
void Session::listRoomCame() {
    if (!m_listRoomStep) {
        return;
    }
    auto step = std::move(m_listRoomStep);
    m_listRoomStep = nullptr;
    // Its wake stays held by the request: the room it was woken for stays
    // promised to it until its first piece holds it.
    auto woken = std::move(m_listRoomWaiter);
    m_roomTimer.cancel();
    step(std::move(woken));
}

namespace {
// The connection whose request this thread is admitting: a read granted its
// turn at once, within the admission's call, is handed to the workers
// without another pass through the loop. (A write, answered on the loop, is
// always posted: its handler never runs inside the call that grants turns.)
thread_local const Session* gAdmitting = nullptr;
} // namespace

// The request waits for its turn, holding no thread, then runs, on its
// connection's loop, unless its client left meanwhile: its turn then goes
// straight back.
void Session::admit(std::shared_ptr<Request> held, bool keepAlive, unsigned version, bool head) {
    const Admission* admission = m_server.router.admissionFor(held->method, held->target);
    struct Admitting {
        explicit Admitting(const Session* session) : outer(std::exchange(gAdmitting, session)) {}
        ~Admitting() { gAdmitting = outer; }
        const Session* outer;
    } admitting(this);
    Withdraw withdraw = (*admission)(*held, [self = shared_from_this(), held, keepAlive, version,
                                             head](std::shared_ptr<AdmissionTicket> ticket) {
        held->admission = std::move(ticket);
        auto go = [self, held, keepAlive, version, head]() {
            self->m_awaitingTurn = false;
            self->m_goneWatch = false;
            self->m_withdraw = nullptr;
            if (self->m_closed) {
                return;
            }
            if (held->method == "GET" || held->method == "HEAD") {
                return self->handOff(std::move(*held), keepAlive, version, head);
            }
            // A write may be answered on its connection's loop.
            self->run(std::move(*held), keepAlive, version, head);
        };
        if (held->method == "GET" || held->method == "HEAD") {
            if (gAdmitting == self.get()) {
                return go(); // granted at once, on this connection's loop
            }
            // Granted later, on the thread that gave a turn back: a read
            // goes to the workers from there, with no pass through its
            // connection's loop, which learns of it by the flags alone (its
            // watch ends, and its line is left already).
            self->m_awaitingTurn = false;
            self->m_goneWatch = false;
            if (self->m_closed) {
                return;
            }
            return self->handOff(std::move(*held), keepAlive, version, head);
        }
        net::post(self->m_stream.get_executor(), std::move(go));
    });
    // Until its turn comes, a client that leaves takes the request out of
    // its line (`close`).
    if (m_awaitingTurn) {
        m_withdraw = std::move(withdraw);
    }
}

void Session::watchOnceWaited() {
    m_awaitingSince = Clock::now();
    if (!m_amongAwaiting) {
        m_amongAwaiting = true;
        m_loop.awaiting.push_back(weak_from_this());
    }
    if (!m_loop.awaitingLook) {
        m_loop.awaitingLook.emplace(m_loop.ioc);
    } else if (m_loop.awaiting.size() > 1) {
        return; // the look is due already
    }
    m_loop.awaitingLook->expires_after(kGoneWatchGrace);
    m_loop.awaitingLook->async_wait([&loop = m_loop](beast::error_code ec) {
        if (!ec) {
            lookAtAwaiting(loop);
        }
    });
}

void Session::lookAtAwaiting(Loop& loop) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    std::erase_if(loop.awaiting, [&](const std::weak_ptr<Session>& weak) {
        const auto self = weak.lock();
        if (self == nullptr) {
            return true;
        }
        if (!self->m_awaitingTurn || self->m_closed) {
            self->m_amongAwaiting = false;
            return true;
        }
        if (now - self->m_awaitingSince < kGoneWatchGrace) {
            next = std::min(next, self->m_awaitingSince + kGoneWatchGrace);
            return false;
        }
        self->m_amongAwaiting = false;
        self->watchClientGone();
        // Its turn may have come meanwhile, on another thread, which
        // ends the watch after it ends the wait.
        if (!self->m_awaitingTurn) {
            self->m_goneWatch = false;
        }
        return true;
    });
    if (!loop.awaiting.empty()) {
        loop.awaitingLook->expires_at(next);
        loop.awaitingLook->async_wait([&loop](beast::error_code ec) {
            if (!ec) {
                lookAtAwaiting(loop);
            }
        });
    }
}

// Runs an admitted request: a write on this loop while this connection
// is its only one, else on the worker pool.
void Session::run(Request request, bool keepAlive, unsigned version, bool head) {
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
void Session::handOff(Request request, bool keepAlive, unsigned version, bool head) {
    net::post(*m_server.workers, [self = shared_from_this(), request = std::move(request), keepAlive, version,
                                  head]() mutable {
        // A HEAD answer has no body to stream: it is gathered whole.
        std::shared_ptr<StreamSink> sink;
        if (!head) {
            sink = std::make_shared<StreamSink>(self, keepAlive, version);
        }
        Response response = self->answer(request, keepAlive, sink.get());
        if (response.again != nullptr) {
            // Nothing of it went out: it waits again for room or a place.
            net::post(self->m_stream.get_executor(),
                      [self, again = std::move(response.again), keepAlive, version, head]() mutable {
                          self->waitAgain(std::move(again), keepAlive, version, head);
                      });
            return;
        }
        if (response.live && sink->started()) {
            // Its header went with its first piece: the answer's status
            // stands, and one its handlers left unended ends broken.
            if (!sink->settled()) {
                // Unless its client left meanwhile (logged as such), its
                // handlers failed it.
                if (!sink->gone()) {
                    log::info("[Recovery] an answer sent as it was written ended unfinished");
                }
                sink->failLive("the answer ended before it was written whole");
            }
            net::post(self->m_stream.get_executor(),
                      [self, flow = sink->flow(), after = std::move(response.afterDelivery)]() mutable {
                          self->liveChainEnded(flow, std::move(after));
                      });
            return;
        }
        if (response.live) {
            // Its handlers left it with nothing written.
            response.streamed = true;
        }
        if (response.streamed && !response.streamEnded) {
            // Its handlers left it unended: it goes nowhere.
            sink->drop();
            std::vector<AfterDelivery> after = std::move(response.afterDelivery);
            response = Response{};
            response.status = 500;
            response.afterDelivery = std::move(after);
        }
        if (response.streamed) {
            std::shared_ptr<StreamFlow> flow = sink->flow();
            sink.reset(); // the writer is done
            net::post(self->m_stream.get_executor(),
                      [self, response = std::move(response), keepAlive, version, flow = std::move(flow)]() mutable {
                          self->sendStreamed(std::move(response), keepAlive, version, std::move(flow));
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

Response Session::answer(Request& request, bool& keepAlive, BodySink* sink) {
    const bool readable = splitTarget(request);
    keepAlive = keepAlive && readable;
    return answerOrFail([&] {
        return readable ? m_server.router.dispatch(std::move(request), sink)
                        : m_server.router.reject(std::move(request), 400, kMalformedCode, kMalformedMessage);
    });
}

void Session::close() {
    m_closed = true;
    m_watch = Watch::Off;
    stand(Standing::None);
    m_watchTimer.cancel();
    m_headerTimer.cancel();
    m_roomTimer.cancel();
    m_roomWaiter.reset();
    m_listRoomWaiter.reset();
    m_listRoomStep = nullptr;
    // A request still waiting for its turn leaves its line at once: it is
    // called back with a refused turn, and goes no further.
    if (auto withdraw = std::exchange(m_withdraw, nullptr); withdraw && m_awaitingTurn) {
        withdraw();
    }
    if (m_live) {
        // Its writer stops, and a paused one never resumes.
        m_live->gone = true;
        m_live->resume = nullptr;
        m_live->roomWaiter.reset();
        if (!m_liveOutcome) {
            settleLive(m_idleCut                    ? m_cutText
                       : !m_streamFailure.empty() ? m_streamFailure
                                                  : std::string("the connection closed before the answer was out"));
        }
    }
    beast::error_code ec;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    m_stream.socket().close(ec);
    countOut();
}
} // namespace veltmark::http::detail
