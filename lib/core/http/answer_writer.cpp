// Writing answers: whole answers at once where the socket takes them, else
// in pieces, the rest of a large one from its file in the answer spool;
// streamed answers from their file once their writer on the worker pool is
// done; and the answer spool's room each answer takes.
#include "lib/core/http/session.hpp"

#include "lib/core/support/text.hpp"

#include <boost/asio/post.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>

namespace veltmark::http::detail {
namespace {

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

} // namespace

std::string Session::spoolOwner(const Response& res) const {
    return res.owner.empty() ? "address " + m_peerAddress : res.owner;
}

// A streamed answer, written whole into its file before anything of it went
// out: its header (in chunked transfer, or for HTTP/1.0 with a body that ends
// when the connection closes), then its pieces read back from the file, each
// given back to the spool as the client takes it. `head.afterDelivery` runs
// once the answer is out or cut.
// Queues the header of an answer whose length its header cannot give:
// chunked for HTTP/1.1, else a body that ends when the connection closes.
void Session::queueOpenHead(const Response& head, bool keepAlive, unsigned version,
                            const std::shared_ptr<StreamFlow>& flow) {
    const bool chunked = version >= 11;
    beginPieces(chunked ? Framing::Chunked : Framing::UntilClose, keepAlive && chunked);
    auto out = std::make_shared<bhttp::response<bhttp::empty_body>>();
    fillHeader(*out, head, head.status, version, m_piecesKeepAlive);
    if (chunked) {
        out->chunked(true);
    }
    m_outgoing.push_back({Piece::Head, {}, 0, std::move(out), nullptr});
    lendRoom(flow);
}

void Session::sendStreamed(Response head, bool keepAlive, unsigned version, std::shared_ptr<StreamFlow> flow) {
    m_afterDelivery = std::move(head.afterDelivery);
    m_sentStatus = head.status;
    if (text::iequals(text::trim(head.headers.get("Connection")), "close")) {
        keepAlive = false;
    }
    queueOpenHead(head, keepAlive, version, flow);
    const std::uint64_t size = flow->spool.size();
    for (std::uint64_t at = 0; at < size; at += kFilePieceBytes) {
        Piece piece{Piece::Spooled, {}, at, nullptr, flow};
        piece.spooledSize = static_cast<std::size_t>(std::min<std::uint64_t>(kFilePieceBytes, size - at));
        m_outgoing.push_back(std::move(piece));
    }
    m_outgoing.push_back({Piece::End, {}, 0, nullptr, nullptr});
    sendPieces();
}

// Readies the connection for an answer sent in pieces.
void Session::beginPieces(Framing framing, bool keepAlive) {
    m_framing = framing;
    m_piecesKeepAlive = keepAlive;
    m_streamFailure.clear();
    m_idleCut = false;
}

// Tells the steps waiting for the answer how it went.
void Session::delivered(std::string_view failure) {
    if (m_afterDelivery.empty()) {
        return;
    }
    std::vector<AfterDelivery> after = std::move(m_afterDelivery);
    m_afterDelivery.clear();
    for (const AfterDelivery& step : after) {
        try {
            step(Delivery{m_sentStatus, failure});
        } catch (const std::exception& e) {
            log::info("[Recovery] a step after an answer failed: {}", e.what());
        }
    }
}

void Session::sendPieces() {
    if (m_sendingPiece || m_outgoing.empty()) {
        return;
    }
    Piece& next = m_outgoing.front();
    if (m_streamFailed) {
        // Nothing more of this answer goes out; the connection closes.
        const Piece::Kind kind = next.kind;
        m_outgoing.pop_front();
        if (kind == Piece::End) {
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

void Session::onPieceSent(beast::error_code ec, std::size_t bytes) {
    m_sendingPiece = false;
    m_handed += bytes;
    Piece piece = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    if (piece.kind == Piece::Spooled && !ec) {
        piece.flow->spool.taken(piece.offset, piece.spooledSize);
    }
    if (piece.flow && piece.flow->live && !ec) {
        // What the client took goes back; a writer paused for it goes on
        // once it has taken all.
        StreamFlow& flow = *piece.flow;
        const std::size_t size = piece.kind == Piece::Body ? piece.data.size() : piece.spooledSize;
        if (piece.kind == Piece::Body) {
            flow.inMemory -= size;
        }
        flow.claim->give(size);
        flow.unsent -= size;
        if (flow.unsent == 0 && flow.resume) {
            auto resume = std::move(flow.resume);
            flow.resume = nullptr;
            resume(toWorkers());
        }
    }
    if (piece.kind == Piece::End && !ec && m_live) {
        unwatch();
        return settleLive({});
    }
    if (ec) {
        // The pieces still queued are dropped up to the answer's end.
        m_streamFailed = true;
        m_streamFailure = m_idleCut ? m_cutText : ec.message();
        close();
        if (piece.kind == Piece::End) {
            // Its closing chunk was the last of it: nothing else will say so.
            m_streamFailed = false;
            return delivered(m_streamFailure);
        }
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

void Session::write(Response res, bool keepAlive, unsigned version, bool head) {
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
            std::uint64_t size = file.size();
            if (head) {
                auto out = std::make_shared<bhttp::response<bhttp::empty_body>>();
                fillHeader(*out, res, status, version, keepAlive);
                out->content_length(size);
                m_sentStatus = status;
                return send(out, keepAlive);
            }
            auto out = std::make_shared<bhttp::response<bhttp::file_body>>();
            fillHeader(*out, res, status, version, keepAlive);
            out->body() = std::move(file);
            out->content_length(size);
            m_sentStatus = status;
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
        if (std::shared_ptr<SpoolClaim> claim = spool().reserve(spoolOwner(res), spoolBlocks(res.body.size()))) {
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
    m_sentStatus = status;
    sendWhole(std::move(header), std::move(res.body), keepAlive, std::move(spooled));
}

// The outcome of writing an answer at once: out whole (its steps are told,
// and the next request is awaited), or failed (the connection goes); false
// when the socket took only part and the rest must wait for it.
bool Session::settledAtOnce(beast::error_code ec, bool keepAlive) {
    if (!ec) {
        delivered({});
        sent(keepAlive);
        return true;
    }
    if (ec != net::error::would_block && ec != net::error::try_again) {
        close();
        delivered(ec.message());
        return true;
    }
    return false;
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
void Session::sendWhole(std::string head, std::string body, bool keepAlive, std::shared_ptr<StreamFlow> spooled) {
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
    if (settledAtOnce(ec, keepAlive)) {
        return;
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
            lendRoom(flow);
        }
    }
    m_outgoing.push_back({Piece::End, {}, 0, nullptr, nullptr});
    sendPieces();
}

void Session::lendRoom(const std::shared_ptr<StreamFlow>& flow) {
    m_lentClaim = flow->claim;
    if (!flow->claim) {
        return;
    }
    flow->claim->yieldTo([weak = weak_from_this(), executor = m_stream.get_executor(),
                          claim = std::weak_ptr<SpoolClaim>(flow->claim)] {
        net::post(executor, [weak, claim] {
            if (auto self = weak.lock()) {
                self->giveRoomBack(claim);
            }
        });
    });
}

void Session::giveRoomBack(const std::weak_ptr<SpoolClaim>& claim) {
    const std::shared_ptr<SpoolClaim> current = m_lentClaim.lock();
    if (current == nullptr || current != claim.lock()) {
        return; // that answer is gone
    }
    cut("the client took nothing of the answer while another business needed its room in the spool");
}

// An answer's header or a file: what the socket does not take at once
// goes on asynchronously from where the write stopped.
template <class Message>
void Session::send(std::shared_ptr<Message> msg, bool keepAlive) {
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
    }
    if (settledAtOnce(ec, keepAlive)) {
        return;
    }
    watch(Watch::Answer);
    bhttp::async_write(m_stream, *serializer,
                       [self = shared_from_this(), msg, serializer, keepAlive](beast::error_code ec, std::size_t n) {
                           self->unwatch();
                           self->m_handed += n;
                           if (ec) {
                               self->close();
                               return self->delivered(self->m_idleCut ? self->m_cutText : ec.message());
                           }
                           self->delivered({});
                           self->sent(keepAlive);
                       });
}

void Session::sent(bool keepAlive) {
    if (!keepAlive) {
        return linger();
    }
    readHeader();
}
std::function<void(std::function<void()>)> Session::toWorkers() {
    // The work holds the connection while it runs: nothing else may.
    return [self = shared_from_this()](std::function<void()> work) {
        net::post(*self->m_server.workers, [self, work = std::move(work)] { work(); });
    };
}

void Session::liveHead(Response head, bool keepAlive, unsigned version, std::shared_ptr<StreamFlow> flow) {
    if (flow->gone) {
        return;
    }
    if (text::iequals(text::trim(head.headers.get("Connection")), "close")) {
        keepAlive = false;
    }
    m_sentStatus = head.status;
    m_live = flow;
    m_liveChainEnded = false;
    m_liveOutcome.reset();
    queueOpenHead(head, keepAlive, version, flow);
    sendPieces();
}

void Session::livePiece(const std::shared_ptr<StreamFlow>& flow, std::string piece) {
    m_goneWatch = false; // its writer goes on, holding itself
    flow->writer.reset();
    const std::size_t size = piece.size();
    if (flow != m_live || flow->gone) {
        flow->claim->give(size);
        return;
    }
    flow->unsent += size;
    if (flow->inMemory + size <= kMaxUnsentBytes) {
        flow->inMemory += size;
        m_outgoing.push_back({Piece::Body, std::move(piece), 0, nullptr, flow});
    } else {
        try {
            const std::uint64_t at = flow->spool.append(piece);
            Piece spooled{Piece::Spooled, {}, at, nullptr, flow};
            spooled.spooledSize = size;
            m_outgoing.push_back(std::move(spooled));
        } catch (const std::exception& e) {
            flow->unsent -= size;
            flow->claim->give(size);
            return liveFail(flow, e.what());
        }
    }
    sendPieces();
}

void Session::liveEnd(const std::shared_ptr<StreamFlow>& flow) {
    m_goneWatch = false;
    flow->writer.reset();
    if (flow != m_live || flow->gone) {
        return;
    }
    m_outgoing.push_back({Piece::End, {}, 0, nullptr, nullptr});
    sendPieces();
}

void Session::liveFail(const std::shared_ptr<StreamFlow>& flow, std::string why) {
    m_goneWatch = false;
    flow->writer.reset();
    if (flow != m_live || flow->gone) {
        return;
    }
    m_streamFailed = true;
    m_streamFailure = std::move(why);
    m_outgoing.push_back({Piece::End, {}, 0, nullptr, nullptr});
    sendPieces();
}

void Session::livePause(const std::shared_ptr<StreamFlow>& flow,
                        std::function<void(const std::function<void(std::function<void()>)>&)> resume,
                        std::shared_ptr<void> writer) {
    if (flow != m_live || flow->gone) {
        return;
    }
    flow->writer = std::move(writer);
    watchClientGone();
    // Counted among the paused until its resume runs or is dropped.
    struct Paused {
        explicit Paused(std::atomic<std::size_t>& count) : count(count) { ++count; }
        ~Paused() { --count; }
        std::atomic<std::size_t>& count;
    };
    resume = [paused = std::make_shared<Paused>(m_server.pausedAnswers),
              resume = std::move(resume)](const std::function<void(std::function<void()>)>& toWorkers) mutable {
        paused.reset();
        resume(toWorkers);
    };
    if (flow->unsent > 0) {
        // Woken by the last of its pieces the client takes (`onPieceSent`).
        flow->resume = std::move(resume);
        return;
    }
    // Others hold the room: the writer goes on once some of it comes back,
    // holding nothing meanwhile; woken by the spool (`SpoolShares::
    // wakeLocked`, called by every change that frees room), or ended by its
    // client going (`watchClientGone`). Nothing of the answer is on its way,
    // so the wait itself keeps the connection: the spool holds its wake only
    // weakly; once woken, the room it was promised stays its own until its
    // hold takes it (`SpoolClaim::whenRoom`), while it waits for its turn.
    flow->resume = std::move(resume);
    m_roomTimer.expires_at(Clock::time_point::max());
    m_roomTimer.async_wait([self = shared_from_this()](beast::error_code) {});
    flow->roomWaiter = std::make_shared<std::function<void()>>(
        [weak = weak_from_this(), weakFlow = std::weak_ptr<StreamFlow>(flow)] {
            const auto self = weak.lock();
            if (self == nullptr) {
                return;
            }
            net::post(self->m_stream.get_executor(), [self, weakFlow] {
                const auto flow = weakFlow.lock();
                if (flow == nullptr || flow != self->m_live || !flow->resume) {
                    return;
                }
                flow->roomWaiter.reset();
                self->m_roomTimer.cancel();
                auto step = std::move(flow->resume);
                flow->resume = nullptr;
                step(self->toWorkers());
            });
        });
    flow->claim->whenRoom(flow->wanted, flow->roomWaiter);
}

void Session::watchClientGone() {
    m_goneWatch = true;
    if (m_goneWaiting) {
        return;
    }
    m_goneWaiting = true;
    m_stream.socket().async_wait(tcp::socket::wait_read,
                                 [self = shared_from_this()](beast::error_code ec) { self->onClientStirred(ec); });
}

void Session::onClientStirred(beast::error_code ec) {
    m_goneWaiting = false;
    if (!m_goneWatch || m_closed || (m_live && m_live->gone) || ec == net::error::operation_aborted) {
        return;
    }
    while (!ec) {
        // What the client sent ahead (a next request) is kept in the buffer
        // the next header is read from, so that what follows it, the end of
        // the connection too, is seen.
        if (m_buffer.size() >= kHeldInputBytes) {
            // It keeps sending: it is still there.
            m_goneWatch = false;
            return;
        }
        const auto room = m_buffer.prepare(kHeldInputBytes - m_buffer.size());
        const ssize_t n = ::recv(m_stream.socket().native_handle(), room.data(), room.size(), MSG_DONTWAIT);
        if (n > 0) {
            m_buffer.commit(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return watchClientGone(); // all it sent is read: it may send more, or leave
        }
        break; // the end of the connection, or a failure
    }
    // The client ended the connection or it failed: a paused answer ends,
    // and a request waiting for its turn gives it straight back once it
    // comes.
    if (m_live) {
        m_idleCut = true;
        m_cutText = "the client left while its list waited";
    }
    close();
}

void Session::liveChainEnded(const std::shared_ptr<StreamFlow>& flow, std::vector<AfterDelivery> after) {
    if (flow != m_live) {
        return;
    }
    m_afterDelivery = std::move(after);
    m_liveChainEnded = true;
    if (m_liveOutcome) {
        finishLive();
    }
}

void Session::settleLive(std::string failure) {
    if (m_liveOutcome) {
        return;
    }
    if (m_live) {
        m_live->gone = true;
        m_live->resume = nullptr;
        // The paused writer, and what it kept (a list's moment), go now.
        m_live->writer.reset();
        if (m_live->roomWaiter) {
            m_live->roomWaiter.reset();
            m_roomTimer.cancel();
        }
        // A list woken for room it never took passes that room on.
        if (!failure.empty() && m_live->claim) {
            m_live->claim->leaveLine();
        }
    }
    m_liveOutcome = std::move(failure);
    if (m_liveChainEnded) {
        finishLive();
    }
}

void Session::finishLive() {
    const std::string failure = std::move(*m_liveOutcome);
    m_liveOutcome.reset();
    m_live.reset();
    m_liveChainEnded = false;
    m_lentClaim.reset();
    delivered(failure);
    if (!failure.empty()) {
        return;
    }
    if (!m_piecesKeepAlive) {
        return linger();
    }
    readHeader();
}

bool StreamSink::openLive(const Response& head) {
    const std::shared_ptr<Session> session = m_session.lock();
    std::shared_ptr<SpoolClaim> claim =
        session ? session->spool().reserve(session->spoolOwner(head), 0) : nullptr;
    if (!claim) {
        return false;
    }
    m_flow->claim = std::move(claim);
    m_flow->live = true;
    m_head.status = head.status;
    m_head.headers = head.headers;
    m_head.owner = head.owner;
    return true;
}

BodySink::Sent StreamSink::send(std::string& piece) {
    const std::shared_ptr<Session> session = m_session.lock();
    if (!session || m_flow->gone) {
        return Sent::Gone;
    }
    if (piece.empty()) {
        return Sent::Taken;
    }
    // Before a piece may go to the answer's file, its hold takes room for
    // the blocks at the ends of what the file holds too, kept until the
    // answer ends, so that the spool counts what the disk holds. A first
    // piece waits in memory unless it is larger than may wait there: a new
    // list's header asks for no more room than its piece.
    const bool edges = !m_flow->edgesHeld && (m_started || piece.size() > kMaxUnsentBytes);
    const std::uint64_t kept = edges ? kSpoolEdgeBytes : 0;
    const std::uint64_t room = piece.size() + kept;
    if (!m_flow->claim->hold(room, kept)) {
        m_flow->wanted = room;
        return m_flow->gone ? Sent::Gone : Sent::NoRoom;
    }
    m_flow->edgesHeld = m_flow->edgesHeld || edges;
    const auto executor = session->executor();
    if (!m_started.exchange(true)) {
        net::post(executor, [session, head = m_head, keepAlive = m_keepAlive, version = m_version,
                             flow = m_flow]() mutable {
            session->liveHead(std::move(head), keepAlive, version, std::move(flow));
        });
    }
    m_settled = false;
    auto& loop = static_cast<net::io_context&>(net::query(executor, net::execution::context));
    OnTheWay onTheWay(m_flow, piece.size(),
                      [&loop] { return loop.stopped() || loop.get_executor().running_in_this_thread(); });
    net::post(executor, [session, flow = m_flow, piece = std::exchange(piece, std::string()),
                         onTheWay = std::move(onTheWay)]() mutable { session->livePiece(flow, std::move(piece)); });
    return Sent::Taken;
}

void StreamSink::endLive() {
    m_settled = true;
    if (const std::shared_ptr<Session> session = m_session.lock()) {
        net::post(session->executor(), [session, flow = m_flow] { session->liveEnd(flow); });
    }
}

void StreamSink::failLive(std::string why) {
    m_settled = true;
    if (const std::shared_ptr<Session> session = m_session.lock()) {
        net::post(session->executor(), [session, flow = m_flow, why = std::move(why)]() mutable {
            session->liveFail(flow, std::move(why));
        });
    }
}

void StreamSink::pauseLive(std::function<void(const std::function<void(std::function<void()>)>&)> resume,
                           std::shared_ptr<void> writer) {
    // Before the pause is posted, so that the chain, which looks after it
    // returns, never sees what a resumed writer does meanwhile.
    m_handedOff = true;
    m_settled = true;
    if (const std::shared_ptr<Session> session = m_session.lock()) {
        net::post(session->executor(),
                  [session, flow = m_flow, resume = std::move(resume), writer = std::move(writer)]() mutable {
                      session->livePause(flow, std::move(resume), std::move(writer));
                  });
    }
}

void StreamSink::drop() {
    m_flow = std::make_shared<StreamFlow>();
    m_started = false;
}

bool StreamSink::begin(const Response& head) {
    // While the answer is written, its owner's whole share counts against
    // the spool, so that the answer never runs out of room others took, and
    // past that share it takes the idle room beside a share kept free: a
    // list comes whole however long it is while the spool has room. A spool
    // without room for the share, or for the owner's next list beside the
    // one kept free, is told so before anything is written.
    const std::shared_ptr<Session> session = m_session.lock();
    std::shared_ptr<SpoolClaim> claim =
        session ? session->spool().stream(session->spoolOwner(head), kMaxUnsentBytes) : nullptr;
    if (!claim) {
        return false;
    }
    m_flow->charge(std::move(claim));
    return m_flow->spool.ready();
}

bool StreamSink::write(std::string piece) {
    // Nothing goes out before the answer's end, so that it is never cut for
    // want of room: every piece waits in the file. Only this thread writes
    // it.
    try {
        m_flow->spoolPiece(piece);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace veltmark::http::detail
