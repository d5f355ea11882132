// One connection: it reads a request (request_reader.cpp), has it answered
// (session.cpp) and writes the answer (answer_writer.cpp), under the watch
// of its client's progress, and gives way to a new connection past the
// bounds (watch.cpp). Internal to the HTTP server.
#pragma once

#include "lib/core/http/connection.hpp"

namespace veltmark::http::detail {

class Session : public std::enable_shared_from_this<Session> {
public:
    static constexpr std::size_t kReadBufferBytes = 4096;
    static constexpr std::size_t kClosedPerRelease = 4096;
    // The size of the reads of input that is dropped.
    static constexpr std::size_t kScratchBytes = 16 * 1024;
    // The most of what a client sends ahead (a next request) that is read
    // and kept for later while its request waits for its turn or its list
    // is paused, so that a client that then leaves is seen to leave.
    static constexpr std::size_t kHeldInputBytes = 16 * 1024;
    // How long a request waits for its turn before its client's socket is
    // watched: most turns come sooner, and a client that leaves meanwhile is
    // let go once it has passed.
    static constexpr std::chrono::milliseconds kGoneWatchGrace{20};

    Session(ServerCore& server, Loop& loop, tcp::socket socket, std::string peerAddress, unsigned short peerPort,
            Connections::Address& address);

    ~Session();

    // ---- giving way (the lists under the loop's waiting mutex) ----

    /// Says what the connection is doing, on its loop: as idle or in
    /// transfer it may give way, at the end of its list (as the one that
    /// progressed last). An idle one keeps its place while it stays idle.
    /// `began`, when given, is when the request's arrival began (unset for an
    /// answer), for telling a slow arrival.
    void stand(Standing standing, std::optional<Clock::time_point> began = std::nullopt);
    void listLocked();
    void unlistLocked();

    /// Chosen to give way: leaves the lists until it has seen to it.
    void markEvictedLocked();

    /// Closes the connection if it is still as it was when chosen (on its
    /// loop). An idle one whose request has begun to come is served, and a
    /// connection that gives way in its place is looked for again.
    void evict();
    bool inputWaiting();

    /// Called on the accepting loop: the connection waits for its request
    /// from now, in the order connections were accepted.
    void start();

    auto executor() { return m_stream.get_executor(); }

    /// Whom the answer's room in the spool is counted against: its business,
    /// else the connection's peer address. Any thread.
    std::string spoolOwner(const Response& res) const;
    SpoolShares& spool() { return *m_server.spool; }

    // ---- answers sent as they are written (on the loop) ----

    /// Sends the header of `flow`'s answer, with its first piece after.
    void liveHead(Response head, bool keepAlive, unsigned version, std::shared_ptr<StreamFlow> flow);
    /// Sends the piece, from memory or, past what may wait in memory, from
    /// the answer's file; its room goes back as the client takes it.
    void livePiece(const std::shared_ptr<StreamFlow>& flow, std::string piece);
    /// Ends the answer with its closing chunk once its pieces are out.
    void liveEnd(const std::shared_ptr<StreamFlow>& flow);
    /// Ends the answer broken, without its closing chunk.
    void liveFail(const std::shared_ptr<StreamFlow>& flow, std::string why);
    /// Runs `resume` once the client has taken all the answer holds.
    void livePause(const std::shared_ptr<StreamFlow>& flow,
                   std::function<void(const std::function<void(std::function<void()>)>&)> resume,
                   std::shared_ptr<void> writer);
    /// The answer's handler chain has ended: its steps wait for the answer.
    void liveChainEnded(const std::shared_ptr<StreamFlow>& flow, std::vector<AfterDelivery> after);

private:
    /// While a request waits for its turn (or its list for room in the
    /// spool) and while the answer sent as it is written is paused (for its
    /// client to take what it holds, for room, or for its turn), its
    /// client's socket is watched: once it ends or fails, the connection
    /// closes at once, a paused answer ends, and what its writer kept for it
    /// goes. Input that comes meanwhile (a next request, a stray line end)
    /// is read into the connection's buffer for later, up to
    /// `kHeldInputBytes`; past that the client is taken to be still there,
    /// and the watch ends.
    void watchClientGone();
    void onClientStirred(beast::error_code ec);
    /// The request waits for its turn: its client is watched once it has
    /// waited `kGoneWatchGrace`, by the loop's look at those waiting.
    void watchOnceWaited();
    /// Watches the clients of the loop's requests that have waited the grace
    /// and still wait; looks again while any waits.
    static void lookAtAwaiting(Loop& loop);
    /// How the answer sent as it is written went: once its chain has ended
    /// too, its steps are told, and the connection goes on.
    void settleLive(std::string failure);
    void finishLive();
    /// Posts work to the server's worker pool.
    std::function<void(std::function<void()>)> toWorkers();
    /// Sends a streamed answer written whole into its file (on the loop).
    void sendStreamed(Response head, bool keepAlive, unsigned version, std::shared_ptr<StreamFlow> flow);

    struct Piece {
        enum Kind { Head, Body, Spooled, End } kind;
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

    void beginPieces(Framing framing, bool keepAlive);
    void queueOpenHead(const Response& head, bool keepAlive, unsigned version,
                       const std::shared_ptr<StreamFlow>& flow);
    void delivered(std::string_view failure);
    bool settledAtOnce(beast::error_code ec, bool keepAlive);
    void sendPieces();
    void onPieceSent(beast::error_code ec, std::size_t bytes);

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

    void watch(Watch what);
    void unwatch();
    std::uint64_t progress(const PeerState& peer) const;
    PeerState look();
    std::uint64_t carried(const PeerState& peer) const;
    std::chrono::milliseconds rateWindow() const;
    std::chrono::milliseconds watchLimit() const;
    void armWatch(std::chrono::milliseconds within = std::chrono::milliseconds::max());
    void onWatchTurn(beast::error_code ec);
    void cut(std::string why);
    static std::string secondsText(std::chrono::milliseconds limit);
    std::string idleCutText() const;
    std::string slowCutText() const;

    // ---- requests ----

    void readHeader();
    void awaitHeader();
    void awaitInput();
    void armHeaderTimer();
    void onHeader(beast::error_code ec);
    void readChecked();
    std::string bodyOwner();
    void startBody();
    std::uint64_t roomWanted();
    void lackRoom();
    void roomCame(std::uint64_t serial);
    void giveWay(std::uint64_t serial);
    void readBody();
    void onReadError(beast::error_code ec);
    void refuseBusy();
    void dropRestOfBody();

    static constexpr std::string_view kMalformedCode = "invalid_request";
    static constexpr std::string_view kMalformedMessage = "The request could not be read.";

    void reject(unsigned status, std::string_view code, std::string_view message, bool headerRead);

    // ---- running a request ----

    void dispatchRequest();
    void awaitRoom(std::shared_ptr<Request> held, bool keepAlive, unsigned version, bool head,
                   Clock::time_point until);
    void listRoomCame();
    void waitAgain(std::shared_ptr<Request> held, bool keepAlive, unsigned version, bool head);
    void admit(std::shared_ptr<Request> held, bool keepAlive, unsigned version, bool head);
    void run(Request request, bool keepAlive, unsigned version, bool head);
    void handOff(Request request, bool keepAlive, unsigned version, bool head);
    Response answer(Request& request, bool& keepAlive, BodySink* sink = nullptr);

    // ---- whole answers ----

    void write(Response res, bool keepAlive, unsigned version, bool head);
    void sendWhole(std::string head, std::string body, bool keepAlive, std::shared_ptr<StreamFlow> spooled);

    /// The answer being sent from `flow` may give its room back while its
    /// client reads nothing.
    void lendRoom(const std::shared_ptr<StreamFlow>& flow);
    /// Cuts the answer holding `claim`, if it is still being sent, so that
    /// its room goes to another business.
    void giveRoomBack(const std::weak_ptr<SpoolClaim>& claim);

    template <class Message>
    void send(std::shared_ptr<Message> msg, bool keepAlive);
    void sent(bool keepAlive);

    // ---- lingering ----

    void linger();
    void drain();
    /// Counts the connection out of those held, once: when it closes, or
    /// at the latest when it goes.
    void countOut();
    static std::array<char, kScratchBytes>& scratch();

    // ---- dropping a refused body ----
    //
    // It holds no memory of its own and no thread: each read goes to the
    // loop's scratch buffer. It ends with the declared length, after the
    // drop's time in all, after its silence without a byte, and when a
    // window of the grace after the grace carries less than the least rate.

    void beginDropping();
    void dropMore();
    void close();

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
    // The peer address's entry, held while the connection is counted in
    // (`m_countedOut` once it no longer is); closed (on its loop).
    Connections::Address& m_address;
    bool m_countedOut = false;
    // Read by the thread that grants a read its turn too.
    std::atomic<bool> m_closed{false};
    // A request waits for its turn (or for room in the spool before it),
    // since when, and how it leaves its line while it waits for its turn;
    // whether the connection is among the loop's `awaiting`.
    std::atomic<bool> m_awaitingTurn{false};
    Clock::time_point m_awaitingSince;
    bool m_amongAwaiting = false;
    Withdraw m_withdraw;
    // Where the wait for a request's header stands: none under way, awaited
    // (`readHeader`), or late, its limit passed or its client cut off (the
    // header's timer, `cut`), until it ends (`onHeader`).
    enum class HeaderWait { None, Awaited, Late };
    HeaderWait m_header = HeaderWait::None;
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
    // When the header awaited must have come whole.
    net::steady_timer m_headerTimer;
    Clock::time_point m_headerDeadline;
    bool m_headerTimerArmed = false;
    // An answer's pieces waiting for the socket, the first one being sent
    // when `m_sendingPiece`.
    std::deque<Piece> m_outgoing;
    bool m_sendingPiece = false;
    bool m_streamFailed = false;
    bool m_piecesKeepAlive = false;
    Framing m_framing = Framing::Chunked;
    // Why the answer was cut, and who waits to know how it went.
    std::string m_streamFailure;
    std::vector<AfterDelivery> m_afterDelivery;
    // The status the answer under way is sent with, told to those steps.
    unsigned m_sentStatus = 200;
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
    std::optional<Clock::time_point> m_headerCame; // when its first bytes came
    bool m_inputEmptied = false;  // the last read of the socket left it empty
    bool m_requestWaited = false; // the last header was not all there when first looked for
    Clock::time_point m_inputAwaitedAt; // when the last wait for input began
    std::uint64_t m_bodyReads = 0;
    std::uint64_t m_bodyBytes = 0;
    std::uint64_t m_bodyBytesBefore = 0; // of earlier bodies, when this one's watch began
    std::uint64_t m_handed = 0; // bytes of answers the socket took
    // The body's room in the body spool (held by the body), numbered per
    // body, and whether its memory part was full when its last read began.
    std::weak_ptr<BodyRoom> m_bodyRoom;
    std::uint64_t m_bodySerial = 0;
    bool m_memoryFilled = false;
    // Where the body stands: not asked for yet (`readChecked`, its first
    // room taken or waited for), asked for (`startBody`) and between reads,
    // a read of it under way (`readBody`), or giving way, its room asked
    // back for another sender (`giveWay`): it is answered 503 then.
    enum class BodyStage { Unasked, Asked, Reading, GivingWay };
    BodyStage m_body = BodyStage::Unasked;
    // Waiting for room lent to another sender to come back, until the
    // deadline.
    std::shared_ptr<std::function<void()>> m_roomWaiter;
    std::optional<Clock::time_point> m_roomDeadline;
    // A list waiting for spool room lent to others, and its next step once
    // room came or the wait is over.
    std::shared_ptr<std::function<void()>> m_listRoomWaiter;
    std::function<void(std::shared_ptr<std::function<void()>>)> m_listRoomStep;
    // The answer sent as it is written, whether its handler chain has ended,
    // and how it went once it has (empty: whole).
    std::shared_ptr<StreamFlow> m_live;
    bool m_liveChainEnded = false;
    std::optional<std::string> m_liveOutcome;
    // The paused answer's client is watched (`m_goneWatch`, cleared by the
    // thread that grants a read its turn too), with one wait on its socket at
    // most under way.
    std::atomic<bool> m_goneWatch{false};
    bool m_goneWaiting = false;
    // The spool's hold of the answer being sent, which may give way.
    std::weak_ptr<SpoolClaim> m_lentClaim;
    // A body waiting for its room (until `m_roomDeadline`), or a read waiting
    // for spool room lent to others: never both at once.
    net::steady_timer m_roomTimer;
};

} // namespace veltmark::http::detail
